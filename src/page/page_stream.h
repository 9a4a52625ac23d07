// A page parsed while it downloads, keeping only what the capture reads:
// the title's text node and the body element with its subtree, each with
// its ancestors. The bytes go in as they arrive, undecoded; the parse
// starts with the first of them instead of after the last (on a thread of
// its own, which feed_page hands the decoded text to, waiting while more
// than 256 KB of it is queued), and what is neither title nor body is freed
// as soon as the parser is done with it, so a page of millions of
// elements around a short article never stands whole as a tree.
//
// The body, in the document it gives or as handed to a body handler, is
// byte for byte what libxml2's parse of the whole page, decoded at once,
// holds there (serialised, as plain text, counted;
// tests/fixtures/whole_page.h is that reading, and the differential tests
// hold the two together), and `title` is the first own text node the
// title selector finds in it.
//
// The parts: pruned_tree.h builds the tree, text_queue.h carries the text
// to the parser, parse_thread.h runs the parser and says when the parse
// may be freed; this file puts them together.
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

#include "page/parsed_page.h"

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
//       "text/html", ".t", "article",
//       [&](page::ParsedBody body) { early = std::move(body.html); });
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
