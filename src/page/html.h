// The page as a tree: libxml2's HTML parser, simple CSS selectors over
// it, and the selected element as HTML text (the text a reader sees in it
// is plain_text.h's). libxml2's types stay behind this header: the
// document is an opaque pointer to whoever includes it.
//
//   page::HtmlDocument doc = page::parse_html("<h1 class=t>标题</h1>");
//   page::first_text(doc, ".t") == "标题"

#ifndef PAGE_HTML_H_
#define PAGE_HTML_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace page {

struct HtmlDocFree {
  void operator()(_xmlDoc* doc) const;
};
using HtmlDocument = std::unique_ptr<_xmlDoc, HtmlDocFree>;

// Parses UTF-8 text as HTML, tolerating malformed markup; the encoding is
// fixed to UTF-8 whatever the page declares. No text node or nesting
// depth is cut short, and libxml2 prints nothing. Never null; throws
// Error (PAGE_TOO_LARGE, "网页过大，无法解析") when memory runs out.
HtmlDocument parse_html(std::string_view utf8);

// The selectors take these forms: type, ".class" (one whitespace-separated
// word of @class, case-sensitive), "#id" and the child combinator ">";
// any other form throws std::invalid_argument.
// An element is selected as the XPath form of the selector would select
// it, save that a form feed separates class words, as HTML has it.

// The first own text node (document order) of the elements `css` selects,
// unchanged; nullopt when there is none. `css` has no "::text". The
// selection is a walk of the tree that stops at the first hit, with the
// results of the XPath form (form feeds apart, see above).
std::optional<std::string> first_text(const HtmlDocument& doc,
                                      std::string_view css);

// The first element `css` selects, serialised as HTML with formatting off
// (start tag, content, end tag; void elements as their start tag alone;
// non-ASCII as itself); nullopt when there is none.
std::optional<std::string> first_html(const HtmlDocument& doc,
                                      std::string_view css);

}  // namespace page

#endif  // PAGE_HTML_H_
