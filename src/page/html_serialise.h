// libxml2's HTML serialisation, done here instead: the selected body is
// written out as libxml2 would, without its per-node costs.

#ifndef PAGE_HTML_SERIALISE_H_
#define PAGE_HTML_SERIALISE_H_

#include <cstddef>
#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace page {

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

}  // namespace page

#endif  // PAGE_HTML_SERIALISE_H_
