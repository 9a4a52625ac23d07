/*
 * Drives the console session through the callbacks in LoopIo. Each clipboard text is either
 * captured under its site's rule or echoed in a notice, then the prompt waits. A clipboard failure
 * is said, not fatal.
 */
#include "zemblo/loop.h"

#include "errors/failure.h"
#include "utf8/utf8.h"
#include "zemblo/texts.h"

namespace zemblo {
namespace {

// The clipboard's text; "" after saying why it could not be read.
std::string read_clipboard(const LoopIo& io) {
  try {
    return io.clipboard_text();
  } catch (const errors::Error& e) {
    io.say(errors::one_line(e.text(), std::string_view::npos));
    return {};
  }
}

}  // namespace

std::string notice_text(std::string_view clipboard) {
  std::string text = std::string(NOTICE) + "\n";
  std::size_t characters = 0;
  std::size_t cut = clipboard.size();
  for (std::size_t i = 0; i < clipboard.size(); ++characters) {
    // Notes the byte where character 2001 starts; the scan still runs to the end, since the cut
    // line states the total.
    if (characters == NOTICE_SHOWN) cut = i;
    const std::size_t length = utf8::decode(clipboard, i).length;
    // A length of 0 still advances one byte, so the scan ends, and counts as one character.
    i += length == 0 ? 1 : length;
  }
  text += utf8::shown_controls(clipboard.substr(0, cut));
  if (characters > NOTICE_SHOWN) {
    text += '\n';
    text += filled(NOTICE_CUT, {std::to_string(characters), std::to_string(NOTICE_SHOWN)});
  }
  return text;
}

int run_loop(const LoopIo& io) {
  try {
    io.check_clipboard();
  } catch (const errors::Error& e) {
    io.say(e.text());
  }
  std::string url = read_clipboard(io);
  std::string line;
  for (;;) {
    if (const SiteRule* site = find_site(url)) {
      io.capture(url, *site);
    } else {
      io.say(notice_text(url));
    }
    if (!io.prompt(PROMPT, line)) return 0;
    url = read_clipboard(io);
  }
}

}  // namespace zemblo
