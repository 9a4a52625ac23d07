// The page as a tree, as libxml2's HTML parser makes it (page_stream.h
// parses a page as it arrives), and the selectors that pick its title and
// body. libxml2's types stay behind this header: the document is an
// opaque pointer to whoever includes it.

#ifndef PAGE_HTML_H_
#define PAGE_HTML_H_

#include <memory>

struct _xmlDoc;

namespace page {

struct HtmlDocFree {
  void operator()(_xmlDoc* doc) const;
};
using HtmlDocument = std::unique_ptr<_xmlDoc, HtmlDocFree>;

// The selectors take these forms: type, ".class" (one whitespace-separated
// word of @class, case-sensitive), "#id" and the child combinator ">";
// any other form throws std::invalid_argument.
// An element is selected as the XPath form of the selector would select
// it, save that a form feed separates class words, as HTML has it.

}  // namespace page

#endif  // PAGE_HTML_H_
