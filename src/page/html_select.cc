// Simple CSS selectors over libxml2's tree. They are matched by one
// walk of the tree in document order that stops at the first hit: the
// same elements the XPath form of the selector picks, save that a form
// feed separates class words here as it does in HTML, at a small fraction
// of the cost of evaluating it, and with no node-set to outgrow on huge
// pages.

#include "page/html_select.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace page {
namespace {

// ---- Selectors ------------------------------------------------------------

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

Compound take_compound(std::string_view css, std::size_t& pos) {
  Compound c;
  if (pos < css.size() && is_name_char(css[pos])) {
    // The parser stores element names in lower case.
    for (char ch : take_name(css, pos)) {
      c.type += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
  } else if (pos >= css.size() || (css[pos] != '.' && css[pos] != '#')) {
    unsupported(css);
  }
  while (pos < css.size() && (css[pos] == '.' || css[pos] == '#')) {
    char kind = css[pos++];
    (kind == '.' ? c.classes : c.ids).emplace_back(take_name(css, pos));
  }
  return c;
}

}  // namespace

Selector parse_selector(std::string_view css) {
  Selector selector;
  std::size_t pos = 0;
  selector.push_back(take_compound(css, pos));
  while (pos < css.size()) {
    while (pos < css.size() && is_blank(css[pos])) ++pos;
    if (pos >= css.size() || css[pos] != '>') unsupported(css);
    ++pos;
    while (pos < css.size() && is_blank(css[pos])) ++pos;
    selector.push_back(take_compound(css, pos));
  }
  return selector;
}

namespace {

// ---- Matching ---------------------------------------------------------------

const char* text_of(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The value of the attribute `name` (no namespace, as XPath's @name), or
// nullopt when the element has none. `scratch` holds a value that had to
// be assembled from several nodes.
std::optional<std::string_view> attribute(xmlNodePtr element, const char* name,
                                          std::string& scratch) {
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    if (a->ns != nullptr || std::strcmp(text_of(a->name), name) != 0) continue;
    xmlNodePtr value = a->children;
    if (value == nullptr) return std::string_view();
    if (value->next == nullptr && value->type == XML_TEXT_NODE) {
      return value->content ? std::string_view(text_of(value->content))
                            : std::string_view();
    }
    xmlChar* joined = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    scratch = joined ? text_of(joined) : "";
    xmlFree(joined);
    return std::string_view(scratch);
  }
  return std::nullopt;
}

// The words of a class list are separated by HTML's white space: space,
// tab, line feed, form feed and carriage return; a no-break space or a
// vertical tab is part of a word.
bool has_word(std::string_view list, std::string_view word) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_blank(list[pos])) ++pos;
    std::size_t start = pos;
    while (pos < list.size() && !is_blank(list[pos])) ++pos;
    if (pos > start && list.substr(start, pos - start) == word) return true;
  }
  return false;
}

bool matches(xmlNodePtr element, const Compound& c) {
  if (!c.type.empty() && std::strcmp(text_of(element->name), c.type.c_str()) != 0) {
    return false;
  }
  std::string scratch;
  if (!c.ids.empty()) {
    std::optional<std::string_view> id = attribute(element, "id", scratch);
    if (!id) return false;
    for (const std::string& want : c.ids) {
      if (*id != want) return false;
    }
  }
  if (!c.classes.empty()) {
    std::optional<std::string_view> list = attribute(element, "class", scratch);
    if (!list) return false;
    for (const std::string& want : c.classes) {
      if (!has_word(*list, want)) return false;
    }
  }
  return true;
}

}  // namespace

bool matches(const _xmlNode* element, const Selector& selector) {
  xmlNodePtr node = const_cast<xmlNodePtr>(element);
  for (auto c = selector.rbegin(); c != selector.rend(); ++c) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE || !matches(node, *c)) {
      return false;
    }
    node = node->parent;
  }
  return true;
}

namespace {

// The first node below `doc` in document order for which `hit` holds, or
// null. Iterative: a page may nest far deeper than the stack would allow.
template <typename Hit>
xmlNodePtr first_in_document(const HtmlDocument& doc, Hit hit) {
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc.get());
  xmlNodePtr node = doc->children;
  while (node != nullptr) {
    if (hit(node)) return node;
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == top) return nullptr;
    }
    node = node->next;
  }
  return nullptr;
}

}  // namespace

xmlNodePtr first_element(const HtmlDocument& doc, std::string_view css) {
  const Selector selector = parse_selector(css);
  return first_in_document(doc, [&](xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE && matches(n, selector);
  });
}

}  // namespace page
