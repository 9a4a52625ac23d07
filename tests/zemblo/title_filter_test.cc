#include "zemblo/title_filter.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zemblo {
namespace {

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

}  // namespace
}  // namespace zemblo
