#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "adapters.h"

namespace {

const std::string CLASS_TITLE =
    "[contains(@class, 'title') and "
    "contains(concat(' ', normalize-space(@class), ' '), ' title ')]";
const std::string ALL = "/descendant::";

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
    EXPECT_EQ(adapters::css_to_xpath(c.css), c.xpath) << "css: " << c.css;
  }
}

TEST(CssToXpath, RejectsOtherForms) {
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
    std::optional<std::string> text;
  };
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
    ASSERT_NE(doc, nullptr) << c.name;
    EXPECT_EQ(adapters::first_text(doc, c.css), c.text) << c.name;
  }
}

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
    adapters::HtmlDocument doc = adapters::parse_html(c.page);
    EXPECT_EQ(adapters::first_html(doc, c.css), c.html) << c.name;
  }
}

}  // namespace
