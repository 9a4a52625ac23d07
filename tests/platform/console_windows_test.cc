// The Windows console redirected to pipes, run as a Windows program
// (under wine in CI): UTF-8 lines with CR LF out, lines read to the end
// of input.

#include <windows.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

// Swaps a standard handle for one end of a pipe for the life of the object.
class Redirect {
 public:
  explicit Redirect(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    CreatePipe(&read_, &write_, nullptr, 1 << 20);
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~Redirect() {
    SetStdHandle(which_, saved_);
    if (read_) CloseHandle(read_);
    if (write_) CloseHandle(write_);
  }
  // Output side: everything written so far.
  std::string written() {
    SetStdHandle(which_, saved_);
    CloseHandle(write_);
    write_ = nullptr;
    std::string bytes;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      bytes.append(buffer, count);
    }
    return bytes;
  }
  // Input side: `bytes` and then end of input.
  void feed(std::string_view bytes) {
    DWORD count = 0;
    WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr);
    CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(ConsoleRedirected, LinesAreUtf8WithCrLf) {
  Redirect out(STD_OUTPUT_HANDLE);
  platform::console_line("获取文章完成");
  platform::console_line("你的剪切板不是文章的url\nhello");
  platform::console_line("已有\r\n换行");
  EXPECT_EQ(out.written(),
            "获取文章完成\r\n"
            "你的剪切板不是文章的url\r\nhello\r\n"
            "已有\r\n换行\r\n");
}

TEST(ConsoleRedirected, PromptReadsLinesUntilEndOfInput) {
  Redirect in(STD_INPUT_HANDLE);
  Redirect out(STD_OUTPUT_HANDLE);
  in.feed("第一行\r\n\r\nsecond\nlast");
  std::string line = "stale";
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "第一行");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(platform::console_prompt("按任意键继续 ", line));
  std::string prompts;
  for (int i = 0; i < 5; ++i) prompts += "按任意键继续 ";
  EXPECT_EQ(out.written(), prompts);
}

}  // namespace
