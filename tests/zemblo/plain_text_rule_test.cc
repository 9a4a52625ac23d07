#include "zemblo/plain_text_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zemblo {
namespace {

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

// Half of what a reader sees is enough to keep the Markdown.
TEST(LostMost, BelowHalfOfTheShownText) {
  struct Case {
    std::string_view markdown;
    std::size_t shown;
    bool lost;
  };
  const Case CASES[] = {
      {"", 0, false},          {"\nab\n", 4, false}, {"\na\n", 4, true},
      {"\nab\n", 3, false},   {"\na\n", 3, true},   {"\n![](x.png)a\n", 3, true},
      {"\n**ab**\n", 4, false},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(lost_most(c.markdown, c.shown), c.lost) << c.markdown << " of " << c.shown;
  }
}

}  // namespace
}  // namespace zemblo
