/*
 * Checks how a CSS selector is turned into XPath, and how the first matching text or element is
 * taken from a parsed page. Tables with literal expectations pin down the translation, the text
 * and the serialised HTML. Helpers then run the translated XPath through libxml2 itself and
 * require the same answers on stored and on randomly generated pages. That makes css_to_xpath part
 * of the reference, so its own table has to hold for the comparison to mean anything. Further
 * tests cover very large pages and the handling of libxml2's error handler.
 */
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include "adapters/adapters.h"

namespace {

// The second condition decides: it pads the normalised class list with blanks, so a class of "a
// title\tb" becomes " a title b " and contains " title ". The first is a plain substring test
// implied by the second: "subtitle" passes it and then fails on the padded form.
const std::string CLASS_TITLE =
    "[contains(@class, 'title') and "
    "contains(concat(' ', normalize-space(@class), ' '), ' title ')]";
// Starts a path at any depth below the document root. Later steps in the expected paths are joined
// by a bare "/", which selects children only.
const std::string ALL = "/descendant::";

TEST(CssToXpath, TranslatesTheSupportedForms) {
  struct Case {
    const char* css;
    std::string xpath;
  };
  // Tag names are expected in lower case, while class names keep their case, as .postBody shows. A
  // repeated class yields its predicate twice, so the translation must not merge duplicates.
  const Case CASES[] = {
      {"article", ALL + "article"},
      {"ARTICLE", ALL + "article"},
      {".title", ALL + "*" + CLASS_TITLE},
      {"h1.title", ALL + "h1" + CLASS_TITLE},
      {".title.title", ALL + "*" + CLASS_TITLE + CLASS_TITLE},
      {"#cb_post_title_url", ALL + "*[@id='cb_post_title_url']"},
      {"#cb_post_title_url > span::text",
       ALL + "*[@id='cb_post_title_url']/span/text()"},
      {"div>p", ALL + "div/p"},
      {"div  >\tp > .title", ALL + "div/p/*" + CLASS_TITLE},
      {".title::text", ALL + "*" + CLASS_TITLE + "/text()"},
      {".postBody", ALL + "*[contains(@class, 'postBody') and "
                    "contains(concat(' ', normalize-space(@class), ' '), ' postBody ')]"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(adapters::css_to_xpath(c.css), c.xpath) << "css: " << c.css;
  }
}

TEST(CssToXpath, RejectsOtherForms) {
  // The accepted grammar is a tag, classes and an id, joined by ">", with "::text" at the very end
  // only. The quote in ".a'b" would end the XPath string literal early, so it must be refused and
  // not pasted in.
  const char* const CASES[] = {
      "",        "div p",  "div + p", "div ~ p", "div, p", "*",
      "[href]",  "a:hover", "p::before", "a::text::text", "div >",
      "> div",   ".",      "#",       ".a'b",    "p::text > b",
  };
  for (const char* css : CASES) {
    EXPECT_THROW(adapters::css_to_xpath(css), std::invalid_argument)
        << "css: \"" << css << "\"";
  }
}

TEST(FirstText, FindsTheFirstOwnTextNode) {
  struct Case {
    const char* name;
    const char* page;
    const char* css;
    // std::nullopt stands for no text found, which is a different result from an empty string.
    std::optional<std::string> text;
  };
  // The search is for the first text node whose parent matches, not for the text of the first
  // match. With <h1 class="t"><b>bold</b></h1><h1 class="t">second</h1>, the first h1 holds text
  // only inside its child, so "second" is the answer.
  const Case CASES[] = {
      {"one of several class words",
       "<h1 class=\"a  title-article\tb\">T</h1>", ".title-article", "T"},
      {"class word, not a substring",
       "<h1 class=\"title-article-x\">wrong</h1><h1 class=\"xtitle-article\">"
       "wrong</h1><h1 class=\"title-article\">right</h1>",
       ".title-article", "right"},
      {"class compared case-sensitively",
       "<p class=\"Title\">wrong</p><p class=\"title\">right</p>", ".title",
       "right"},
      {"id exact, then child",
       "<div id=\"cb_post_title_urlx\"><span>wrong</span></div>"
       "<a id=\"cb_post_title_url\"><b><span>grandchild</span></b>"
       "<span>child</span></a>",
       "#cb_post_title_url > span", "child"},
      {"first element has no own text",
       "<h1 class=\"t\"><b>bold</b></h1><h1 class=\"t\">second</h1>", ".t",
       "second"},
      {"own text after a child element", "<h1 class=\"t\"><b>b</b>after</h1>",
       ".t", "after"},
      {"document order across elements",
       "<div><h1 class=\"t\"><b>x</b>late</h1></div><h1 class=\"t\">x</h1>",
       ".t", "late"},
      {"not trimmed", "<h1 class=\"t\">\n  Spaced title \n</h1>", ".t",
       "\n  Spaced title \n"},
      {"entities decoded", "<h1 class=\"t\">A &amp; B &lt;C&gt;</h1>", ".t",
       "A & B <C>"},
      {"meta charset does not change the decoding",
       "<html><head><meta charset=\"gbk\"></head><body>"
       "<h1 class=\"t\">中文标题</h1></body></html>",
       ".t", "中文标题"},
      {"upper-case markup", "<H1 CLASS=\"t\">up</H1>", "h1.t", "up"},
      {"nothing matches", "<h1 class=\"t\">x</h1>", ".missing", std::nullopt},
      {"match without text", "<h1 class=\"t\"><b>x</b></h1>", ".t",
       std::nullopt},
      {"empty page", "", "article", std::nullopt},
  };
  for (const Case& c : CASES) {
    adapters::HtmlDocument doc = adapters::parse_html(c.page);
    // The empty page takes this path too, so parse_html has to return a document even for no
    // input. ASSERT ends the test here because the next line needs the document.
    ASSERT_NE(doc, nullptr) << c.name;
    EXPECT_EQ(adapters::first_text(doc, c.css), c.text) << c.name;
  }
}

// Unlike first_text, this settles on the first matching element and returns it with its subtree,
// but without the text that follows it.
TEST(FirstHtml, SerialisesTheFirstElementUnformatted) {
  struct Case {
    const char* name;
    const char* page;
    const char* css;
    std::optional<std::string> html;
  };
  // The expected strings show the normal form: lower-case names, double-quoted attributes, void
  // elements without an end tag. Escaped markup such as &lt; stays escaped, while &nbsp; comes
  // back as the character U+00A0 itself.
  const Case CASES[] = {
      {"void elements, quotes, lower case",
       "<ARTICLE Class='x'><P>a</P><BR><img src=i.png alt=pic><HR/>"
       "</ARTICLE>",
       "article",
       "<article class=\"x\"><p>a</p><br><img src=\"i.png\" alt=\"pic\"><hr>"
       "</article>"},
      {"non-ASCII written as itself",
       "<div class=\"post-content\" title=\"标题\"><p>你好 &lt;b&gt; © "
       "&nbsp;</p></div>",
       ".post-content",
       "<div class=\"post-content\" title=\"标题\"><p>你好 &lt;b&gt; © "
       "\u00a0</p></div>"},
      {"no text after the element",
       "<div class=\"postBody\">x</div> tail<p>next</p>", ".postBody",
       "<div class=\"postBody\">x</div>"},
      {"line breaks kept, none added",
       "<article>\n<p>a</p>\n\n<pre>  x\n  y</pre></article>", "article",
       "<article>\n<p>a</p>\n\n<pre>  x\n  y</pre></article>"},
      {"first in document order",
       "<div><div class=\"postBody\">outer<div class=\"postBody\">inner</div>"
       "</div></div>",
       ".postBody",
       "<div class=\"postBody\">outer<div class=\"postBody\">inner</div>"
       "</div>"},
      {"malformed markup repaired",
       "<div class=\"postBody\"><p>one<p>two</div>", ".postBody",
       "<div class=\"postBody\"><p>one</p><p>two</p></div>"},
      {"nothing matches", "<p>x</p>", "article", std::nullopt},
  };
  for (const Case& c : CASES) {
    adapters::HtmlDocument doc = adapters::parse_html(c.page);
    EXPECT_EQ(adapters::first_html(doc, c.css), c.html) << c.name;
  }
}

// ---- The tree walk against the XPath form of each selector ------------------

// The node libxml2's XPath engine picks first for `css`, or null.
xmlNodePtr xpath_first(const adapters::HtmlDocument& doc, const std::string& css) {
  const std::string xpath = adapters::css_to_xpath(css);
  // The context is declared before the result, so it is destroyed after it.
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
      xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()),
                             context.get()),
      xmlXPathFreeObject);
  // An evaluation that fails and one that selects nothing both end as null, so callers cannot tell
  // them apart.
  if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0) return nullptr;
  // The node belongs to the document, not to the result object, so it stays valid after `found` is
  // freed, for as long as `doc` lives.
  return found->nodesetval->nodeTab[0];
}

std::optional<std::string> xpath_text(const adapters::HtmlDocument& doc,
                                      const std::string& css) {
  // The suffix adds a text() step to the path, so the node found is a text node and its content is
  // the text itself.
  xmlNodePtr node = xpath_first(doc, css + "::text");
  if (node == nullptr || node->content == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(node->content));
}

std::optional<std::string> xpath_html(const adapters::HtmlDocument& doc,
                                      const std::string& css) {
  xmlNodePtr node = xpath_first(doc, css);
  if (node == nullptr) return std::nullopt;
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  htmlNodeDumpFormatOutput(out, doc.get(), node, "UTF-8", 0);
  // Pending output has to reach the buffer before its content and size are read.
  xmlOutputBufferFlush(out);
  std::string html(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                   xmlOutputBufferGetSize(out));
  // Closing frees the buffer, so the string above must have copied the bytes first.
  xmlOutputBufferClose(out);
  return html;
}

// Parses the page once and puts every selector to both implementations. Two empty optionals
// compare equal, so agreeing that nothing matches also passes.
void expect_same_selection(const std::string& page, const std::vector<std::string>& selectors,
                           const std::string& where) {
  adapters::HtmlDocument doc = adapters::parse_html(page);
  for (const std::string& css : selectors) {
    EXPECT_EQ(adapters::first_text(doc, css), xpath_text(doc, css))
        << where << ", title of " << css << "\npage: " << page;
    EXPECT_EQ(adapters::first_html(doc, css), xpath_html(doc, css))
        << where << ", body of " << css << "\npage: " << page;
  }
}

// The "html" strings of the capture test pages (a JSON array of objects).
std::vector<std::string> test_pages() {
  std::ifstream in(ZEMBLO_TEST_PAGES, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string json = buffer.str();
  std::vector<std::string> pages;
  // The search is textual and depends on this exact spacing. The same words inside a JSON string
  // would have a backslash before the second quote, so they do not match.
  const std::string key = "\"html\": \"";
  // After a page is read, `at` rests on its closing quote, and the next search goes on from there.
  // A file that cannot be opened gives an empty list.
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string page;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
      if (json[at] != '\\') {
        page += json[at];
        continue;
      }
      const char c = json[++at];
      if (c == 'n') page += '\n';
      else if (c == 't') page += '\t';
      else if (c == 'r') page += '\r';
      else if (c == 'u') {
        // `at` is on the "u" here, so the digits are at +1 to +4. Adding 4 leaves it on the last
        // digit, and the loop's own ++at moves past it.
        const unsigned u = std::stoul(json.substr(at + 1, 4), nullptr, 16);
        at += 4;
        if (u < 0x80) page += static_cast<char>(u);
        else if (u < 0x800) page += {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
        else page += {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
                      static_cast<char>(0x80 | (u & 0x3F))};
      } else page += c;  // \" \\ \/
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

const std::vector<std::string> SITE_SELECTORS = {
    ".title-article", "article", ".title", ".post-content", "#cb_post_title_url > span",
    ".postBody", "h1", "div > span", "#cnblogs_post_body", ".header > .title > span"};

TEST(SelectionMatchesXpath, OnTheCapturePages) {
  const std::vector<std::string> pages = test_pages();
  // Without this minimum, an unreadable file or a changed key spelling would leave no pages, and
  // the test would pass without comparing anything.
  ASSERT_GE(pages.size(), 10u) << "pages read from " << ZEMBLO_TEST_PAGES;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    expect_same_selection(pages[i], SITE_SELECTORS, "test page " + std::to_string(i));
  }
}

// Random nested pages: class lists with every kind of blank around and
// between the words (only space, tab, LF and CR separate them), ids,
// matches inside matches, elements whose only text sits in a child,
// upper-case attribute names, repeated attributes, script content.
std::string random_page(std::mt19937& random) {
  const auto pick = [&](const auto& table) {
    return table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(random)];
  };
  // Draws 0 to 99, so chance(35) holds for the 35 values 0 to 34.
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  static const char* const TAGS[] = {"div", "p", "span", "h1", "a", "b", "section", "script"};
  static const char* const WORDS[] = {"t", "title", "x", "t-x", "T", "title-article", "tt"};
  static const char* const BLANKS[] = {" ", "  ", "\t", "\n", "\r", "\r\n", "\f", "\v",
                                       "\xC2\xA0", " \t "};
  // The id "a b" must not be found by "#a", since ids are compared whole and not word by word.
  static const char* const IDS[] = {"a", "b", "cb", "A", "a b"};
  static const char* const TEXTS[] = {"text", " ", "中文", "a &amp; b", "\n"};
  std::string page = "<html><body>";
  // Tags still to be closed, innermost last, so end tags come out in nesting order.
  std::vector<std::string> open;
  // Each round adds one thing: an end tag, a text or a start tag.
  for (int n = 0; n < 40; ++n) {
    if (!open.empty() && chance(35)) {
      page += "</" + open.back() + ">";
      open.pop_back();
      continue;
    }
    if (chance(25)) {
      page += pick(TEXTS);
      continue;
    }
    const std::string tag = pick(TAGS);
    page += "<" + tag;
    if (chance(60)) {
      page += chance(10) ? " CLASS=\"" : " class=\"";
      if (chance(30)) page += pick(BLANKS);
      for (int w = std::uniform_int_distribution<int>(0, 3)(random); w > 0; --w) {
        page += pick(WORDS);
        // Words are always separated, while the last one (w == 1) gets a trailing blank in 30% of
        // cases. Zero words leave the attribute empty or with blanks only.
        page += w > 1 || chance(30) ? pick(BLANKS) : "";
      }
      page += "\"";
      if (chance(10)) page += " class=\"t\"";
    }
    if (chance(30)) page += std::string(chance(10) ? " Id='" : " id='") + pick(IDS) + "'";
    page += ">";
    if (tag == "script") {
      // A script is closed at once and never goes on the stack. The "<b>" in its content is script
      // text, so the "b" selector must not find an element there.
      page += chance(50) ? "var t = '<b>';</script>" : "</script>";
    } else {
      open.push_back(tag);
    }
  }
  // Elements still open get no end tag of their own, which leaves closing them to the parser.
  return page + "</body></html>";
}

TEST(SelectionMatchesXpath, OnGeneratedPages) {
  const std::vector<std::string> selectors = {
      ".t",        ".title",      "div.t",          "#a",          "p#b.t",
      "#a > span", "div > .t > b", "span.t.x",      "h1",          "div>p",
      ".t-x",      "a#cb > span", "script",         ".T",          ".t.t",
      "#A",        "section > .t", ".title-article", "section > p", "b"};
  // The fixed seed repeats the same pages on each run with a given standard library. The generator
  // is passed by reference, so each page continues the sequence.
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    expect_same_selection(random_page(random), selectors, "generated page " + std::to_string(i));
    if (HasFailure()) break;  // one page is enough to see the fault
  }
}

// ---- Large pages -------------------------------------------------------------

TEST(LargePages, KeepsATextNodeOverTenMillionBytesWhole) {
  // One byte more than ten million, libxml2's default limit for a single text node. The text
  // appears twice, once to be read and once to be serialised.
  const std::string text(10'000'001, 'a');
  adapters::HtmlDocument doc =
      adapters::parse_html("<h1 class=\"t\">" + text + "</h1><article><p>" + text +
                           "</p></article>");
  EXPECT_EQ(adapters::first_text(doc, ".t"), text);
  EXPECT_EQ(adapters::first_html(doc, "article"), "<article><p>" + text + "</p></article>");
}

// 300,000 elements with the only matches at the very end, and the body
// nested 20,000 deep: the walk is not bounded by a node-set or the stack.
TEST(LargePages, SelectsPastManyAndDeepElements) {
  std::string page = "<html><body>";
  for (int i = 0; i < 300'000; ++i) page += "<i>x</i>";
  // Lower-case tags without attributes serialise to themselves, so this string serves as both
  // input and expected output.
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "<div>";
  deep += "deep";
  for (int i = 0; i < 20'000; ++i) deep += "</div>";
  page += "<h1 class=\"t\">end</h1><article>" + deep + "</article></body></html>";
  adapters::HtmlDocument doc = adapters::parse_html(page);
  EXPECT_EQ(adapters::first_text(doc, ".t"), "end");
  EXPECT_EQ(adapters::first_html(doc, "article"), "<article>" + deep + "</article>");
}

// libxml2 hands back the pointer given at registration, here the test's counter.
void count_message(void* count, xmlErrorPtr) { ++*static_cast<int*>(count); }

// libxml2's messages go to the adapter's own handler while it works, and
// the caller's handler is back in place afterwards.
TEST(LibxmlMessages, StayOffTheCallersHandler) {
  int count = 0;
  // Set before the adapter is called, so a message that reaches this handler during parsing or
  // selection is counted.
  xmlSetStructuredErrorFunc(&count, count_message);
  const std::string broken = "<p><b>x</p></i>&bogus; <<>><div class=\"postBody\"><td>y</div>";
  adapters::HtmlDocument doc = adapters::parse_html(broken);
  EXPECT_TRUE(adapters::first_html(doc, ".postBody").has_value());
  EXPECT_EQ(count, 0);
  // The same markup goes straight to libxml2. A count above zero shows that the page does raise
  // messages, without which the zero above would prove nothing, and that this handler is installed
  // again.
  xmlFreeDoc(htmlReadMemory(broken.data(), static_cast<int>(broken.size()), nullptr,
                            "UTF-8", HTML_PARSE_RECOVER | HTML_PARSE_NOERROR));
  EXPECT_GT(count, 0);
  // `count` is a local variable, so a handler left registered would write to a dead stack slot in
  // later tests.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
