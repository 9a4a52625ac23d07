#include "zemblo/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "zemblo/texts.h"

namespace zemblo {
namespace {

TEST(Progress, LineNamesHostBytesAndSeconds) {
  // The count rough to a tenth, the seconds whole, the host cut at 28
  // columns and "…", a wide character never halved.
  const std::string wide_host = "长" + std::string(25, 'x') + "例子.测试";  // 36 columns
  struct Case {
    std::string host;
    std::size_t bytes;
    long elapsed_ms;
    std::string shown_host;
    std::string received;
    std::string elapsed;
  };
  const Case CASES[] = {
      {"blog.csdn.net", 0, 2000, "blog.csdn.net", "0 字节", "2 秒"},
      {"a.com", 1023, 2999, "a.com", "1023 字节", "2 秒"},
      {"a.com", 1024, 3000, "a.com", "1.0 KiB", "3 秒"},
      {"a.com", 36045, 6400, "a.com", "35.2 KiB", "6 秒"},
      {"a.com", (std::size_t{1} << 20) - 1, 7000, "a.com", "1023.9 KiB", "7 秒"},
      {"a.com", 64 << 20, 119999, "a.com", "64.0 MiB", "119 秒"},
      {"例子.测试", 1536, 2000, "例子.测试", "1.5 KiB", "2 秒"},
      {std::string(40, 'h'), 0, 2000, std::string(28, 'h') + "…", "0 字节", "2 秒"},
      {wide_host, 0, 2000, "长" + std::string(25, 'x') + "…", "0 字节", "2 秒"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(progress_text(c.host, c.bytes, c.elapsed_ms),
              filled(PROGRESS_LINE, {c.shown_host, c.received, c.elapsed}))
        << c.host;
  }
  // Long enough for any host, short enough for an 80-column terminal.
  EXPECT_LE(console_width(progress_text(std::string(300, 'h'), 1023 << 10, 120000)), 79u);
}

TEST(Progress, FirstLineAfterTwoSecondsThenAtItsPace) {
  struct Case {
    long shown_ms;
    bool in_place;
    long next_ms;
  };
  const Case CASES[] = {
      {-1, true, 2000}, {2000, true, 3000}, {3000, true, 4000},
      {-1, false, 2000}, {2000, false, 7000}, {7000, false, 12000},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(next_progress_ms(c.shown_ms, c.in_place), c.next_ms)
        << c.shown_ms << (c.in_place ? " in place" : " line by line");
  }
}

TEST(Progress, ConsoleWidthCountsWideCharactersTwice) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case CASES[] = {
      {"", 0},         {"abc", 3},        {"字", 2},          {"：，", 4},
      {"a字b", 4},     {"한글", 4},       {"ｶﾅ", 2},          {"\U0001F600", 2},
      {"é…", 3},      {"\xFF", 1},
  };
  for (const Case& c : CASES) EXPECT_EQ(console_width(c.text), c.width) << c.text;
}

// A download that ends at once leaves the console as it was, in both ways
// of showing the line. The two updates take microseconds; the first line
// is due after two seconds, thousands of times later.
TEST(Progress, QuickDownloadShowsNothing) {
  for (const bool in_place : {true, false}) {
    std::string written;
    {
      DownloadProgress progress(
          {[&](std::string_view t) { written += std::string(t) + "\n"; },
           [&](std::string_view t) { written += t; }, in_place});
      progress.update({"a.com", 0});
      progress.update({"a.com", 5000, true});
      progress.finish();
      progress.finish();
    }
    EXPECT_EQ(written, "") << (in_place ? "in place" : "line by line");
  }
}

}  // namespace
}  // namespace zemblo
