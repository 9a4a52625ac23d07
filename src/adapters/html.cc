// HTML parsing, selector translation and serialisation with libxml2.

#include <climits>
#include <stdexcept>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include "adapters.h"

namespace adapters {
namespace {

// HTML_PARSE_IGNORE_ENC keeps a <meta charset> inside the page from
// switching the decoder: the text handed in is already UTF-8.
constexpr int PARSE_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_IGNORE_ENC;

bool is_name_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         (u >= '0' && u <= '9') || u == '-' || u == '_' || u >= 0x80;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

[[noreturn]] void unsupported(std::string_view css) {
  throw std::invalid_argument("unsupported selector: " + std::string(css));
}

std::string_view take_name(std::string_view css, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < css.size() && is_name_char(css[pos])) ++pos;
  if (pos == start) unsupported(css);
  return css.substr(start, pos - start);
}

// One compound selector: an optional type followed by any number of
// ".class" and "#id" parts; at least one part.
std::string compound_to_xpath(std::string_view css, std::size_t& pos) {
  std::string step = "*";
  if (pos < css.size() && is_name_char(css[pos])) {
    step.clear();
    for (char c : take_name(css, pos)) {
      // The parser stores element names in lower case.
      step += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  } else if (pos >= css.size() || (css[pos] != '.' && css[pos] != '#')) {
    unsupported(css);
  }
  while (pos < css.size() && (css[pos] == '.' || css[pos] == '#')) {
    char kind = css[pos++];
    std::string_view name = take_name(css, pos);
    if (kind == '.') {
      // The plain contains() first: most elements fail it cheaply, and
      // "and" stops there before building the padded class string.
      step += "[contains(@class, '";
      step += name;
      step += "') and contains(concat(' ', normalize-space(@class), ' '), ' ";
      step += name;
      step += " ')]";
    } else {
      step += "[@id='";
      step += name;
      step += "']";
    }
  }
  return step;
}

// Runs `xpath` and hands the first node in document order to `use`.
template <typename Use>
auto first_node(const HtmlDocument& doc, const std::string& xpath, Use use)
    -> decltype(use(static_cast<xmlNodePtr>(nullptr))) {
  using Result = decltype(use(static_cast<xmlNodePtr>(nullptr)));
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
      xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
  if (!context) throw std::bad_alloc();
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()),
                             context.get()),
      xmlXPathFreeObject);
  if (!found || found->type != XPATH_NODESET || !found->nodesetval ||
      found->nodesetval->nodeNr == 0) {
    return Result{};
  }
  return use(found->nodesetval->nodeTab[0]);
}

}  // namespace

void HtmlDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

HtmlDocument parse_html(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::runtime_error("网页过大，无法解析");
  }
  htmlDocPtr doc = nullptr;
  if (!utf8.empty()) {
    doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr,
                         "UTF-8", PARSE_OPTIONS);
  }
  // An empty or hopeless page still gives a document, so that the queries
  // simply find nothing.
  if (!doc) doc = htmlNewDocNoDtD(nullptr, nullptr);
  if (!doc) throw std::bad_alloc();
  return HtmlDocument(doc);
}

std::string css_to_xpath(std::string_view css) {
  constexpr std::string_view TEXT = "::text";
  bool text = css.size() >= TEXT.size() &&
              css.substr(css.size() - TEXT.size()) == TEXT;
  if (text) css.remove_suffix(TEXT.size());

  // "/descendant::" rather than "//": the same elements, but libxml2 walks
  // "//*[...]" as a child step from every node of the document.
  std::string xpath = "/descendant::";
  std::size_t pos = 0;
  xpath += compound_to_xpath(css, pos);
  while (pos < css.size()) {
    while (pos < css.size() && is_blank(css[pos])) ++pos;
    if (pos >= css.size() || css[pos] != '>') unsupported(css);
    ++pos;
    while (pos < css.size() && is_blank(css[pos])) ++pos;
    xpath += '/';
    xpath += compound_to_xpath(css, pos);
  }
  if (text) xpath += "/text()";
  return xpath;
}

std::optional<std::string> first_text(const HtmlDocument& doc,
                                      std::string_view css) {
  std::string xpath = css_to_xpath(std::string(css) + "::text");
  return first_node(doc, xpath, [](xmlNodePtr node) {
    std::optional<std::string> text;
    if (node->content) text = reinterpret_cast<const char*>(node->content);
    return text;
  });
}

std::optional<std::string> first_html(const HtmlDocument& doc,
                                      std::string_view css) {
  return first_node(doc, css_to_xpath(css), [&doc](xmlNodePtr node) {
    std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(
        xmlAllocOutputBuffer(nullptr), xmlOutputBufferClose);
    if (!out) throw std::bad_alloc();
    // Without an encoder the output stays UTF-8 and HTML text keeps
    // non-ASCII characters as they are; format 0 adds no line breaks.
    htmlNodeDumpFormatOutput(out.get(), doc.get(), node, "UTF-8", 0);
    xmlOutputBufferFlush(out.get());
    if (out->error != 0) throw std::bad_alloc();
    return std::optional<std::string>(std::in_place,
        reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
        xmlOutputBufferGetSize(out.get()));
  });
}

}  // namespace adapters
