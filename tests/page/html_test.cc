/*
 * Checks how elements and text are selected from parsed pages and how elements are written back as
 * HTML, mostly by holding the results against libxml2's on the same tree. A selector runs once as
 * a tree walk and once as the XPath from `css_to_xpath`; an element is written once by
 * `append_html` and once by `libxml_html`. Pages come from fixed cases, the capture pages, seeded
 * generators and installed documentation. Order matters where the tests change shared state: walk
 * results are gathered before the tree's form feeds are overwritten, and libxml2's message
 * handlers are reset after use.
 */
#include <cstdio>
#include <filesystem>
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
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include "whole_page.h"
#include "css_xpath.h"
#include "page/html.h"
#include "page/html_select.h"
#include "page/html_serialise.h"
#include "html_pages.h"
#include "libxml_reference.h"
#include "zemblo/sites.h"

namespace {

// The second condition decides: the list is trimmed, its blanks are squeezed and it is wrapped in
// blanks, so "a  title" becomes " a title " and holds " title ". The class "subtitle" passes the
// first condition but not the second.
const std::string CLASS_TITLE =
    "[contains(@class, 'title') and "
    "contains(concat(' ', normalize-space(@class), ' '), ' title ')]";
// An absolute path that reaches elements at any depth. The expected strings are compared letter by
// letter, so an equivalent XPath such as `//article` would fail too.
const std::string ALL = "/descendant::";

// Compares the XPath text, not what it selects; the selection tests below rely on this translation
// as their reference. Type names are lower-cased, as the HTML parser does with elements, while
// classes and ids keep their case. A compound without a type becomes `*`.
TEST(CssToXpath, TranslatesTheSupportedForms) {
  struct Case {
    const char* css;
    std::string xpath;
  };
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
    EXPECT_EQ(fixtures::css_to_xpath(c.css), c.xpath) << "css: " << c.css;
  }
}

TEST(CssToXpath, RejectsOtherForms) {
  // Each of these must throw rather than turn into an XPath that selects something else. `::text`
  // may stand only once and at the very end, `>` needs a compound on both sides, and `.` and `#`
  // need a name. The quote in `.a'b` would end the XPath string literal it is put into.
  const char* const CASES[] = {
      "",        "div p",  "div + p", "div ~ p", "div, p", "*",
      "[href]",  "a:hover", "p::before", "a::text::text", "div >",
      "> div",   ".",      "#",       ".a'b",    "p::text > b",
  };
  for (const char* css : CASES) {
    EXPECT_THROW(fixtures::css_to_xpath(css), std::invalid_argument)
        << "css: \"" << css << "\"";
  }
}

// The text wanted is a direct child of a matching element. A match without one is passed over, not
// taken as the answer: of `<h1 class="t"><b>bold</b></h1><h1 class="t">second</h1>` the first h1
// has text only inside `b`, so the result is "second".
TEST(FirstText, FindsTheFirstOwnTextNode) {
  struct Case {
    const char* name;
    const char* page;
    const char* css;
    // `nullopt` means that no matching element has text of its own, which differs from an empty
    // string.
    std::optional<std::string> text;
  };
  const Case CASES[] = {
      {"one of several class words",
       "<h1 class=\"a  title-article\tb\">T</h1>", ".title-article", "T"},
      {"form feed, tab, line feed and carriage return separate class words",
       "<h1 class=\"a\ftitle-article\">T</h1>", ".title-article", "T"},
      {"the other separators",
       "<h1 class=\"a\ttitle-article\rb\nc\">T</h1>", ".title-article", "T"},
      {"a vertical tab or a no-break space is part of a word",
       "<h1 class=\"a\vtitle-article\">x</h1><h1 class=\"a\u00a0title-article\">y</h1>",
       ".title-article", std::nullopt},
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
    page::HtmlDocument doc = fixtures::parse_html(c.page);
    // Stops the test at a null document, which the next call would use. The empty page has to give
    // a document as well.
    ASSERT_NE(doc, nullptr) << c.name;
    EXPECT_EQ(fixtures::first_text(doc, c.css), c.text) << c.name;
  }
}

// Unlike the text search, this takes the first matching element whatever it holds, so an outer
// match wins over one nested in it. The output is the repaired tree, not the source:
// `<p>one<p>two` comes back with both end tags, and `&nbsp;` as the character itself, while `<`
// stays escaped.
TEST(FirstHtml, SerialisesTheFirstElementUnformatted) {
  struct Case {
    const char* name;
    const char* page;
    const char* css;
    std::optional<std::string> html;
  };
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
    page::HtmlDocument doc = fixtures::parse_html(c.page);
    EXPECT_EQ(fixtures::first_html(doc, c.css), c.html) << c.name;
  }
}

// ---- The tree walk against the XPath form of each selector ------------------

// The node libxml2's XPath engine picks first for `css`, or null.
xmlNodePtr xpath_first(const page::HtmlDocument& doc, const std::string& css) {
  const std::string xpath = fixtures::css_to_xpath(css);
  // Declared before the result, so the result is freed first. Freeing both leaves the returned
  // node valid, because a node set only points into the tree that `doc` owns.
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
      xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()),
                             context.get()),
      xmlXPathFreeObject);
  // The result is null when the evaluation fails, and an empty selection may come with no node set
  // at all, so both are tested before the count.
  if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0) return nullptr;
  return found->nodesetval->nodeTab[0];
}

std::optional<std::string> xpath_text(const page::HtmlDocument& doc,
                                      const std::string& css) {
  // With `::text` added the XPath ends in `/text()`, so the node found is the text itself and its
  // `content` can be read directly.
  xmlNodePtr node = xpath_first(doc, css + "::text");
  if (node == nullptr || node->content == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(node->content));
}

std::optional<std::string> xpath_html(const page::HtmlDocument& doc,
                                      const std::string& css) {
  xmlNodePtr node = xpath_first(doc, css);
  if (node == nullptr) return std::nullopt;
  return libxml_html(doc.get(), node);
}

// XPath 1.0 cannot name a form feed, which separates class words: the
// XPath form is evaluated where each form feed of a class list is a
// blank, and must pick the very nodes the walk picked before.
void form_feeds_to_blanks(xmlDocPtr doc) {
  // A document begins with the same fields as a node, so it can be compared with the `parent`
  // reached on the way up. That marks the end of the walk, which uses no recursion and so works at
  // any depth.
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  for (xmlNodePtr node = doc->children; node != nullptr;) {
    // Read for elements only: other nodes, such as the document type, may have another layout or
    // no attributes.
    for (xmlAttrPtr a = node->type == XML_ELEMENT_NODE ? node->properties : nullptr; a;
         a = a->next) {
      if (!xmlStrEqual(a->name, BAD_CAST "class")) continue;
      for (xmlNodePtr value = a->children; value != nullptr; value = value->next) {
        for (xmlChar* c = value->content; c != nullptr && *c != '\0'; ++c) {
          // Changed in place, one byte for one byte, so no node moves or is reallocated. The form
          // feed is an ASCII byte and cannot occur inside a longer UTF-8 sequence.
          if (*c == '\f') *c = ' ';
        }
      }
    }
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    // Without a next sibling, climbs until an ancestor has one; reaching the document means that
    // the whole tree has been visited.
    while (node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == top) return;
    }
    node = node->next;
  }
}

void expect_same_selection(const std::string& page, const std::vector<std::string>& selectors,
                           const std::string& where) {
  page::HtmlDocument doc = fixtures::parse_html(page);
  std::vector<std::optional<std::string>> texts;
  std::vector<xmlNodePtr> elements;
  // The walk has to see the original form feeds, so its results are collected for all selectors
  // before the tree is changed. The element pointers stay good afterwards, since only bytes inside
  // class values are overwritten.
  for (const std::string& css : selectors) {
    texts.push_back(fixtures::first_text(doc, css));
    elements.push_back(page::first_element(doc, css));
  }
  form_feeds_to_blanks(doc.get());
  for (std::size_t i = 0; i < selectors.size(); ++i) {
    const std::string& css = selectors[i];
    EXPECT_EQ(texts[i], xpath_text(doc, css))
        << where << ", title of " << css << "\npage: " << page;
    // Compares addresses: it must be the very same node, not just one with equal markup.
    EXPECT_EQ(elements[i], xpath_first(doc, css))
        << where << ", body of " << css << "\npage: " << page;
    // Both sides run after the change and so write the same altered class values; HTML taken
    // before it could differ in the form feeds alone.
    EXPECT_EQ(fixtures::first_html(doc, css), xpath_html(doc, css))
        << where << ", body of " << css << "\npage: " << page;
  }
}

// The site table's selectors, and others that hit the capture pages.
std::vector<std::string> site_selectors() {
  std::vector<std::string> selectors = {"h1", "div > span", "#cnblogs_post_body",
                                        ".header > .title > span"};
  // Each rule adds two selectors. They also go through `css_to_xpath`, which throws on forms it
  // does not know, so a new rule has to keep to the supported ones. It must not end in `::text`
  // either, as `xpath_text` adds that itself.
  for (const zemblo::SiteRule& site : zemblo::SITE_RULES) {
    selectors.emplace_back(site.ccs_head);
    selectors.emplace_back(site.css_text);
  }
  return selectors;
}

// Built during static initialisation, before any test runs, so `SITE_RULES` has to be usable by
// then.
const std::vector<std::string> SITE_SELECTORS = site_selectors();

TEST(SelectionMatchesXpath, OnTheCapturePages) {
  const std::vector<std::string> pages = test_pages();
  // Without this an unreadable file would give no pages, the loop would not run and the test would
  // pass having compared nothing.
  ASSERT_GE(pages.size(), 10u) << "pages read from " << ZEMBLO_TEST_PAGES;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    expect_same_selection(pages[i], SITE_SELECTORS, "test page " + std::to_string(i));
  }
}

TEST(SelectionMatchesXpath, OnGeneratedPages) {
  const std::vector<std::string> selectors = {
      ".t",        ".title",      "div.t",          "#a",          "p#b.t",
      "#a > span", "div > .t > b", "span.t.x",      "h1",          "div>p",
      ".t-x",      "a#cb > span", "script",         ".T",          ".t.t",
      "#A",        "section > .t", ".title-article", "section > p", "b"};
  // The fixed seed repeats the same run. One generator serves the whole loop, so page 57 depends
  // on the 57 pages made before it and cannot be made alone from the seed.
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    expect_same_selection(random_page(random), selectors, "generated page " + std::to_string(i));
    if (HasFailure()) break;  // one page is enough to see the fault
  }
}

// ---- The serialiser against libxml2's ------------------------------------------

// Where two serialisations of one element first differ, with some context.
std::string first_difference(const std::string& ours, const std::string& theirs) {
  std::size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  // Shows up to 40 bytes before the difference: at byte 100 the excerpt starts at 60 and covers 60
  // to 159. `from` never exceeds `at`, which is within both strings, so `substr` cannot throw even
  // when one string is the beginning of the other.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + "\nours:    " + ours.substr(from, 100) +
         "\nlibxml2: " + theirs.substr(from, 100);
}

// Every element of `doc` (or only its root element, for `root_only`)
// written by append_html and by libxml2. Each must also be written
// without handing a node to libxml2: the tree is the parser's. Stops at
// the first difference.
void expect_same_html(xmlDocPtr doc, const std::string& where, bool root_only = false) {
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  for (xmlNodePtr node = doc->children; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE) {
      std::string ours;
      // `append_html` adds to the string it is given, hence a fresh one for each element. Its
      // result counts the nodes it left to libxml2.
      const std::size_t by_libxml = page::append_html(doc, node, ours);
      const std::string theirs = libxml_html(doc, node);
      ASSERT_EQ(by_libxml, 0u) << where << ", <" << node->name << ">";
      // Compared as a plain condition so that a failure prints the short excerpt and not two whole
      // pages. A failed ASSERT leaves only this function, so callers in a loop have to ask
      // `HasFailure` themselves.
      ASSERT_TRUE(ours == theirs) << where << ", <" << node->name << "> "
                                  << first_difference(ours, theirs);
      // Comments or a document type before the root are passed over; the return comes after the
      // first element.
      if (root_only) return;
    }
    // Entering each element writes the inner ones again once per ancestor, so the cost grows with
    // the nesting depth; `root_only` avoids that.
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == top) return;
    }
    node = node->next;
  }
}

void expect_same_html(const std::string& page, const std::string& where) {
  page::HtmlDocument doc = fixtures::parse_html(page);
  expect_same_html(doc.get(), where + "\npage: " + page);
}

TEST(SerialiserMatchesLibxml, OnChosenMarkup) {
  struct Case {
    const char* name;
    const char* page;
  };
  // No expected output is listed: whatever libxml2 writes for the same tree is the reference. Each
  // element of a page is compared, not just the outermost, so one case also covers its inner
  // elements on their own.
  const Case CASES[] = {
      {"void elements with and without a closing slash",
       "<p>a<br>b<br/>c<hr><img src=x.png><input type=text disabled><wbr><embed>"
       "<area><base><basefont><col><frame><isindex><link><meta><param></p>"},
      {"empty elements: li loses its end tag, others keep it",
       "<ul><li></li><li>x</li></ul><p></p><div></div><span></span><td></td>"},
      {"boolean attributes in any case, with and without value",
       "<form><input CHECKED><input checked=checked><select MULTIPLE>"
       "<option selected=\"no\">x</option></select><td noWrap=yes>c</td></form>"},
      {"quotes in values",
       "<p title='say \"hi\"' alt=\"it's\" data-x='both \" and &apos;' "
       "data-y=\"&quot;&#39;\">x</p>"},
      {"escaping of values",
       "<p title=\"a & b < c > d &amp; &lt;\" alt=\"&{script}; &{open\" "
       "data-a=\"<!-- ssi --> <!-->x\" data-b=\"<!--open\">x</p>"},
      {"URI attributes", "<a href=\"  /a b/文件.html?q=1&amp;r=%41#f\" name=\"a b\">x</a>"
       "<img src=\"\t\nhttp://x/é  y\"><form action=\"/p?x=<y>&{z}\"></form>"
       "<p name=\"not an a b\" HREF=\"x y\">x</p><a href=\"\">e</a><a href>n</a>"},
      {"text escaping and non-ASCII",
       "<p>a &lt; b &gt; c &amp; d &quot; &apos; &nbsp;&copy;&eacute;&#x20AC;&#8364; "
       "中文 😀 \r\n\t x < y > z & w &bogus; &amp</p>"},
      {"control characters dropped from text and values",
       "<p title=\"a\x01\x0b\x1f\x7f b\">c\x02\x0c\x1e\x7f d</p>"},
      {"script and style raw, in any case",
       "<div><script>if (a < b && c > d) { x = '</div>'; }</script>"
       "<STYLE>p > a { content: \"&amp;\" }</STYLE>"
       "<script type=\"text/template\"><p class='x'>&amp;</p></script></div>"},
      {"textarea and title escaped",
       "<div><textarea><b>&amp; <</textarea><title>t &amp; <b></title></div>"},
      {"comments, CDATA, processing instructions",
       "<div><!-- c <b> & --><!----><!-- a -- b --><![CDATA[ x < y ]]>"
       "<?php echo 1; ?><?pi?><!DOCTYPE html></div>"},
      {"unknown and upper-case elements",
       "<DIV CLASS=x><mjx-container jax=\"CHTML\"><svg viewBox=\"0 0 1 1\">"
       "<path d=\"M0 0\"></path></svg></mjx-container><x-foo/><Custom_Tag></Custom_Tag>"
       "</DIV>"},
      {"html, head and body", "<html lang=zh><head><title>t</title></head>"
       "<body class=b><p>x</p></body></html>"},
      {"empty body and html", "<html></html>"},
  };
  for (const Case& c : CASES) expect_same_html(c.page, c.name);
}

void ignore_message(void*, const char*, ...) {}

// The one difference kept: where the escaped form of a URI value outgrows
// libxml2's MAX_URI_LENGTH (1 MiB), libxml2 writes the value unescaped;
// the serialiser escapes it all the same.
TEST(SerialiserMatchesLibxml, SaveThatLongUrisAreEscapedAsShortOnes) {
  // Each round adds 3 bytes to the value and 5 to its escaped form, so both end up beyond the
  // limit of 1,048,576 bytes.
  std::string value, escaped;  // 1.2 MB, 2 MB escaped
  for (int i = 0; i < 400000; ++i) {
    value += "x y";
    escaped += "x%20y";
  }
  page::HtmlDocument doc = fixtures::parse_html("<a href=\"" + value + "\">t</a>");
  const xmlNodePtr a = page::first_element(doc, "a");
  ASSERT_NE(a, nullptr);
  std::string ours;
  EXPECT_EQ(page::append_html(doc.get(), a, ours), 0u);
  // Only the first 80 bytes are printed on failure, as the strings are megabytes long.
  EXPECT_TRUE(ours == "<a href=\"" + escaped + "\">t</a>") << ours.substr(0, 80);
  // The generic handler is global to libxml2, so it is replaced just around this one call; passing
  // null afterwards brings back the default.
  xmlSetGenericErrorFunc(nullptr, ignore_message);  // its complaint
  const std::string theirs = libxml_html(doc.get(), a);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  EXPECT_TRUE(theirs == "<a href=\"" + value + "\">t</a>")
      << "libxml2 now escapes long values too: the difference is gone";
}

TEST(SerialiserMatchesLibxml, OnTheCapturePages) {
  const std::vector<std::string> pages = test_pages();
  ASSERT_GE(pages.size(), 10u) << "pages read from " << ZEMBLO_TEST_PAGES;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    expect_same_html(pages[i], "test page " + std::to_string(i));
  }
}

// Each page is compared element by element. `HasFailure` covers the whole test, so the loop ends
// after the first page with a difference.
TEST(SerialiserMatchesLibxml, OnGeneratedPages) {
  std::mt19937 random(20240612);
  for (int i = 0; i < 1500; ++i) {
    expect_same_html(random_markup(random), "generated page " + std::to_string(i));
    if (HasFailure()) break;  // one page is enough to see the fault
  }
}

// The HTML documentation the benchmark reads, where installed: each page
// whole, and every element of the Debian reference's pages.
TEST(SerialiserMatchesLibxml, OnTheDebianDocumentation) {
  struct Folder {
    const char* path;
    bool every_element;
  };
  const Folder FOLDERS[] = {{"/usr/share/doc/python3-doc/html", false},
                            {"/usr/share/debian-reference", true}};
  int pages = 0;
  for (const Folder& folder : FOLDERS) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder.path, std::filesystem::directory_options::follow_directory_symlink, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file() || it->path().extension() != ".html") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      page::HtmlDocument doc = fixtures::parse_html(text.str());
      // The flag is inverted, since the parameter asks for the root alone. Writing the root still
      // covers the whole page, but does not try its inner elements as starting points.
      expect_same_html(doc.get(), it->path().string(), !folder.every_element);
      ++pages;
      // The failed ASSERT has left only `expect_same_html`. `for_each_documentation_page` gives
      // its callback no way to stop, whereas this loop can return at the first failing page.
      if (HasFailure()) return;
    }
  }
  // Reported as skipped, so that a machine without the documentation does not look like one where
  // the pages were compared.
  if (pages == 0) GTEST_SKIP() << "no HTML documentation installed";
}

// Trees the parser does not make, built by hand: what append_html does
// not write itself it leaves to libxml2, with the same result.
TEST(SerialiserMatchesLibxml, LeavesOtherFormsToLibxml) {
  const auto text = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  struct Case {
    const char* name;
    // A plain function pointer, which takes only lambdas without captures; that is why the
    // builders cast with BAD_CAST and cannot use `text`.
    void (*build)(xmlDocPtr, xmlNodePtr);
    // Whether at least one node must be handed to libxml2; the exact count is not compared.
    bool by_libxml;
  };
  const Case CASES[] = {
      {"namespaced element and attribute",
       [](xmlDocPtr, xmlNodePtr root) {
         // The declaration belongs to `root` and is freed with it, so the child and its attribute
         // may both point to it.
         xmlNsPtr ns = xmlNewNs(root, BAD_CAST "urn:x", BAD_CAST "x");
         xmlNodePtr child = xmlNewChild(root, ns, BAD_CAST "item", BAD_CAST "a<b");
         xmlNewNsProp(child, ns, BAD_CAST "href", BAD_CAST "a b");
       },
       true},
      {"entity reference",
       [](xmlDocPtr doc, xmlNodePtr root) {
         xmlAddChild(root, xmlNewReference(doc, BAD_CAST "&amp;"));
       },
       true},
      {"attribute value of two nodes",
       [](xmlDocPtr doc, xmlNodePtr root) {
         xmlAttrPtr a = xmlNewProp(root, BAD_CAST "title", BAD_CAST "a&");
         // An attribute keeps its value as a list of child nodes. This makes it a text node
         // followed by an entity reference, so reading just the first child would lose the end of
         // the value.
         xmlAddChild(reinterpret_cast<xmlNodePtr>(a), xmlNewReference(doc, BAD_CAST "lt"));
       },
       true},
      {"text not to be escaped",
       [](xmlDocPtr doc, xmlNodePtr root) {
         xmlNodePtr t = xmlNewDocText(doc, BAD_CAST "<raw>&amp;");
         // libxml2 marks raw text by this name, compared as a pointer, so an equal string
         // elsewhere would not do. The name replaced is a static string too, so nothing leaks.
         t->name = xmlStringTextNoenc;
         xmlAddChild(root, t);
       },
       false},
      {"text nodes of script and style (the parser makes CDATA there)",
       [](xmlDocPtr, xmlNodePtr root) {
         xmlNewChild(root, nullptr, BAD_CAST "script", BAD_CAST "a<b && c>d");
         xmlNewChild(root, nullptr, BAD_CAST "STYLE", BAD_CAST "p>a{}");
         // The counterpart to the two above: a name that merely begins with `script` must still
         // have its text escaped.
         xmlNewChild(root, nullptr, BAD_CAST "scripts", BAD_CAST "a<b");
       },
       false},
      {"void element with children, nodes without content",
       [](xmlDocPtr doc, xmlNodePtr root) {
         xmlNodePtr br = xmlNewChild(root, nullptr, BAD_CAST "br", BAD_CAST "lost");
         // Gives an attribute without any value node; the text, comment and processing instruction
         // below likewise have null content, which the serialiser must not read.
         xmlNewProp(br, BAD_CAST "class", nullptr);
         xmlAddChild(root, xmlNewDocText(doc, nullptr));
         xmlAddChild(root, xmlNewDocComment(doc, nullptr));
         xmlAddChild(root, xmlNewDocPI(doc, BAD_CAST "pi", nullptr));
         xmlAddChild(root, xmlNewCDataBlock(doc, BAD_CAST "<&>", 3));
         xmlNewChild(root, nullptr, BAD_CAST "body", nullptr);
         xmlNewChild(root, nullptr, BAD_CAST "li", nullptr);
       },
       false},
  };
  for (const Case& c : CASES) {
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(htmlNewDocNoDtD(nullptr, nullptr),
                                                     xmlFreeDoc);
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, text("div"), nullptr);
    // From here the document owns the root, and freeing the document frees all that the builder
    // hangs below it.
    xmlDocSetRootElement(doc.get(), root);
    c.build(doc.get(), root);
    std::string ours;
    const std::size_t by_libxml = page::append_html(doc.get(), root, ours);
    EXPECT_EQ(ours, libxml_html(doc.get(), root)) << c.name;
    EXPECT_EQ(by_libxml > 0, c.by_libxml) << c.name;
  }
  // An XML document escapes differently: all of it goes to libxml2.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> xml(xmlNewDoc(text("1.0")), xmlFreeDoc);
  xmlNodePtr root = xmlNewDocNode(xml.get(), nullptr, text("p"), text("é<"));
  xmlDocSetRootElement(xml.get(), root);
  std::string ours;
  // The count is 1 because the element goes over as a whole, together with its text.
  EXPECT_EQ(page::append_html(xml.get(), root, ours), 1u);
  EXPECT_EQ(ours, libxml_html(xml.get(), root));
}

// ---- Large pages -------------------------------------------------------------

TEST(LargePages, KeepsATextNodeOverTenMillionBytesWhole) {
  // One byte more than ten million, libxml2's usual limit for a text node. The text stands in the
  // page twice, to try both the text search and the serialiser.
  const std::string text(10'000'001, 'a');
  page::HtmlDocument doc =
      fixtures::parse_html("<h1 class=\"t\">" + text + "</h1><article><p>" + text +
                           "</p></article>");
  EXPECT_EQ(fixtures::first_text(doc, ".t"), text);
  EXPECT_EQ(fixtures::first_html(doc, "article"), "<article><p>" + text + "</p></article>");
}

// 300,000 elements with the only matches at the very end, and the body
// nested 20,000 deep: the walk is not bounded by a node-set or the stack.
TEST(LargePages, SelectsPastManyAndDeepElements) {
  std::string page = "<html><body>";
  for (int i = 0; i < 300'000; ++i) page += "<i>x</i>";
  // All the start tags, the text, then all the end tags: this is already in the form the
  // serialiser writes, so the same string serves as input and as expected output.
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "<div>";
  deep += "deep";
  for (int i = 0; i < 20'000; ++i) deep += "</div>";
  page += "<h1 class=\"t\">end</h1><article>" + deep + "</article></body></html>";
  page::HtmlDocument doc = fixtures::parse_html(page);
  EXPECT_EQ(fixtures::first_text(doc, ".t"), "end");
  EXPECT_EQ(fixtures::first_html(doc, "article"), "<article>" + deep + "</article>");
}

// `count` is the pointer registered together with the handler.
void count_message(void* count, xmlErrorPtr) { ++*static_cast<int*>(count); }

// libxml2's messages go to the adapter's own handler while it works, and
// the caller's handler is back in place afterwards.
TEST(LibxmlMessages, StayOffTheCallersHandler) {
  int count = 0;
  // The handler holds the address of a local variable, so it has to be removed before the function
  // ends. The checks in between are EXPECT, not ASSERT, which would return early and leave it in
  // place.
  xmlSetStructuredErrorFunc(&count, count_message);
  const std::string broken = "<p><b>x</p></i>&bogus; <<>><div class=\"postBody\"><td>y</div>";
  page::HtmlDocument doc = fixtures::parse_html(broken);
  EXPECT_TRUE(fixtures::first_html(doc, ".postBody").has_value());
  // Covers both parsing and serialising: neither may have reached this handler.
  EXPECT_EQ(count, 0);
  // The control for the zero above: parsed directly, the same bytes do raise messages, and they
  // arrive here. This shows that the markup is broken enough and that the handler is installed
  // again. The document is not needed and is freed at once.
  xmlFreeDoc(htmlReadMemory(broken.data(), static_cast<int>(broken.size()), nullptr,
                            "UTF-8", HTML_PARSE_RECOVER | HTML_PARSE_NOERROR));
  EXPECT_GT(count, 0);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
