// The selector walk over libxml2's tree, shared by the HTML text
// (html.cc) and the plain text (html_text.cc) of the selected element.

#ifndef ADAPTERS_PAGE_HTML_SELECT_H_
#define ADAPTERS_PAGE_HTML_SELECT_H_

#include <string_view>

#include "adapters/page/html.h"

struct _xmlNode;

namespace adapters {

// The first element `css` selects, in document order, or null. One walk of
// the tree that stops at the first match. Throws std::invalid_argument
// for a selector form outside the site table's.
//
//   first_element(parse_html("<p class=\"a b\">x</p>"), ".b")  // the p
_xmlNode* first_element(const HtmlDocument& doc, std::string_view css);

}  // namespace adapters

#endif  // ADAPTERS_PAGE_HTML_SELECT_H_
