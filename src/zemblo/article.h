// From a page's title and body to the article the tool writes: the title
// filtered to what a file name may safely hold, the body's HTML cleaned
// and converted to Markdown by quenlo, or kept as plain text when the
// converter would lose most of it.
//
//   <h1 class="title-article">Hello, 世界!</h1>
//   <article><h2><a name="t0"></a>小节</h2><p>正文</p></article>
//     -> {"Hello世界", "\n## 小节\n\n正文\n", false}

#ifndef ZEMBLO_ARTICLE_H_
#define ZEMBLO_ARTICLE_H_

#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "page/page_stream.h"

namespace zemblo {

// Keeps only U+4E00..U+9FA5, a-z, A-Z, 0-9 and "^", code point by code
// point; bytes that are not well-formed UTF-8 go too.
//
//   filter_title("Hello, World! 第1篇：入门 (上)") == "HelloWorld第1篇入门上"
//   filter_title("x^2 的解法")                     == "x^2的解法"
//   filter_title("ｅｘ café さ한")                 == "caf"
std::string filter_title(std::string_view title);

// Removes the empty link elements the sites put into headings, then every
// exact "<br>". A link with text stays (the converter makes it
// "[text](address)"). One linear pass each.
//
//   pre_clean("<h2><a name=\"t0\"></a>T</h2>")       == "<h2>T</h2>"
//   pre_clean("<a\n id=\"x\" >\u3000 </a>x<br><br/>") == "x<br/>"
//   pre_clean("<p>see <a href=\"u\">docs</a>.</p>")  unchanged
std::string pre_clean(std::string_view body);

// How many characters a reader sees in Markdown the converter made, as
// utf8::visible_count counts them (white space not counted), but only
// text: a link or picture counts its text, not its brackets or target;
// the marks the converter's MARKDOWN table adds ("## ", "- ", "**", "`",
// "> ", "|", ...) and the HTML tags it leaves ("<img src=…>") count
// nothing; an entity ("&lt;") counts as the one character it stands for.
//
//   reader_count("\n## 小节\n\n正文 **粗**\n")            == 5
//   reader_count("![](https://img.example/1.png)图后")    == 2
//   reader_count("[文档](https://a.com/x)")               == 2
//   reader_count("a <img src=\"http://x/y.png\"> b")      == 2
//   reader_count("&lt;x&gt;")                             == 3
//
// Counting stops once it reaches `enough`, which it then returns: a rule
// that asks whether there are that many need not count the rest.
//
//   reader_count("abcdef", 2)                             == 2
std::size_t reader_count(std::string_view markdown,
                         std::size_t enough = std::numeric_limits<std::size_t>::max());

// A captured article: its filtered title and the Markdown of its body.
struct Article {
  std::string title;
  std::string markdown;
  bool plain_text = false;  // markdown holds the body's plain text instead
};

// The body's Markdown, made as soon as the body is whole, while the rest
// of the page may still download: body_handler fills it on the parse's
// thread, article_of reads it once the parse has ended. A failure to
// convert waits there, so that a missing title is said first.
struct BodyMarkdown {
  std::optional<std::string> markdown;  // none: the page had no body
  bool plain_wanted = false;  // lost_most: the page keeps the body's content
  std::exception_ptr failure;
};

// The page::BodyHandler that converts the body into `body`.
page::BodyHandler body_handler(BodyMarkdown& body);

// The article of a page parsed with `ccs_head` and `css_text` whose body
// went to `body`. Throws errors::Error: TITLE_NOT_FOUND, the body's
// failure (NOT_CONVERTIBLE), BODY_NOT_FOUND, in that order.
//
// When the Markdown holds less than half of the characters a reader sees
// in the body (white space not counted; in the Markdown as reader_count
// counts them), most of it stood outside the
// blocks the converter knows (older editors put text and <br> straight
// into a div): markdown is then "\n" + page::first_plain_text of the
// body and plain_text is set, so that the article is not lost:
//
//   <article><div>第一段。<br><br>第二段</div></article>
//     -> {title, "\n第一段。\n\n第二段\n", true}
//   <article><h2>小节</h2><div>300 lines joined by <br></div></article>
//     -> {title, "\n小节\n\n" + the 300 lines, true}
//   <article><div> &nbsp; </div></article>  -> {title, "", false}
Article article_of(const page::CapturedPage& page, BodyMarkdown& body,
                   std::string_view ccs_head, std::string_view css_text);

}  // namespace zemblo

#endif  // ZEMBLO_ARTICLE_H_
