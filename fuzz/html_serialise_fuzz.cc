// libFuzzer target for the HTML serialiser: every element of the page the
// parser makes of the input (any bytes) is written by append_html and by
// libxml2's htmlNodeDumpFormatOutput with formatting off, and the two must
// be the same bytes, written without handing a node to libxml2.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "adapters/page/html.h"
#include "adapters/page/html_serialise.h"
#include "libxml_reference.h"

namespace {

void compare(xmlDocPtr doc, xmlNodePtr element) {
  std::string ours;
  const std::size_t by_libxml = adapters::append_html(doc, element, ours);
  const std::string theirs = libxml_html(doc, element);
  if (ours == theirs && by_libxml == 0) return;
  std::fprintf(stderr, "<%s>: %zu nodes left to libxml2\nours:    %s\nlibxml2: %s\n",
               reinterpret_cast<const char*>(element->name), by_libxml, ours.c_str(),
               theirs.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const adapters::HtmlDocument doc =
      adapters::parse_html(std::string_view(reinterpret_cast<const char*>(data), size));
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc.get());
  for (xmlNodePtr node = doc->children; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE) compare(doc.get(), node);
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == top) node = nullptr;
    }
    if (node != nullptr) node = node->next;
  }
  return 0;
}
