// Clipboard, console and file browser on Windows, all through the
// wide-character functions so that no text is narrowed to the ANSI code
// page on the way.

#include "platform/desktop.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_windows.h"
#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/files.h"
#include "platform/windows_folder.h"
#include "platform/windows_text.h"

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
namespace {

// Another program may hold the clipboard open for a moment (clipboard
// managers, remote desktop); it is asked again for about half a second.
constexpr int CLIPBOARD_TRIES = 10;
constexpr DWORD CLIPBOARD_PAUSE_MS = 50;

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

Error clipboard_system_failure() {
  const int code = static_cast<int>(GetLastError());
  return failure_error(Failure::CLIPBOARD_SYSTEM, {cause_text(code)}, code);
}

// The text of the open clipboard; "" when it holds none.
std::string open_clipboard_text() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return {};
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) throw clipboard_system_failure();
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) throw clipboard_system_failure();
  // The text ends at its first NUL, but never beyond the memory block.
  const std::size_t room = GlobalSize(data) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < room && text[length] != L'\0') ++length;
  std::string read = to_utf8(std::wstring_view(text, length));
  GlobalUnlock(data);
  return read;
}

// Quotes one command-line argument the way CommandLineToArgvW and the C
// runtime read it back: backslashes are doubled only before a quote.
std::wstring quote_argument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The file browser by its full path, from the Windows folder only: a
// bare "explorer" would be looked up beside the program first, and a
// program beside zemblo.exe, in the working folder or along PATH may be
// anyone's.
std::wstring explorer_program() {
  std::wstring folder = windows_folder();
  if (folder.empty()) return {};
  if (folder.back() != L'\\') folder += L'\\';
  return folder + L"explorer.exe";
}

}  // namespace

// ---- Clipboard ----------------------------------------------------------------

std::string clipboard_text() {
  for (int attempt = 0; attempt < CLIPBOARD_TRIES; ++attempt) {
    if (attempt > 0) Sleep(CLIPBOARD_PAUSE_MS);
    if (!OpenClipboard(nullptr)) continue;
    // Closed however the reading ends: an open clipboard blocks every
    // other program's copy.
    struct Close {
      ~Close() { CloseClipboard(); }
    } closer;
    return open_clipboard_text();
  }
  throw failure_error(Failure::CLIPBOARD_BUSY);
}

// Windows always has its clipboard.
void check_clipboard() {}

// ---- Console ------------------------------------------------------------------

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

// ---- File browser -------------------------------------------------------------

void open_file_browser(const std::filesystem::path& folder) {
  const std::wstring program = explorer_program();
  if (program.empty()) throw failure_error(Failure::BROWSER_MISSING, {"explorer.exe"});
  std::wstring command = L"explorer " + quote_argument(folder.wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    const int code = static_cast<int>(GetLastError());
    throw failure_error(Failure::BROWSER_FAILED, {cause_text(code)}, code);
  }
  // Not waited for: the handles go, the file browser lives on by itself.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace platform
