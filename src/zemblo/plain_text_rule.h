// When an article is saved as its plain text instead of its Markdown: the
// converter keeps only text inside the blocks it knows, and a body made
// mostly of loose text (text and <br> straight in a div, as older editors
// wrote it) would lose most of the article.

#ifndef ZEMBLO_PLAIN_TEXT_RULE_H_
#define ZEMBLO_PLAIN_TEXT_RULE_H_

#include <cstddef>
#include <limits>
#include <string_view>

namespace zemblo {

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

// Whether `markdown`, made of a body in which a reader sees `shown`
// characters (utf8::visible_count of its plain text), lost most of them:
// it holds fewer than half, as reader_count counts. Text a reader sees on
// both sides: a picture's address alone outweighs a paragraph.
//
//   lost_most("\n正文\n", 4) == false      (2 of 4)
//   lost_most("\n正\n", 4)   == true       (1 of 4)
//   lost_most("", 0)          == false
bool lost_most(std::string_view markdown, std::size_t shown);

}  // namespace zemblo

#endif  // ZEMBLO_PLAIN_TEXT_RULE_H_
