// The selector walk, shared inside the platform layer by the serialiser
// (html.cc) and the plain-text reader (html_text.cc), and the serialiser
// itself (html_serialise.cc).

#ifndef ADAPTERS_HTML_SELECT_H_
#define ADAPTERS_HTML_SELECT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "adapters.h"

struct _xmlDoc;
struct _xmlNode;

namespace adapters {

// The first element `css` selects, in document order, or null. One walk of
// the tree that stops at the first match. Throws std::invalid_argument
// for a selector form outside the site table's.
//
//   first_element(parse_html("<p class=\"a b\">x</p>"), ".b")  // the p
_xmlNode* first_element(const HtmlDocument& doc, std::string_view css);

// Appends `node` and its subtree to `out` byte for byte as libxml2's
// htmlNodeDumpFormatOutput(buffer, doc, node, "UTF-8", 0) writes them into
// a buffer without encoder: HTML text escaped, non-ASCII kept as it is, no
// line breaks added. Returns how many nodes (with their subtrees) it left
// to that function: those of a form the HTML parser does not make, such as
// a namespaced element. Iterative, so any depth is fine.
//
//   append_html(doc, <p> of "<p class=x>a<br>&amp;</p>", out)
//   // out += "<p class=\"x\">a<br>&amp;</p>", returns 0
std::size_t append_html(const _xmlDoc* doc, _xmlNode* node, std::string& out);

}  // namespace adapters

#endif  // ADAPTERS_HTML_SELECT_H_
