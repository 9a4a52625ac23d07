// The console on Linux and macOS: a prompt read from a pipe to its end.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

TEST(Console, PromptReadsLinesUntilEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "first\r\n\nlast without line feed";
  ASSERT_EQ(write(fds[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  // With the write end closed the reader meets end of input; left open, the read of the unfinished
  // last line would never return.
  close(fds[1]);
  int saved_stdin = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  clearerr(stdin);

  testing::internal::CaptureStdout();
  std::string line;
  std::vector<std::string> lines;
  while (platform::console_prompt("按任意键继续 ", line)) lines.push_back(line);
  platform::console_line("完成");
  std::string out = testing::internal::GetCapturedStdout();

  dup2(saved_stdin, 0);
  close(saved_stdin);
  // The end-of-file mark stays on the stream until cleared, even with the old descriptor back.
  clearerr(stdin);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "last without line feed"}));
  // Three lines take four prompts: the last one meets end of input and stops the loop.
  EXPECT_EQ(out, "按任意键继续 按任意键继续 按任意键继续 按任意键继续 完成\n");
}

}  // namespace
