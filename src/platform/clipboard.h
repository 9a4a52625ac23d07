// The clipboard the tool takes an article's address from. Its text comes
// as UTF-8.
//
//   platform::check_clipboard();  // once at start-up: what to install
//   std::string url = platform::clipboard_text();

#ifndef PLATFORM_CLIPBOARD_H_
#define PLATFORM_CLIPBOARD_H_

#include <string>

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

}  // namespace platform

#endif  // PLATFORM_CLIPBOARD_H_
