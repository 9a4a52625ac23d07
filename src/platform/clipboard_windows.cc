// The clipboard on Windows, read as UTF-16 through the wide-character
// functions, so that no text is narrowed to the ANSI code page on the
// way.

#include "platform/clipboard.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "platform/os_errors.h"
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

}  // namespace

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

}  // namespace platform
