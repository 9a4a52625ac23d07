#include "zemblo/article.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors/failure.h"
#include "page/page_stream.h"
#include "quenlo/quenlo.h"

namespace zemblo {
namespace {

// ---- Title filter -----------------------------------------------------------

TEST(FilterTitle, KeepsIdeographsLettersDigitsAndCaret) {
  struct Case {
    std::string_view title;
    std::string_view expected;
  };
  const Case CASES[] = {
      {"Hello, World! 第1篇：入门 (上)", "HelloWorld第1篇入门上"},
      {"x^2 的解法", "x^2的解法"},
      {"^^a^", "^^a^"},
      {"\n  标题\t\r\n", "标题"},
      // Only filtered characters: nothing is left.
      {"ひらがなカタカナ", ""},
      {"한국어", ""},
      {" \u3000,.!?；：", ""},
      {"-_./\\:*?\"<>|", ""},
      // Full-width letters and digits, accented letters.
      {"ＡＢＣ１２３", ""},
      {"café naïve Ångström", "cafnavengstrm"},
      // Exactly U+4E00..U+9FA5: not U+9FA6, not extension A or B, not the
      // compatibility ideographs.
      {"一龥", "一龥"},
      {"\u9FA6\u3400\U00020000\uF900", ""},  // 龦 㐀 𠀀 豈
      // Bytes that are not UTF-8 go, the rest stays.
      {"a\xff" "b\xe4\xb8", "ab"},
      {"\xe4\xb8\x80\xc0\xaf", "一"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(filter_title(c.title), c.expected) << "title: " << c.title;
  }
}

// ---- Pre-clean --------------------------------------------------------------

TEST(PreClean, RemovesOnlyEmptyLinksAndExactBr) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
  const Case CASES[] = {
      // The anchors the sites put into headings.
      {"<h2><a name=\"t0\"></a><a id=\"x\"></a>标题</h2>", "<h2>标题</h2>"},
      {"<a>\n</a>x", "x"},
      {"<a\thref=\"u\"\n>\u00a0\u3000 \r\n</a>x", "x"},
      {"<a\u00a0name=\"t\"></a>x", "x"},
      {"<a name=\"t\"></a><br>", ""},
      // The attributes may hold "<": they run to the first ">".
      {"<a <a ></a>", ""},
      // The first candidate fails, a later one on the same ">" run works.
      {"<a x=1><a></a>", "<a x=1>"},
      // Links with text stay.
      {"<p>see <a href=\"u\">docs</a>.</p>", "<p>see <a href=\"u\">docs</a>.</p>"},
      {"<a href=\"u\"> <b></b> </a>", "<a href=\"u\"> <b></b> </a>"},
      {"<a>\u200b</a>", "<a>\u200b</a>"},  // zero width space is no blank
      // Tags that merely begin with "<a" stay.
      {"<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>",
       "<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>"},
      {"<abbr title=\"x\"></a>", "<abbr title=\"x\"></a>"},
      {"<area></a>", "<area></a>"},
      // Case-sensitive; "</a >" is no end tag of the pattern.
      {"<A name=\"t\"></a><a name=\"t\"></A>", "<A name=\"t\"></a><a name=\"t\"></A>"},
      {"<a name=\"t\"></a >", "<a name=\"t\"></a >"},
      {"<a name=\"t\"", "<a name=\"t\""},
      // "<br>" exactly; other spellings stay.
      {"x<br>y<br/>z<BR>w<br >v<br />", "xy<br/>z<BR>w<br >v<br />"},
      {"<br><br><br>", ""},
      {"", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(pre_clean(c.body), c.expected) << "body: " << c.body;
  }
}

TEST(PreClean, FeedsTheConverterLinksAsMarkdown) {
  struct Case {
    std::string_view body;
    std::string_view markdown;
  };
  const Case CASES[] = {
      {"<p>see <a href=\"u\">docs</a>.</p>", "\nsee [docs](u).\n"},
      {"<h2><a name=\"t0\"></a>T</h2>", "\n## T\n"},
      {"<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>", "\na\n"},
      {"<h3><a id=\"a1\"> </a>  标题<a name=\"x\"></a></h3><p>x<br>y</p>",
       "\n### " "  标题\n\nxy\n"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(quenlo::convert(pre_clean(c.body)), c.markdown) << "body: " << c.body;
  }
}

// ---- Text a reader sees in the Markdown -------------------------------------

TEST(ReaderCount, CountsOnlyTheTextAReaderSees) {
  struct Case {
    std::string markdown;
    std::size_t count;
  };
  const std::string address = "https://img-blog.example/" + std::string(180, 'x') + ".png";
  const Case CASES[] = {
      {"", 0},
      {" 第一 行\n", 3},                       // white space, as visible_count
      {"\n## 小节\n\n正文 **粗**\n", 5},        // heading and bold marks
      {"\n###### 六\n", 1},
      {"- a- **b**", 2},                        // list items run together
      {"\n> 引用\n", 2},
      {"`c` *i* ~~d~~", 3},
      {"\n```\nint x;\n```\n", 5},
      {"\n---\n\n", 0},
      {"\n|h\n|------\n|d\n", 2},
      {"![](" + address + ")", 0},              // a picture: its address is not read
      {"![图](" + address + ")后", 2},
      {"[文档](https://a.com/x)", 2},
      {"[![](" + address + ")](https://a.com/x)", 0},  // a picture in a link
      {"[外 [内](u) 外](v)", 3},
      {"a <img src=\"" + address + "\"> b", 2},  // HTML the converter left
      {"</p><br/><!-- c -->x", 1},
      {"&lt;x&gt; &amp; &#34;", 5},              // an entity is one character
      {"1 < 2 & 3 > 0", 6},                     // not markup, only look-alikes
      {"[x] (y) 1*2", 8},  // brackets that make no link; a "*" is taken for a mark
      {"<<<<" + std::string(1000, '<'), 1004},    // no ">" to end a tag
      {"[[[[" + std::string(1000, '[') + "](", 1006},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(reader_count(c.markdown), c.count) << c.markdown.substr(0, 80);
    // Told when to stop, it counts as far and no further.
    for (const std::size_t enough : {std::size_t{0}, c.count / 2, c.count, c.count + 1}) {
      EXPECT_EQ(reader_count(c.markdown, enough), std::min(enough, c.count))
          << c.markdown.substr(0, 80) << ", enough " << enough;
    }
  }
}

// ---- Article of a page --------------------------------------------------------

// The page parsed as the capture parses it, its body converted by the
// capture's handler, however the page ends.
TEST(ArticleOf, BodyConvertedWhereverThePageEnds) {
  struct Case {
    const char* name;
    std::string page;
    std::string markdown;  // or the failure's text
    bool plain_text = false;
  };
  const std::string plain = "\n第一段。\n\n第二段\n";
  // About 1,400 characters of text and four pictures of about 200
  // characters of address each, which the converter leaves as HTML.
  std::string LOOSE, LOOSE_PLAIN = "\n", JOINED, PICTURES, PICTURES_MARKDOWN;
  for (int n = 1; n <= 40; ++n) {
    const std::string line = "第" + std::to_string(n) + "行，一段没有段落的文字。";
    LOOSE += (n > 1 ? "<br>" : "") + line;
    LOOSE_PLAIN += line + "\n";
    JOINED += line;  // pre_clean drops "<br>"
  }
  const std::string LOOSE_MARKDOWN = "\n" + LOOSE.substr(0, 0);
  for (int n = 1; n <= 4; ++n) {
    const std::string address =
        "https://img-blog.example/" + std::string(170, 'a') + std::to_string(n) + ".png";
    PICTURES += "<p><img src=\"" + address + "\"></p>";
    PICTURES_MARKDOWN += "\n<img src=\"" + address + "\">\n";
  }
  const Case CASES[] = {
      {"closed body", "<h1 class=t>T, 1</h1><article><p>x</p></article><p>after</p>", "\nx\n"},
      {"page ends inside the body", "<h1 class=t>T, 1</h1><article><p>x", "\nx\n"},
      {"parse stops short in the body",
       std::string("<h1 class=t>T, 1</h1><article><p>x</p><html") + '\0' + "></article>", "\nx\n"},
      {"loose text", "<h1 class=t>T, 1</h1><article><div>第一段。<br><br>第二段</div></article>",
       plain, true},
      {"loose text, page ends inside the body",
       "<h1 class=t>T, 1</h1><article><div>第一段。<br><br>第二段", plain, true},
      {"loose text beside pictures, whose addresses a reader never sees",
       "<h1 class=t>T, 1</h1><article><div>" + LOOSE + "</div>" + PICTURES + "</article>",
       LOOSE_PLAIN, true},
      {"paragraphs with pictures are Markdown",
       "<h1 class=t>T, 1</h1><article><p>" + LOOSE + "</p>" + PICTURES + "</article>",
       "\n" + JOINED + "\n" + PICTURES_MARKDOWN},
      {"no title", "<article><p>x</p></article>",
       errors::failure_text(errors::Failure::TITLE_NOT_FOUND, {".t"})},
      {"no body", "<h1 class=t>T</h1><p>x</p>",
       errors::failure_text(errors::Failure::BODY_NOT_FOUND, {"article"})},
  };
  for (const Case& c : CASES) {
    BodyMarkdown body;
    page::PageParse parse = page::start_page("text/html", ".t", "article", body_handler(body));
    page::feed_page(parse, c.page);
    const page::CapturedPage page = page::finish_page(parse);
    try {
      const Article article = article_of(page, body, ".t", "article");
      EXPECT_EQ(article.title, "T1") << c.name;
      EXPECT_EQ(article.markdown, c.markdown) << c.name;
      EXPECT_EQ(article.plain_text, c.plain_text) << c.name;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.text(), c.markdown) << c.name;
    }
  }
}

}  // namespace
}  // namespace zemblo
