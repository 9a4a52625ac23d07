// The selector walk, shared inside the platform layer by the serialiser
// (html.cc) and the plain-text reader (html_text.cc).

#ifndef ADAPTERS_HTML_SELECT_H_
#define ADAPTERS_HTML_SELECT_H_

#include <string_view>

#include "adapters.h"

struct _xmlNode;

namespace adapters {

// The first element `css` selects, in document order, or null. One walk of
// the tree that stops at the first match. Throws std::invalid_argument
// for a selector form outside the site table's.
//
//   first_element(parse_html("<p class=\"a b\">x</p>"), ".b")  // the p
_xmlNode* first_element(const HtmlDocument& doc, std::string_view css);

}  // namespace adapters

#endif  // ADAPTERS_HTML_SELECT_H_
