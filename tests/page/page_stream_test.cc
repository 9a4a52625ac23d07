// The page parsed as it arrives and pruned, against the whole page
// decoded and parsed at once: the title and the three views of the body
// the capture reads must be the same bytes, however the page is cut.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include "whole_page.h"
#include "page/charset.h"
#include "page/html.h"
#include "page/plain_text.h"
#include "page/page_stream.h"
#include "errors/failure.h"
#include "html_pages.h"
#include "zemblo/sites.h"

namespace {

// What the capture reads of a page.
struct Reading {
  std::optional<std::string> title;
  std::optional<std::string> html;
  std::optional<std::size_t> visible;
  std::optional<std::string> plain;
};

bool operator==(const Reading& a, const Reading& b) {
  return a.title == b.title && a.html == b.html && a.visible == b.visible && a.plain == b.plain;
}

std::string shown(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; }

std::string describe(const Reading& r) {
  return "title " + shown(r.title) + "\nhtml " + shown(r.html) + "\nvisible " +
         (r.visible ? std::to_string(*r.visible) : "none") + "\nplain " + shown(r.plain);
}

Reading read_body(const page::HtmlDocument& doc, std::optional<std::string> title,
                  const std::string& body_css) {
  return {std::move(title), fixtures::first_html(doc, body_css),
          fixtures::first_visible_count(doc, body_css),
          page::first_plain_text(doc, body_css)};
}

// The page fed in pieces whose sizes `next_size` gives in turn. With
// `handler`, the body is handed over as soon as it is whole: its content
// is freed as the parse goes, and its HTML, visible count and plain text
// are those handed over. Without, the document answers all three.
Reading streamed(const std::string& page, const std::string& content_type,
                 const std::string& title_css, const std::string& body_css,
                 const std::function<std::size_t()>& next_size, bool handler = true) {
  std::optional<Reading> early;
  page::BodyHandler on_body;
  if (handler) {
    on_body = [&early](page::ParsedBody body) {
      early = Reading{std::nullopt, std::move(body.html), body.visible,
                      page::finish_plain_text(*body.plain_text)};
    };
  }
  page::PageParse parse = page::start_page(content_type, title_css, body_css, on_body);
  for (std::size_t at = 0; at < page.size();) {
    const std::size_t size = std::max<std::size_t>(1, next_size());
    page::feed_page(parse, std::string_view(page).substr(at, size));
    at += size;
  }
  page::CapturedPage captured = page::finish_page(parse);
  if (!early) return read_body(captured.doc, std::move(captured.title), body_css);
  early->title = std::move(captured.title);
  return *early;
}

struct Cutting {
  const char* name;
  std::function<std::size_t()> (*make)(std::mt19937& random);
};

std::function<std::size_t()> fixed(std::size_t size) {
  return [size] { return size; };
}

const Cutting CUTTINGS[] = {
    {"whole", [](std::mt19937&) { return fixed(std::size_t(1) << 30); }},
    {"1 byte", [](std::mt19937&) { return fixed(1); }},
    {"7 bytes", [](std::mt19937&) { return fixed(7); }},
    {"13 bytes", [](std::mt19937&) { return fixed(13); }},
    {"4096 bytes", [](std::mt19937&) { return fixed(4096); }},
    {"random", [](std::mt19937& random) -> std::function<std::size_t()> {
       return [&random] { return std::uniform_int_distribution<std::size_t>(1, 300)(random); };
     }},
};

struct Selectors {
  std::string title;
  std::string body;
};

// The selectors of the site table's rows, which every page here is read
// with; other selectors hit the generated pages and the documentation.
std::vector<Selectors> site_rows() {
  std::vector<Selectors> rows;
  for (const zemblo::SiteRule& site : zemblo::SITE_RULES) {
    rows.push_back({std::string(site.ccs_head), std::string(site.css_text)});
  }
  return rows;
}

const std::vector<Selectors> SITE_ROWS = site_rows();

// Pieces as a download brings them, for the large pages.
const Cutting LARGE_CUTTINGS[] = {
    {"4096 bytes", [](std::mt19937&) { return fixed(4096); }},
    {"1021 bytes", [](std::mt19937&) { return fixed(1021); }},
    {"random", [](std::mt19937& random) -> std::function<std::size_t()> {
       return [&random] { return std::uniform_int_distribution<std::size_t>(1, 20000)(random); };
     }},
};

// Each of `cuttings` of `page` against the whole, for each pair of
// selectors; the whole page is parsed once.
void expect_same_reading(const std::string& page, const std::string& content_type,
                         const std::vector<Selectors>& selectors, const std::string& where,
                         std::mt19937& random, std::span<const Cutting> cuttings = CUTTINGS) {
  const page::HtmlDocument doc =
      fixtures::parse_html(fixtures::decode_body(page, content_type));
  for (const Selectors& s : selectors) {
    const Reading expected = read_body(doc, fixtures::first_text(doc, s.title), s.body);
    // Each cutting with the body handed over, the first without too.
    for (std::size_t i = 0; i <= cuttings.size(); ++i) {
      const Cutting& cutting = cuttings[i % cuttings.size()];
      const bool handler = i < cuttings.size();
      const Reading got =
          streamed(page, content_type, s.title, s.body, cutting.make(random), handler);
      ASSERT_TRUE(got == expected)
          << where << ", selectors " << s.title << " / " << s.body << ", pieces of "
          << cutting.name << (handler ? ", handed over" : ", kept whole") << "\nstreamed:\n"
          << describe(got) << "\nwhole:\n" << describe(expected) << "\npage: "
          << page.substr(0, 3000);
    }
  }
}

std::vector<Selectors> site_rows_and(std::initializer_list<Selectors> more) {
  std::vector<Selectors> all(std::begin(SITE_ROWS), std::end(SITE_ROWS));
  all.insert(all.end(), more);
  return all;
}

TEST(StreamedPage, ReadsAsTheWholeOnTheCapturePages) {
  const std::vector<std::string> pages = test_pages();
  ASSERT_GE(pages.size(), 10u);
  std::mt19937 random(1);
  const auto selectors = site_rows_and({{"h1", "div > span"}, {"title", "#cnblogs_post_body"}});
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const char* type : {"text/html", "text/html; charset=utf-8", "text/html; charset=gbk"}) {
      expect_same_reading(pages[i], type, selectors,
                          "test page " + std::to_string(i) + " as " + type, random);
      if (HasFatalFailure()) return;
    }
  }
}

// The site table's rows and two of `extras`, the next two for each `turn`.
std::vector<Selectors> site_rows_and_two(const std::vector<Selectors>& extras, std::size_t turn) {
  return site_rows_and({extras[turn % extras.size()], extras[(turn + 1) % extras.size()]});
}

TEST(StreamedPage, ReadsAsTheWholeOnGeneratedPages) {
  const std::vector<Selectors> nested = {{".t", "div.t"},          {"#a > span", ".title"},
                                         {"script", "section > .t"}, {"span.t.x", "div > .t > b"},
                                         {".title-article", "p#b.t"}, {"b", "#A"}};
  const std::vector<Selectors> markup = {{"title", "p"},    {"h1", "div"},     {"a", "table"},
                                         {"script", "li"},  {"textarea", "pre"}, {"b", "body"},
                                         {"style", "html"}, {"option", "ul > li"}};
  // Each page whole, byte by byte, and in one of the other cuttings, with
  // the site rows and two of the other selectors, in turn.
  std::mt19937 random(20240613);
  const std::span<const Cutting> others = std::span<const Cutting>(CUTTINGS).subspan(2);
  for (std::size_t i = 0; i < 750; ++i) {
    const Cutting cuttings[] = {CUTTINGS[0], CUTTINGS[1], others[i % others.size()]};
    expect_same_reading(random_page(random), "text/html", site_rows_and_two(nested, 2 * i),
                        "nested page " + std::to_string(i), random, cuttings);
    if (HasFatalFailure()) return;
    expect_same_reading(random_markup(random), "text/html", site_rows_and_two(markup, 2 * i),
                        "markup page " + std::to_string(i), random, cuttings);
    if (HasFatalFailure()) return;
  }
}

TEST(StreamedPage, ReadsAsTheWholeOnTheDocumentation) {
  std::mt19937 random(3);
  // Each page in one of the cuttings and with one of the site rows, in
  // turn, and with selectors that hit the Python and the Debian pages.
  std::size_t turn = 0;
  const int pages = for_each_documentation_page([&](const std::string& path, const std::string& page) {
    if (HasFatalFailure()) return;
    const std::vector<Selectors> selectors = {SITE_ROWS[turn % std::size(SITE_ROWS)],
                                              {"h1", ".body"},
                                              {"h2.title", "div.section > div.section"}};
    const std::size_t at = turn++ % std::size(LARGE_CUTTINGS);
    expect_same_reading(page, "text/html", selectors, path, random,
                        std::span<const Cutting>(LARGE_CUTTINGS).subspan(at, 1));
  });
  if (pages == 0) GTEST_SKIP() << "no HTML documentation installed (bench/run.sh installs it)";
}

// Pages where the pruning meets what the parser looks back at: white
// space after a freed sibling, comments after the last element, implied
// elements, repeated html and body tags, text that grows after the title
// was found, a body inside the title's element and the other way round.
TEST(StreamedPage, ReadsAsTheWholeWhereThePruningMeetsTheParser) {
  const char* const PAGES[] = {
      "<div><p>a</p> <b>x</b> <article> <p>b</p> </article></div>",
      "<div><span>a</span><!--c--> <article>b</article></div>",
      "<div><p>a</p><!--c--><!--d--> <!--e--> x<article>b</article></div>",
      "<h1 class=title-article>a<!--c-->b</h1><article>c</article>",
      "<h1 class=title-article>a&amp;b<br>c</h1><article>x</article>",
      "<h1 class=title-article> </h1><article>x</article>",
      "<article><h1 class=title-article>t</h1>b</article><article>c</article>",
      "<div class=title-article><article>b</article>t</div>",
      "<html class=title-article><body class=title-article>t<html class=x><body id=y>"
      "<article>b</article>",
      "<p>a<p>b<article>c<p>d</article><p>e",
      "<table><tr><td>a<td><article>b</article></table>",
      "<script>var a = '<article>x</article>';</script><article>y</article>",
      "<style>p{}</style> <title>t</title> <article>b</article>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><body> <p>a</p> <article> b </article>",
      "<?pi x?><div><?pi y?> <article>b</article></div>",
      "text only &amp; no tags",
      "",
      "   ",
      "<article>",
      "<div><div><div><article>deep</div></div></div>tail",
  };
  std::mt19937 random(4);
  for (const char* page : PAGES) {
    expect_same_reading(page, "text/html", site_rows_and({}), std::string("page ") + page, random);
    if (HasFatalFailure()) return;
  }
}

// The flood the pruning is for: many elements outside a small article,
// before and after it, each freed as the next comes.
TEST(StreamedPage, ReadsAsTheWholePastAFloodOfElements) {
  std::string page = "<html><body><h1 class=title-article>T</h1>";
  for (int i = 0; i < 20000; ++i) page += "<p id=a></p>";
  page += "<article><p>body</p></article>";
  for (int i = 0; i < 20000; ++i) page += "<div><span>x</span></div>\n";
  std::mt19937 random(5);
  expect_same_reading(page, "text/html", site_rows_and({}), "flood", random, LARGE_CUTTINGS);
}

// A handler done with the body frees its content during the parse: the
// element stays, the title's text too when it lay in the body, and the
// reading of the rest is that of the whole page.
TEST(StreamedPage, BodyHandedOverAndDroppedLeavesTheTitle) {
  struct Case {
    const char* name;
    std::string page;
    std::string title_css;
    std::string left;  // first_html of the body on the finished document
  };
  const Case cases[] = {
      {"title before", "<h1 class=t>T</h1><article id=a><p>x <b>y</b></p></article><p>after</p>",
       ".t", "<article id=\"a\"></article>"},
      {"title inside the body", "<article><h1 class=t>T</h1><p>x</p></article><p>after</p>", ".t",
       "<article></article>"},
      {"title deep inside the body, freed before the body's end",
       "<article><div><h1 class=t>T<b>u</b>V</h1><p>x</p></div><p>y</p></article>", ".t",
       "<article></article>"},
      // The white space after the body counts as text by what precedes it.
      {"title after, white space", "<div class=t><article><p>x</p></article>   <i>T</i></div>",
       ".t", "<article></article>"},
      {"no title", "<article><p>x</p></article>", ".t", "<article></article>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const page::HtmlDocument whole = fixtures::parse_html(c.page);
    std::optional<std::string> early;
    std::size_t shown = 0;
    page::PageParse parse =
        page::start_page("text/html", c.title_css, "article", [&](page::ParsedBody body) {
          early = std::move(body.html);
          shown = body.visible;
        });
    page::feed_page(parse, c.page);
    const page::CapturedPage captured = page::finish_page(parse);
    EXPECT_EQ(early, fixtures::first_html(whole, "article"));
    EXPECT_EQ(shown, fixtures::first_visible_count(whole, "article"));
    EXPECT_EQ(captured.title, fixtures::first_text(whole, c.title_css));
    EXPECT_EQ(fixtures::first_html(captured.doc, "article"), c.left);
  }
}

// The handler is the one place the body is read from during the parse:
// it is called exactly once whenever the page has a body, however the
// page ends, and never without one.
TEST(StreamedPage, BodyHandedOverOnceHoweverThePageEnds) {
  struct Case {
    const char* name;
    std::string page;
    const char* body_css = "article";
  };
  const Case cases[] = {
      {"closed", "<h1 class=t>T</h1><article><p>x</p></article><p>after</p>"},
      // What follows "</html>" goes into the root, closed as it is.
      {"the root, closed before the page ends", "<p>a</p></html><p>b</p>", "html"},
      {"the root, after a comment", "<!--c--><p>a</p></html><p>b</p>", "html"},
      {"page ends inside the body", "<h1 class=t>T</h1><article><p>x <b>y"},
      {"page ends inside the body's start tag", "<h1 class=t>T</h1><article><p>x</p><article"},
      {"body closed by its parent's end", "<div><article><p>x</div><p>after</p>"},
      {"NUL byte inside the body", std::string("<article><p>x") + '\0' + "y</p></article>z"},
      // The parser stops at a NUL byte in a tag, closing nothing.
      {"NUL byte in a tag in the body", std::string("<article><p>x</p><html") + '\0' + ">y</article>"},
      {"NUL byte in the body's start tag", std::string("<article") + '\0' + "><p>x</p></article>"},
      {"body is the last thing", "<article>"},
      {"no body", "<h1 class=t>T</h1><p>x</p>"},
      {"empty page", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const page::HtmlDocument whole = fixtures::parse_html(c.page);
    std::vector<std::string> handed;
    std::size_t shown = 0;
    std::string plain;
    page::PageParse parse =
        page::start_page("text/html", ".t", c.body_css, [&](page::ParsedBody body) {
          handed.push_back(std::move(body.html));
          shown = body.visible;
          plain = page::finish_plain_text(*body.plain_text);
        });
    page::feed_page(parse, c.page);
    page::finish_page(parse);
    const std::optional<std::string> body = fixtures::first_html(whole, c.body_css);
    ASSERT_EQ(handed.size(), body ? 1u : 0u);
    if (!body) continue;
    EXPECT_EQ(handed.front(), *body);
    EXPECT_EQ(shown, fixtures::first_visible_count(whole, c.body_css));
    EXPECT_EQ(plain, page::first_plain_text(whole, c.body_css));
  }
}

// A capture whose download fails drops its parse half-way; another may
// run alongside. Neither waits for the other.
TEST(StreamedPage, RunsBesideAnotherAndStopsWhenDropped) {
  std::optional<page::PageParse> dropped =
      page::start_page("text/html", ".title-article", "article");
  page::feed_page(*dropped, "<h1 class=title-article>A</h1><article>unfinished");
  page::PageParse kept = page::start_page("text/html", ".title-article", "article");
  page::feed_page(kept, "<h1 class=title-article>B</h1><article>b</article>");
  dropped.reset();
  const page::CapturedPage captured = page::finish_page(kept);
  EXPECT_EQ(captured.title, "B");
  EXPECT_EQ(fixtures::first_html(captured.doc, "article"), "<article>b</article>");
}

// The handler works on its caller's data: a caller that drops the parse
// while the handler runs waits for it to return.
TEST(StreamedPage, DroppedWhileTheHandlerRunsWaitsForIt) {
  std::promise<void> handler_started, handler_may_return;
  std::shared_future<void> may_return = handler_may_return.get_future().share();
  std::atomic<bool> handler_returned{false};
  std::optional<page::PageParse> parse = page::start_page(
      "text/html", ".t", "article", [&](page::ParsedBody) {
        handler_started.set_value();
        may_return.wait();
        handler_returned = true;
      });
  // The parser reads the text in blocks: the footer takes it past the
  // body's end.
  std::string footer = "<footer>";
  while (footer.size() < 100'000) footer += "<p>f</p>";
  page::feed_page(*parse, "<h1 class=t>T</h1><article><p>x</p></article>" + footer);
  handler_started.get_future().wait();
  bool returned_before_drop_ended = false;
  std::thread dropper([&] {
    parse.reset();
    returned_before_drop_ended = handler_returned;
  });
  handler_may_return.set_value();
  dropper.join();
  EXPECT_TRUE(returned_before_drop_ended);
}

// One start tag of 400 000 attributes: libxml2 takes time quadratic in
// their number (over two minutes here), so no machine parses it within
// 20 times the one-second deadlines below.
std::string busy_page() {
  std::string page = "<h1 class=t>T</h1><article><p";
  for (int n = 0; n < 400000; ++n) page += " a" + std::to_string(n) + "=1";
  return page + ">x</p></article>";
}

// The deadline holds wherever the caller waits for a busy parser: for it
// to end the page, or to take more text. The caller is back at the
// deadline, not when the parse would have ended (20 times later at the
// least); the dropped parse stops at its next read, so the next page is
// parsed at once (in milliseconds; 10 s is 1000 times that, and half of
// what the busy parse would take).
TEST(StreamedPage, TheDeadlineHoldsWhereverTheCallerWaits) {
  using std::chrono::milliseconds;
  const std::string busy = busy_page();
  struct Case {
    const char* name;
    std::function<void(page::PageParse&)> wait;
  };
  const Case CASES[] = {
      // In one piece, the page is queued at once: finish_page waits.
      {"for the end", [&](page::PageParse& p) {
         page::feed_page(p, busy);
         page::finish_page(p);
       }},
      // In pieces, the queue fills: feed_page waits.
      {"for room in the queue", [&](page::PageParse& p) {
         for (std::size_t at = 0; at < busy.size(); at += 16384) {
           page::feed_page(p, std::string_view(busy).substr(at, 16384));
         }
         page::finish_page(p);
       }},
  };
  for (const Case& c : CASES) {
    const auto start = page::ParseClock::now();
    page::PageParse busy_parse =
        page::start_page("text/html", ".t", "article", {}, start + milliseconds(1000));
    EXPECT_THROW(c.wait(busy_parse), page::ParseLate) << c.name;
    const auto took = page::ParseClock::now() - start;
    EXPECT_GE(took, milliseconds(1000)) << c.name;
    EXPECT_LT(took, milliseconds(10000)) << c.name;
    {
      const page::PageParse dropped = std::move(busy_parse);
    }
    const auto next = page::ParseClock::now();
    page::PageParse quick = page::start_page("text/html", ".t", "article");
    page::feed_page(quick, "<h1 class=t>Q</h1><article>q</article>");
    EXPECT_EQ(page::finish_page(quick).title, "Q") << "after waiting " << c.name;
    EXPECT_LT(page::ParseClock::now() - next, milliseconds(10000)) << "after waiting " << c.name;
  }
}

TEST(StreamedPage, RejectsSelectorsFirstTextRejects) {
  EXPECT_THROW(page::start_page("text/html", "div p", "article"), std::invalid_argument);
  EXPECT_THROW(page::start_page("text/html", ".t", "a:hover"), std::invalid_argument);
}

}  // namespace
