// From a page's title and body to the article the tool writes: the title
// filtered (title_filter.h), the body's HTML cleaned (pre_clean.h) and
// converted to Markdown by quenlo, or kept as its plain text when the
// converter would lose most of it (plain_text_rule.h).
//
//   <h1 class="title-article">Hello, 世界!</h1>
//   <article><h2><a name="t0"></a>小节</h2><p>正文</p></article>
//     -> {"Hello世界", "\n## 小节\n\n正文\n", false}

#ifndef ZEMBLO_ARTICLE_H_
#define ZEMBLO_ARTICLE_H_

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "page/page_stream.h"

namespace zemblo {

// A captured article: its filtered title and the Markdown of its body.
struct Article {
  std::string title;
  std::string markdown;
  bool plain_text = false;  // markdown holds the body's plain text instead
};

// The body's article text, made as soon as the body is whole, while the
// rest of the page may still download: body_handler fills it on the
// parse's thread, article_of reads it once the parse has ended. A
// failure to convert waits there, so that a missing title is said first.
struct BodyMarkdown {
  std::optional<std::string> markdown;  // none: the page had no body
  bool plain_text = false;
  std::exception_ptr failure;
};

// The page::BodyHandler that converts the body into `body`.
//
// When the Markdown holds less than half of the characters a reader sees
// in the body (lost_most), most of it stood outside the blocks the
// converter knows: markdown is then "\n" + the body's plain text and
// plain_text is set, so that the article is not lost:
//
//   <article><div>第一段。<br><br>第二段</div></article>
//     -> "\n第一段。\n\n第二段\n", plain_text
//   <article><h2>小节</h2><div>300 lines joined by <br></div></article>
//     -> "\n小节\n\n" + the 300 lines, plain_text
//   <article><div> &nbsp; </div></article>  -> ""
page::BodyHandler body_handler(BodyMarkdown& body);

// The article of a page parsed with the title selector `ccs_head` and
// the body selector `css_text`, whose body went to `body`. Throws
// errors::Error: TITLE_NOT_FOUND, the body's failure (NOT_CONVERTIBLE),
// BODY_NOT_FOUND, in that order.
Article article_of(const page::CapturedPage& page, BodyMarkdown& body,
                   std::string_view ccs_head, std::string_view css_text);

}  // namespace zemblo

#endif  // ZEMBLO_ARTICLE_H_
