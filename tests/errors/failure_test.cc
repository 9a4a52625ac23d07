// The failure texts' blanks and the numbers and words that fill them: a
// size or a time must read the same in every message and on the download
// line, whatever unit boundary it stands at.

#include "errors/failure.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using errors::Precision;

// The shifts are done in std::size_t, and so are the products in the rows below. The largest, 5 *
// GIB + MIB / 2, is past 4 GiB, so it needs a 64-bit std::size_t; in 32 bits it would wrap
// silently.
constexpr std::size_t KIB = std::size_t{1} << 10;
constexpr std::size_t MIB = std::size_t{1} << 20;
constexpr std::size_t GIB = std::size_t{1} << 30;

// An exact size takes GiB or MiB only when it divides evenly, else plain bytes: GIB + MIB leaves a
// remainder in GiB, so it reads 1025 MiB. Zero divides evenly by every unit, yet must read as
// bytes. Rough sizes stop at MiB and drop what follows the first decimal: MIB - 1 is 1023.999 KiB
// and reads 1023.9, not 1024.0.
TEST(Amount, ExactInTheLargestWholeUnitRoughToATenth) {
  struct Case {
    const char* name;
    std::size_t bytes;
    Precision precision;
    std::string text;
  };
  const Case CASES[] = {
      {"no bytes", 0, Precision::EXACT, "0 字节"},
      {"a whole KiB is no unit of a limit", KIB, Precision::EXACT, "1024 字节"},
      {"a MiB", MIB, Precision::EXACT, "1 MiB"},
      {"a byte past a MiB", MIB + 1, Precision::EXACT, "1048577 字节"},
      {"64 MiB", 64 * MIB, Precision::EXACT, "64 MiB"},
      {"a GiB", GIB, Precision::EXACT, "1 GiB"},
      {"a GiB and a MiB", GIB + MIB, Precision::EXACT, "1025 MiB"},
      {"3 GiB", 3 * GIB, Precision::EXACT, "3 GiB"},
      {"rough, under a KiB", KIB - 1, Precision::ROUGH, "1023 字节"},
      {"rough, a KiB", KIB, Precision::ROUGH, "1.0 KiB"},
      {"rough, tenths cut, not rounded", 36045, Precision::ROUGH, "35.2 KiB"},
      {"rough, a byte short of a MiB", MIB - 1, Precision::ROUGH, "1023.9 KiB"},
      {"rough, a MiB", MIB, Precision::ROUGH, "1.0 MiB"},
      {"rough, past a GiB still in MiB", 5 * GIB + MIB / 2, Precision::ROUGH, "5120.5 MiB"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(errors::amount(c.bytes, c.precision), c.text) << c.name;
  }
}

// An exact time turns to seconds only when no milliseconds are left over, so 1500 stays in
// milliseconds, and zero does too. The rough form divides by 1000 and drops the rest: 6900 gives
// 6, 999 gives 0.
TEST(Duration, ExactInWholeSecondsOrMillisecondsRoughInSecondsCut) {
  struct Case {
    const char* name;
    long ms;
    Precision precision;
    std::string text;
  };
  const Case CASES[] = {
      {"nothing", 0, Precision::EXACT, "0 毫秒"},
      {"under a second", 500, Precision::EXACT, "500 毫秒"},
      {"a second", 1000, Precision::EXACT, "1 秒"},
      {"not a whole second", 1500, Precision::EXACT, "1500 毫秒"},
      {"two minutes", 120000, Precision::EXACT, "120 秒"},
      {"rough, under a second", 999, Precision::ROUGH, "0 秒"},
      {"rough, cut, not rounded", 6900, Precision::ROUGH, "6 秒"},
      {"rough, whole", 2000, Precision::ROUGH, "2 秒"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(errors::duration(c.ms, c.precision), c.text) << c.name;
  }
}

TEST(FailureText, BlanksFilledInOrder) {
  using errors::Failure;
  struct Case {
    const char* name;
    // Filled while the table is built, so every call under test has run before the first
    // comparison.
    std::string text;
    std::string expected;
  };
  // The BODY_TOO_LARGE row also pins the precision amount uses when given none: the exact form,
  // "64 MiB", where the rough one would read "64.0 MiB".
  const Case CASES[] = {
      {"two blanks", errors::failure_text(Failure::CANNOT_CONNECT, {"a.com", "443"}),
       "无法连接服务器：a.com 端口 443"},
      {"a missing detail leaves its blank empty",
       errors::failure_text(Failure::CANNOT_CONNECT, {"a.com"}), "无法连接服务器：a.com 端口 "},
      {"a detail without a blank is dropped",
       errors::failure_text(Failure::DISK_FULL, {"x"}), "磁盘空间不足"},
      {"a detail holding {} is not filled again",
       errors::failure_text(Failure::CANNOT_CONNECT, {"{}", "80"}), "无法连接服务器：{} 端口 80"},
      {"NONE", errors::failure_text(Failure::NONE), ""},
      {"an Error's line",
       errors::failure_error(Failure::BODY_TOO_LARGE, {errors::amount(64 * MIB)}).text(),
       "网页内容超过 64 MiB，已拒绝"},
      {"the standard input named as a file",
       errors::failure_text(Failure::READ_FAILED,
                            {errors::STANDARD_INPUT, "Input/output error"}),
       "无法读取“标准输入”：Input/output error"},
      {"the standard output named as a file",
       errors::failure_text(Failure::WRITE_FAILED, {errors::STANDARD_OUTPUT, "磁盘空间不足"}),
       "无法写入文件“标准输出”：磁盘空间不足"},
      {"a list",
       errors::failure_text(Failure::CLIPBOARD_NOT_FOUND,
                            {"xclip" + std::string(errors::LIST_SEPARATOR) + "xsel"}),
       "无法读取剪贴板：找不到 xclip、xsel"},
  };
  for (const Case& c : CASES) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(OneLine, ControlsBlankedLongCutAtACharacter) {
  struct Case {
    const char* name;
    std::string text;
    // Counted in bytes of UTF-8, without the "…" added after a cut. 字 takes 3 bytes: in "ab字c" it
    // would end at byte 5, past the limit of 3, so it goes; in "a字c" it ends at byte 4, just on
    // the limit, and stays.
    std::size_t limit;
    std::string line;
  };
  // Literals such as "a\x7f" "b" are split because b is a hex digit too and would otherwise be
  // read as part of the escape.
  const Case CASES[] = {
      {"line breaks and tabs", "a\r\nb\tc", 200, "a  b c"},
      {"DEL", "a\x7f" "b", 200, "a b"},
      {"ill-formed UTF-8", "a\xff" "b", 200, "a\xEF\xBF\xBD" "b"},
      {"at the limit, whole", std::string(200, 'a'), 200, std::string(200, 'a')},
      {"past the limit, cut", std::string(201, 'a'), 200, std::string(200, 'a') + "…"},
      {"a character across the limit goes whole", "ab字c", 3, "ab…"},
      {"a character ending at the limit stays", "a字c", 4, "a字…"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(errors::one_line(c.text, c.limit), c.line) << c.name;
  }
}

}  // namespace
