/*
 * Checks how the first element matched by a selector is laid out as plain text, and that the
 * visible count taken from the document agrees with that text. Each table row is parsed twice:
 * once inside a larger page for the text, and once as a bare fragment for the count. A separate
 * test covers which element is chosen when several match, and what comes back when none does.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "whole_page.h"
#include "page/html.h"
#include "page/plain_text.h"
#include "utf8/utf8.h"

namespace {

std::optional<std::string> body_text(const std::string& body) {
  // The heading and the footer lie outside the article and appear in no expected text, so a layout
  // that strays past the selected element fails every row.
  const page::HtmlDocument doc =
      fixtures::parse_html("<html><body><h1>标题</h1>" + body + "<p>页脚</p></body></html>");
  return page::first_plain_text(doc, "article");
}

TEST(FirstPlainText, LaysOutTheTextAsAReaderSeesIt) {
  struct Case {
    const char* name;
    const char* body;
    // Text that shows anything ends in one line break; an element with nothing to show gives "".
    const char* text;
  };
  // In the row of <br> runs, the two leading breaks vanish, the one between a and b ends a line,
  // the four between b and c shrink to one blank line, and the last two add nothing:
  // "a\nb\n\nc\n".
  const Case CASES[] = {
      {"old editor: text, <br> and inline markup straight in a div",
       "<article><div id=\"article_content\">第一段文字。<br><br><strong>小标题</strong>"
       "<br>第二段，<a href=\"u\">链接</a>。</div></article>",
       "第一段文字。\n\n小标题\n第二段，链接。\n"},
      {"blanks run together, none at the ends of a line",
       "<article>\n  a \t\r\n b  <b> c </b>d\n</article>", "a b c d\n"},
      {"a blank survives between inline elements",
       "<article><b>a</b> <i>b</i><span>c</span></article>", "a bc\n"},
      {"<br> runs: one line break each, blank lines squeezed to one",
       "<article><br><br>a<br>b<br><br><br><br>c<br><br></article>", "a\nb\n\nc\n"},
      {"blanks around a <br> go", "<article>a <br> b</article>", "a\nb\n"},
      {"nested divs: one blank line between blocks, none at the ends",
       "<article><div><div><div>a</div></div><div>b<div>c</div>d</div></div></article>",
       "a\n\nb\n\nc\n\nd\n"},
      {"a <br> at the end of a block adds no line",
       "<article><div>a<br></div><div>b</div></article>", "a\n\nb\n"},
      {"headings, list items, quotes and rows are blocks; cells share a line",
       "<article><h2>h</h2><ul><li>x</li><li>y</li></ul><blockquote>q</blockquote>"
       "<table><tr><td>1</td><td>2</td></tr><tr><th>3</th></tr></table></article>",
       "h\n\nx\n\ny\n\nq\n\n1 2\n\n3\n"},
      {"pre keeps its blanks and lines, the text around it does not",
       "<article>a  b<pre>  x   y\n\n\tz  \n</pre>c  d</article>",
       "a b\n\n  x   y\n\n\tz  \n\nc d\n"},
      {"<br> inside pre", "<article><pre>x<br>  y</pre></article>", "x\n  y\n"},
      {"script, style, template and noscript are left out",
       "<article>a<script>var s = \"<p>no</p>\";</script><style>p{}</style>"
       "<noscript>启用脚本</noscript><template>t</template>b</article>",
       "ab\n"},
      {"character references come decoded; no-break spaces are text inside a line",
       "<article>&lt;x&gt; &amp;&#20013;&nbsp;&nbsp;y</article>", "<x> &中\u00a0\u00a0y\n"},
      {"a line of no-break or ideographic spaces alone is blank; indentation stays",
       "<article><p>a</p><p>&nbsp;</p><p>\u3000\u3000</p><p>\u3000\u3000b</p></article>",
       "a\n\n\u3000\u3000b\n"},
      {"comments and images show nothing", "<article>a<!-- c --><img src=\"x.png\">b</article>",
       "ab\n"},
      {"white space only", "<article> \n\t<div> &nbsp; <br> \u3000</div><p></p></article>", ""},
      {"nothing at all", "<article></article>", ""},
      {"a pre of blanks alone shows nothing", "<article><pre>  \n </pre></article>", ""},
  };
  for (const Case& c : CASES) {
    // Wrapping the expected text in an optional keeps "" apart from nullopt: a row expecting ""
    // still fails if the article is not found.
    EXPECT_EQ(body_text(c.body), std::optional<std::string>(c.text)) << c.name;
    // The count is of the same text, without building it.
    const page::HtmlDocument doc = fixtures::parse_html(c.body);
    // The expected count comes from the row's text, not from the layout's output, so a wrong
    // layout cannot hide a wrong count.
    EXPECT_EQ(fixtures::first_visible_count(doc, "article"), utf8::visible_count(c.text))
        << c.name;
  }
}

TEST(FirstPlainText, TakesTheFirstElementTheSelectorFinds) {
  const page::HtmlDocument doc = fixtures::parse_html(
      "<div class=\"x\">one</div><div class=\"y x\">two</div>");
  // Both divs carry the class x, the second as one of two; only the first in document order is
  // read.
  EXPECT_EQ(page::first_plain_text(doc, ".x"), "one\n");
  EXPECT_EQ(page::first_plain_text(doc, ".z"), std::nullopt);
  // The text is "one\n" but the count is 3: the closing line break is not counted.
  EXPECT_EQ(fixtures::first_visible_count(doc, ".x"), 3u);
  EXPECT_EQ(fixtures::first_visible_count(doc, ".z"), std::nullopt);
}

}  // namespace
