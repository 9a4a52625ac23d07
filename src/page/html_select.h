// The selectors and their walk over libxml2's tree, shared by the plain
// text (plain_text.cc), the parse that keeps only the selected parts of a
// page (page_stream.cc) and the tests' whole-page parse
// (tests/fixtures/whole_page.cc).

#ifndef PAGE_HTML_SELECT_H_
#define PAGE_HTML_SELECT_H_

#include <string>
#include <string_view>
#include <vector>

#include "page/html.h"

struct _xmlNode;

namespace page {

// One compound selector: type (lower case, empty for any element), then
// the class words and ids it requires.
struct Compound {
  std::string type;
  std::vector<std::string> classes;
  std::vector<std::string> ids;
};

// Compounds from left to right, each the parent of the next (">").
using Selector = std::vector<Compound>;

// A selector of the forms html.h names, without "::text"; throws
// std::invalid_argument for any other form.
Selector parse_selector(std::string_view css);

// Whether `element` is one `selector` selects: it matches the last
// compound, its parent the one before, and so on. Only the element and
// its ancestors are looked at, so the answer is known as soon as the
// parser has made the element with its attributes.
//
//   matches(<span> of "<a id=cb><span>", parse_selector("#cb > span"))  // true
bool matches(const _xmlNode* element, const Selector& selector);

// The first element `css` selects, in document order, or null. One walk of
// the tree that stops at the first match. Throws std::invalid_argument
// for a selector form outside those.
//
//   first_element(doc of "<p class=\"a b\">x</p>", ".b")  // the p
_xmlNode* first_element(const HtmlDocument& doc, std::string_view css);

}  // namespace page

#endif  // PAGE_HTML_SELECT_H_
