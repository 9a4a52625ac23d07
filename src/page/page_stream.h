// A page parsed while it downloads, keeping only what the capture reads:
// the title's text node and the body element with its subtree, each with
// its ancestors. The bytes go in as they arrive, undecoded; the parse
// starts with the first of them instead of after the last (on a thread of
// its own, which feed_page hands the decoded text to, waiting while more
// than 256 KB of it is queued), and what is neither title nor body is freed
// as soon as the parser is done with it, so a page of millions of
// elements around a short article never stands whole as a tree.
//
// Without a body handler, the body in the document it gives is byte for
// byte what libxml2's parse of the whole page, decoded at once, holds
// there (serialised, as plain text, counted; tests/fixtures/whole_page.h
// is that reading, and the differential tests hold the two together), and
// `title` is the first own text node the title selector finds in it.
//
//   page::PageParse page = page::start_page("text/html", ".t", "article");
//   page::feed_page(page, "<h1 class=t>标题</h1><nav>…</nav><arti");
//   page::feed_page(page, "cle><p>正文</p></article><footer>…</footer>");
//   page::CapturedPage got = page::finish_page(page);
//   *got.title == "标题"
//   *page::first_plain_text(got.doc, "article") == "正文\n"

#ifndef PAGE_PAGE_STREAM_H_
#define PAGE_PAGE_STREAM_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page/html.h"

namespace page {

// The parser, its decoder and what it has found so far; page_stream.cc
// alone knows its parts.
struct PageParseState;
struct PageParseStateFree {
  void operator()(PageParseState* state) const;
};

// A parse dropped before finish_page (the download failed, the deadline
// passed) is stopped: its thread ends it at its next read of the text.
// The parse is not waited for, so that a parser busy inside one long tag
// (libxml2 takes time quadratic in the attributes of a tag) holds nobody
// up; a body handler under way is, as it works on its caller's data.
struct PageParse {
  std::unique_ptr<PageParseState, PageParseStateFree> state;
};

struct CapturedPage {
  HtmlDocument doc;                 // pruned: title and body parts only
  std::optional<std::string> title;
};

// What is done with the body as soon as it is whole: called on the
// parse's own thread with its HTML (as the whole page's parse serialises
// it, formatting off) and how many characters a reader sees in it, while the rest of the page may still be on its way
// (on a blog page: the comments, the sidebars, the scripts), so that work
// on the body need not wait for the last byte. With a handler the body
// never stands whole as a tree either: each part of it the parser is done
// with is written out, counted and freed as the parse goes. Called
// exactly once when the page has a body: as its end tag is parsed, or at
// the end of the page for a body that never closes; never when it has
// none. So the handler is the one place the body need be read from. It
// returns whether the document is still to hold the body's text; when it
// does, first_plain_text answers on it as on the whole page (its HTML
// is no longer there: it was handed over);
// when not, the content is freed there and then (the body stays, an
// empty element; the title is kept, even from inside it). What it throws
// ends the parse, and finish_page throws it.
//
//   "<article><p>x</article>…"  -> called as "</article>" is parsed
//   "<article><p>x"             -> called at the end, with
//                                  "<article><p>x</p></article>"
//   "<p>x</p>"                  -> not called
using BodyHandler = std::function<bool(std::string body_html, std::size_t visible)>;

// What feed_page and finish_page throw when the parse has not ended by
// its deadline: they waited for the parser that long and no longer.
struct ParseLate {};

using ParseClock = std::chrono::steady_clock;

// A parse of a page served with `content_type`, keeping the first text
// node of an element `title_css` selects and the first element `body_css`
// selects. Throws std::invalid_argument for a selector outside the forms
// html.h names. Past `deadline`,
// feed_page and finish_page wait for the parser no more and throw
// ParseLate; the parse is then dropped with its PageParse.
//
//   page::PageParse page = page::start_page("text/html", ".t", "article", {},
//                                           page::ParseClock::now() + 120s);
//   page::feed_page(page, "<p " + 250'000 attributes + ">")
//   page::finish_page(page)  -> throws ParseLate 120 s after the start
//
//   std::string early;
//   page::PageParse page = page::start_page(
//       "text/html", ".t", "article", [&](std::string html, std::size_t) {
//         early = std::move(html);
//         return false;  // the document need not keep it
//       });
//   page::feed_page(page, "<h1 class=t>T</h1><article><p>x</p></article><footer>");
//   early == "<article><p>x</p></article>"   (the footer may still be coming)
PageParse start_page(std::string_view content_type, std::string_view title_css,
                     std::string_view body_css, BodyHandler on_body = {},
                     ParseClock::time_point deadline = ParseClock::time_point::max());

// The next bytes of the body, as they came. Throws Error (PAGE_TOO_LARGE)
// when memory runs out (here or in finish_page), and
// ParseLate when the deadline passes while it waits for the parser to
// take the text queued before.
void feed_page(PageParse& page, std::string_view bytes);

// The end of the body: the rest is parsed and the document handed over.
// The parse is spent afterwards. Throws ParseLate when the parse has not
// ended by the deadline.
CapturedPage finish_page(PageParse& page);

}  // namespace page

#endif  // PAGE_PAGE_STREAM_H_
