/*
 * Runs whole pages through the capture's own steps and checks the article that comes out. For each
 * row a parse is started with the title and body selectors and a handler bound to a BodyMarkdown,
 * the page is fed and finished, and article_of joins the captured page with the converted body.
 * The rows vary where the page ends, whether the body is loose text or paragraphs, and whether
 * title or body is missing.
 */
#include "zemblo/article.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors/failure.h"
#include "page/page_stream.h"
#include "quenlo/quenlo.h"

namespace zemblo {
namespace {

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
    // The "<br>" goes between lines, 39 for 40 lines, whereas the expected plain text ends every
    // line, the last included, with a line feed.
    LOOSE += (n > 1 ? "<br>" : "") + line;
    LOOSE_PLAIN += line + "\n";
    JOINED += line;  // pre_clean drops "<br>"
  }
  const std::string LOOSE_MARKDOWN = "\n" + LOOSE.substr(0, 0);
  for (int n = 1; n <= 4; ++n) {
    // Each address has 25 + 170 + 1 + 4 = 200 characters; the number keeps the four apart.
    const std::string address =
        "https://img-blog.example/" + std::string(170, 'a') + std::to_string(n) + ".png";
    PICTURES += "<p><img src=\"" + address + "\"></p>";
    PICTURES_MARKDOWN += "\n<img src=\"" + address + "\">\n";
  }
  // The row that stops short is built as a std::string because a plain literal would end at its
  // NUL. Rows that leave out the last field expect Markdown.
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
    // A new body for every page keeps text from one row out of the next. The handler fills it
    // during the parse and article_of reads it, so it has to outlive both.
    BodyMarkdown body;
    page::PageParse parse = page::start_page("text/html", ".t", "article", body_handler(body));
    page::feed_page(parse, c.page);
    const page::CapturedPage page = page::finish_page(parse);
    try {
      const Article article = article_of(page, body, ".t", "article");
      // The title in the page is "T, 1", so this also checks that comma and blank are dropped.
      EXPECT_EQ(article.title, "T1") << c.name;
      EXPECT_EQ(article.markdown, c.markdown) << c.name;
      EXPECT_EQ(article.plain_text, c.plain_text) << c.name;
    } catch (const errors::Error& e) {
      // Rows for a missing title or body end here, with the failure's text in the markdown field.
      // A wrong outcome fails either way: an unexpected article does not match that text, nor an
      // unexpected error the Markdown.
      EXPECT_EQ(e.text(), c.markdown) << c.name;
    }
  }
}

}  // namespace
}  // namespace zemblo
