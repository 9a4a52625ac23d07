// HTML parsing with libxml2, and the selected parts of the tree as text
// (the selectors are in html_select.cc, the serialiser in
// html_serialise.cc).

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include "page/html.h"
#include "errors/failure.h"
#include "page/html_quiet.h"
#include "page/html_select.h"
#include "page/html_serialise.h"

namespace page {

using errors::Failure;
using errors::failure_error;
namespace {

// HTML_PARSE_IGNORE_ENC keeps a <meta charset> inside the page from
// switching the decoder: the text handed in is already UTF-8.
// XML_PARSE_HUGE lifts the caps on one text node (10,000,000 bytes) and
// on nesting (256 levels), past which the parser drops the rest silently;
// the page size is capped before it gets here.
constexpr int PARSE_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

}  // namespace


void HtmlDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

HtmlDocument parse_html(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    throw failure_error(Failure::PAGE_TOO_LARGE);
  }
  // libxml2 sets up its shared tables on first use, which two threads
  // must not do at once.
  static const bool ready = (xmlInitParser(), true);
  (void)ready;
  bool out_of_memory = false;
  HtmlDocument doc(quietly(out_of_memory, [&] {
    return utf8.empty() ? nullptr
                        : htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, "UTF-8", PARSE_OPTIONS);
  }));
  if (out_of_memory) throw failure_error(Failure::PAGE_TOO_LARGE);
  // An empty or hopeless page still gives a document, so that the
  // selectors simply find nothing.
  if (!doc) doc.reset(htmlNewDocNoDtD(nullptr, nullptr));
  if (!doc) throw std::bad_alloc();
  return doc;
}

std::optional<std::string> first_text(const HtmlDocument& doc,
                                      std::string_view css) {
  const xmlNodePtr node = first_own_text(doc, css);
  if (node == nullptr || node->content == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(node->content));
}

std::optional<std::string> first_html(const HtmlDocument& doc,
                                      std::string_view css) {
  xmlNodePtr node = first_element(doc, css);
  if (node == nullptr) return std::nullopt;
  bool out_of_memory = false;
  return quietly(out_of_memory, [&] {
    std::string html;
    try {
      append_html(doc.get(), node, html);
    } catch (const std::bad_alloc&) {
      throw failure_error(Failure::PAGE_TOO_LARGE);
    }
    if (out_of_memory) throw failure_error(Failure::PAGE_TOO_LARGE);
    return std::optional<std::string>(std::move(html));
  });
}

}  // namespace page
