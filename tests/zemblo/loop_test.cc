/*
 * Checks what the clipboard loop says and does, without a real clipboard, terminal or network. The
 * notice is compared as text, with its cut at 2000 characters and its escaped controls. For the
 * loop, Script supplies the callbacks of LoopIo, feeds clipboard texts and Enter presses, and logs
 * each call, so a test compares one list for both content and order. A run ends when the prompt
 * reports the end of input, which a Script does once its Enter presses are used up.
 */
#include "zemblo/loop.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "errors/failure.h"
#include "zemblo/sites.h"
#include "zemblo/texts.h"

namespace zemblo {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Notice -------------------------------------------------------------------

TEST(Notice, ShowsAtMostTwoThousandCharactersOfTheClipboard) {
  const std::string notice = std::string(NOTICE) + "\n";
  // Builds the tail of a shortened notice from the full character count and the 2000 shown. The
  // lambda returns a std::string by value, so nothing refers to the local line.
  const auto said = [](std::size_t n) {
    std::string line = "\n";
    return line += filled(NOTICE_CUT, {std::to_string(n), "2000"});
  };
  std::string mixed;  // 2001 characters of 1 to 4 bytes
  for (int i = 0; i < 2001; ++i) {
    // The lengths go 1, 2, 3, 4 bytes in turn. The last index, 2000, is divisible by 4 and adds
    // "a", so dropping one byte in the expected text drops exactly the 2001st character.
    mixed += i % 4 == 0 ? "a" : i % 4 == 1 ? "é" : i % 4 == 2 ? "字" : "\U0001F600";
  }
  struct Case {
    const char* name;
    std::string clipboard;
    std::string shown;
  };
  // The pair at 2000 and 2001 fixes the limit: the first has no tail, the second loses one
  // character and gains it. In the last row "\r\n" stays while the "\r" before "b" is escaped.
  const Case CASES[] = {
      {"empty", "", notice},
      {"short", "hello 世界\nline", notice + "hello 世界\nline"},
      {"2000 characters", repeat("字", 2000), notice + repeat("字", 2000)},
      {"2001 characters", repeat("字", 2001), notice + repeat("字", 2000) + said(2001)},
      {"characters of every length", mixed,
       notice + mixed.substr(0, mixed.size() - 1) + said(2001)},
      {"2 MB", repeat("x", 2'100'125), notice + repeat("x", 2000) + said(2'100'125)},
      // An ill-formed byte counts as one character.
      {"ill-formed bytes", repeat("\xFF", 2001), notice + repeat("\xFF", 2000) + said(2001)},
      // A terminal would set its title and clear the screen.
      {"terminal controls", "\x1b]0;t\x07\x1b[2J\r\n\ta\rb\x7f\xc2\x9b\xFF",
       notice + "\\x1b]0;t\\x07\\x1b[2J\r\n\ta\\x0db\\x7f\\x9b\xFF"},
  };
  for (const Case& c : CASES) EXPECT_EQ(notice_text(c.clipboard), c.shown) << c.name;
}

// ---- Loop -------------------------------------------------------------------

// Plays the user: a clipboard text per pass and a count of Enter presses,
// recording what the loop does in order. A text of FAILED_READ is a
// clipboard that cannot be read (xclip timed out).
const std::string FAILED_READ = "<failed read>";

// Both the fake clipboard and the expected log take the error from here, so their texts cannot
// drift apart.
errors::Error failed_read() {
  return errors::failure_error(errors::Failure::CLIPBOARD_TIMED_OUT,
                               {"xclip", errors::duration(2000)});
}

// The callbacks from io() hold a pointer to this object, so it must stay in place while the loop
// runs. Their changes to log, reads and enters are then visible to the test.
struct Script {
  std::vector<std::string> clipboard;
  int enters = 0;
  errors::Failure problem = errors::Failure::NONE;
  std::vector<std::string> log;
  std::size_t reads = 0;

  LoopIo io() {
    LoopIo io;
    io.check_clipboard = [this] {
      if (problem != errors::Failure::NONE) throw errors::failure_error(problem);
    };
    io.clipboard_text = [this] {
      log.push_back("clipboard");
      // Once the list is used up, further reads give an empty text, so a test may press Enter more
      // often than it lists texts.
      std::string text = reads < clipboard.size() ? clipboard[reads++] : std::string();
      if (text == FAILED_READ) throw failed_read();
      return text;
    };
    io.say = [this](std::string_view text) { log.push_back("say " + std::string(text)); };
    io.prompt = [this](std::string_view prompt, std::string& line) {
      log.push_back("prompt " + std::string(prompt));
      // A loop that acted on what was typed would show it in the log, as this text is no address.
      line = "ignored";
      // Five Enter presses make five prompts succeed and the sixth report the end of input; with 0
      // the first already does.
      return enters-- > 0;
    };
    io.capture = [this](const std::string& url, const SiteRule& site) {
      log.push_back("capture [" + url + "] " + std::string(site.ccs_head));
    };
    return io;
  }
};

TEST(RunLoop, CaptureOrNoticeThenPromptThenClipboardAgain) {
  // An address of the first site, and words around one of the last.
  const SiteRule& first = SITE_RULES[0];
  const SiteRule& last = SITE_RULES[std::size(SITE_RULES) - 1];
  const std::string address = "https://blog." + std::string(first.marker) + "a/1";
  // Blanks, words and a line feed surround this address, and capture is expected to get the
  // clipboard text unchanged, not the address picked out of it.
  const std::string worded = " x https://www." + std::string(last.marker) + "A/1\n";
  Script s;
  s.clipboard = {address, "hello", "", worded, FAILED_READ, address};
  // One less than the six clipboard texts: the first pass needs no Enter, each later one does.
  s.enters = 5;
  const std::string notice(NOTICE);
  const std::string prompt = "prompt " + std::string(PROMPT);
  EXPECT_EQ(run_loop(s.io()), 0);
  // A failed read is said and then treated as an empty clipboard, notice and prompt included, and
  // the next pass captures as usual.
  const std::vector<std::string> expected = {
      "clipboard", "capture [" + address + "] " + std::string(first.ccs_head), prompt,
      "clipboard", "say " + notice + "\nhello", prompt,
      "clipboard", "say " + notice + "\n", prompt,
      "clipboard", "capture [" + worded + "] " + std::string(last.ccs_head), prompt,
      "clipboard", "say " + failed_read().text(),
      "say " + notice + "\n", prompt,
      "clipboard", "capture [" + address + "] " + std::string(first.ccs_head), prompt,
  };
  EXPECT_EQ(s.log, expected);
}

TEST(RunLoop, ClipboardProblemSaidOnceAtStart) {
  Script s;
  s.problem = errors::Failure::CLIPBOARD_NO_PROGRAM;
  // One Enter gives two passes, so a problem repeated on every pass would be counted twice below.
  s.enters = 1;
  EXPECT_EQ(run_loop(s.io()), 0);
  const std::string problem = "say " + errors::failure_text(s.problem);
  ASSERT_GE(s.log.size(), 2u);
  EXPECT_EQ(s.log[0], problem);
  // The problem does not stop the loop: the clipboard is read right after it is said.
  EXPECT_EQ(s.log[1], "clipboard");
  int said = 0;
  for (const std::string& entry : s.log) said += entry == problem;
  EXPECT_EQ(said, 1);
}

TEST(RunLoop, EndOfInputAtFirstPromptEndsQuietly) {
  Script s;
  s.clipboard = {"x"};
  EXPECT_EQ(run_loop(s.io()), 0);
  EXPECT_EQ(s.log.back(), "prompt " + std::string(PROMPT));
  // After the end of input the clipboard is not read again, and the prompt stays the last entry,
  // with no farewell after it.
  EXPECT_EQ(s.reads, 1u);
}

}  // namespace
}  // namespace zemblo
