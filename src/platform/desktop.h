// What the tool meets of the user's desktop: the clipboard it reads, the
// console it talks in, the file browser it opens. All text is UTF-8.
//
//   std::string url = platform::clipboard_text();
//   platform::console_line("获取文章完成");
//   platform::open_file_browser("/home/u/articles");

#ifndef PLATFORM_DESKTOP_H_
#define PLATFORM_DESKTOP_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The clipboard's current text; "" when it holds none. Throws Error (a
// CLIPBOARD_ kind) when a program that reads it is missing, cannot start,
// fails, hangs or gives too much:
//
//   clipboard_text()  // xclip exits with status 1 after writing "x":
//                     // throws CLIPBOARD_PROGRAM_FAILED, {"xclip", "1"}
std::string clipboard_text();

// Throws Error naming what to install when the clipboard cannot be read
// at all on this system: no clipboard program found, or on Linux no
// desktop (neither DISPLAY nor WAYLAND_DISPLAY set). The tool says it
// once at start-up.
void check_clipboard();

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

// Starts the system file browser on `folder` without waiting for it and
// without a shell: on Windows explorer.exe of the Windows folder by its
// full path, never one beside the program, in the working folder or
// along PATH; xdg-open on Linux, open on macOS. Throws Error (a BROWSER_
// kind) when it cannot be started.
void open_file_browser(const std::filesystem::path& folder);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_H_
