// libxml2's HTML serialisation, done here instead: the selected body is
// written out as libxml2 would, without its per-node costs.

#ifndef PAGE_HTML_SERIALISE_H_
#define PAGE_HTML_SERIALISE_H_

#include <cstddef>
#include <memory>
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

// The same bytes written in pieces, as a tree is freed while it is
// parsed: an element's start tag once its first children are done, its
// children one by one, its end tag once it is closed. An element's
// serialisation depends only on its subtree and its parent's name, so
// the pieces add up to append_html's text for the whole. One writer keeps
// its name lookups from one piece to the next.
//
//   HtmlWriterPtr w = start_html(doc, out);
//   write_start_tag(*w, p);       // "<p class=\"x\">"
//   write_node(*w, p->children);  // "a"   (then freed)
//   write_node(*w, br);           // "<br>"
//   write_end_tag(*w, p);         // "</p>"
struct HtmlWriter;
struct HtmlWriterFree {
  void operator()(HtmlWriter* writer) const;
};
using HtmlWriterPtr = std::unique_ptr<HtmlWriter, HtmlWriterFree>;

HtmlWriterPtr start_html(const _xmlDoc* doc, std::string& out);

// append_html of `node`, into the writer's text.
void write_node(HtmlWriter& writer, _xmlNode* node);

// The start tag append_html writes for `element` when it has children.
// False, with nothing written, for an element this file leaves whole to
// libxml2 (append_html's count), or in a document not HTML: its pieces
// cannot be written apart.
bool write_start_tag(HtmlWriter& writer, _xmlNode* element);

void write_end_tag(HtmlWriter& writer, const _xmlNode* element);

}  // namespace page

#endif  // PAGE_HTML_SERIALISE_H_
