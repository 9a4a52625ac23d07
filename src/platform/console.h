// The console the tool talks in: lines out, a line rewritten in place,
// a prompt answered. All text is UTF-8, whatever the console's own code
// page.
//
//   platform::console_line("获取文章完成");
//   if (platform::console_is_terminal()) platform::console_text("\r42 KB");
//   std::string answer;
//   while (platform::console_prompt("按任意键继续 ", answer)) ...

#ifndef PLATFORM_CONSOLE_H_
#define PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

namespace platform {

// Writes `text` and a line break.
void console_line(std::string_view text);

// Writes `text` as it is, no line break added: a line that "\r" rewrites
// in place.
void console_text(std::string_view text);

// Whether standard output is a terminal or a console window, where "\r"
// rewrites a line in place, rather than a pipe or a file.
bool console_is_terminal();

// Writes `prompt` (no line break) and reads one line. Returns false at end
// of input.
bool console_prompt(std::string_view prompt, std::string& line);

}  // namespace platform

#endif  // PLATFORM_CONSOLE_H_
