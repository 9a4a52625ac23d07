// The programs through which the tool reaches the desktop on Linux and on
// macOS: the part of the clipboard and of the file browser that differs
// between the two. desktop_programs_linux.cc (wl-paste, xclip or xsel;
// xdg-open) and desktop_programs_macos.cc (pbpaste; open), one chosen in
// CMake; check_clipboard (clipboard.h) is defined there too, since what it
// checks is the system's.
//
//   clipboard_command().argv  // {"xclip", "-selection", "clipboard", "-o"}

#ifndef PLATFORM_DESKTOP_PROGRAMS_H_
#define PLATFORM_DESKTOP_PROGRAMS_H_

#include <string>
#include <vector>

#include "errors/failure.h"

namespace platform {

// A program that writes the clipboard's text to its output, and the
// environment it runs in.
struct ClipboardCommand {
  std::vector<const char*> argv;  // no terminating nullptr
  std::vector<std::string> env;   // "NAME=value"
};

// The first clipboard program installed, as this system's desktop has
// them. Throws CLIPBOARD_NOT_FOUND naming the programs looked for
// ("xclip、xsel") when there is none.
ClipboardCommand clipboard_command();

// The file browser, started with the folder as its one argument.
extern const char* const FILE_BROWSER;

// The Error for a FILE_BROWSER that is not installed: on Linux it names
// the package to install (BROWSER_PACKAGE_MISSING), on macOS, where it
// comes with the system, only the program (BROWSER_MISSING).
errors::Error file_browser_missing();

}  // namespace platform

#endif  // PLATFORM_DESKTOP_PROGRAMS_H_
