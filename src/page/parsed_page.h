// What the parse of a page gives: the body as soon as it is whole, to a
// handler, and at the end the pruned document with the title
// (page_stream.h says when and how). Header only: types, no code.

#ifndef PAGE_PARSED_PAGE_H_
#define PAGE_PARSED_PAGE_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "page/html.h"
#include "page/plain_text.h"

namespace page {

struct CapturedPage {
  HtmlDocument doc;                 // pruned: title and body parts only
  std::optional<std::string> title;
};

// The body as the parse hands it over, once it is whole: its HTML (as
// the whole page's parse serialises it, formatting off), how many
// characters a reader sees in it (utf8::visible_count of its plain
// text), and its plain text, made only when asked:
// finish_plain_text(*plain_text) is what first_plain_text gives of the
// body on the whole page.
struct ParsedBody {
  std::string html;
  std::size_t visible = 0;
  PlainTextStreamPtr plain_text;
};

// What is done with the body as soon as it is whole: called on the
// parse's own thread while the rest of the page may still be on its way
// (on a blog page: the comments, the sidebars, the scripts), so that
// work on the body need not wait for the last byte. With a handler the
// body never stands whole as a tree: each part of it the parser is done
// with is written out, counted, its text noted and freed as the parse
// goes, and the document keeps the body as an empty element (the title
// is kept, even from inside it). Called exactly once when the page has a
// body: as its end tag is parsed, or at the end of the page for a body
// that never closes; never when it has none. So the handler is the one
// place the body is read from. What it throws ends the parse, and
// finish_page throws it.
//
//   "<article><p>x</article>…"  -> called as "</article>" is parsed
//   "<article><p>x"             -> called at the end, with
//                                  "<article><p>x</p></article>"
//   "<p>x</p>"                  -> not called
using BodyHandler = std::function<void(ParsedBody body)>;

}  // namespace page

#endif  // PAGE_PARSED_PAGE_H_
