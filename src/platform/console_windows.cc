// The console on Windows, through the wide-character functions where it
// is a console window, so that no text is narrowed to the ANSI code page
// on the way; a pipe or a file gets and gives UTF-8 bytes.

#include "platform/console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_windows.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

// Console text goes out as UTF-16 on a console window and as UTF-8 bytes
// into a pipe or a file, whatever the console's code page.
void write_out(std::string_view utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  write_text(out, utf8);
}

bool read_console_line(HANDLE in, std::string& line) {
  std::wstring wide;
  wchar_t buffer[256];
  for (;;) {
    DWORD count = 0;
    if (!ReadConsoleW(in, buffer, 256, &count, nullptr) || count == 0) {
      if (wide.empty()) return false;
      break;
    }
    wide.append(buffer, count);
    if (wide.back() == L'\n') break;
  }
  // Ctrl+Z and Enter at the start of a line is the console's end of input.
  if (!wide.empty() && wide.front() == L'\x1a') return false;
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  line = to_utf8(wide);
  return true;
}

// Redirected input is read a byte at a time: nothing after the line is
// taken away from whoever reads the input next.
bool read_byte_line(HANDLE in, std::string& line) {
  std::string bytes;
  bool got_any = false;
  for (;;) {
    char c = 0;
    DWORD count = 0;
    if (!ReadFile(in, &c, 1, &count, nullptr) || count == 0) break;
    got_any = true;
    if (c == '\n') break;
    bytes.push_back(c);
  }
  if (!got_any) return false;
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line = std::move(bytes);
  return true;
}

}  // namespace

void console_line(std::string_view text) {
  // Line feeds inside the text (the notice has one) become line breaks
  // too, as a program's text output does on Windows.
  std::string line;
  line.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      line += line_break();
    } else {
      line += text[i];
    }
  }
  line += line_break();
  write_out(line);
}

void console_text(std::string_view text) { write_out(text); }

bool console_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool console_prompt(std::string_view prompt, std::string& line) {
  write_out(prompt);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  return is_console(in) ? read_console_line(in, line) : read_byte_line(in, line);
}

}  // namespace platform
