// The tool: copy an article's address, press Enter, get "<title>.md".
//
// The loop reads the clipboard, picks the first site whose marker the text
// contains (sites.h) and captures that article (capture.h); anything else
// gets a notice showing the clipboard. Then it waits for Enter and reads
// the clipboard again:
//
//   clipboard "https://blog.csdn.net/u/article/details/1"  -> capture, DONE
//   clipboard "hello"                                        -> NOTICE, "hello"
//
// A failed capture is one line, and the loop goes on. A clipboard that
// cannot be read is said in one line (the text of its CLIPBOARD_ failure)
// before the notice, and taken as empty.

#ifndef ZEMBLO_LOOP_H_
#define ZEMBLO_LOOP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/console.h"
#include "zemblo/capture.h"
#include "zemblo/sites.h"

namespace zemblo {

// The notice shows at most this many characters of the clipboard.
inline constexpr std::size_t NOTICE_SHOWN = 2000;

// NOTICE and the clipboard's text on the lines after it; a text of more
// than NOTICE_SHOWN characters is cut after that many, at a character
// boundary, and a line (NOTICE_CUT) says how many it held (a clipboard
// of megabytes would flood the console for minutes). Controls a terminal
// would act on are shown instead (utf8::shown_controls); the rest is
// echoed as it is.
//
//   notice_text("hello") == NOTICE + "\nhello"
//   notice_text("\x1b[2J") == NOTICE + "\n\\x1b[2J"
//   notice_text(2100125 × "x")
//       == NOTICE + "\n" + 2000 × "x" + "\n（剪切板的内容共有 2100125 个字符，以上只显示了前 2000 个）"
std::string notice_text(std::string_view clipboard);

// What the loop talks to; the tool uses the defaults.
struct LoopIo {
  // Both throw errors::Error when the clipboard cannot be read.
  std::function<std::string()> clipboard_text = platform::clipboard_text;
  std::function<void()> check_clipboard = platform::check_clipboard;
  std::function<void(std::string_view)> say = platform::console_line;
  std::function<bool(std::string_view, std::string&)> prompt =
      platform::console_prompt;
  std::function<void(const std::string& url, const SiteRule& site)> capture =
      [](const std::string& url, const SiteRule& site) {
        spider_csdn(url, site.ccs_head, site.css_text);
      };
};

// The tool: clipboard, capture or notice, prompt, again. Returns 0 when
// standard input ends at the prompt; otherwise never returns.
int run_loop(const LoopIo& io = {});

}  // namespace zemblo

#endif  // ZEMBLO_LOOP_H_
