// Header only.
// Text out to a standard handle on Windows, for the Windows files of the
// platform layer: a console window takes UTF-16 through WriteConsoleW,
// since its code page (936 on a Chinese system) would garble UTF-8 bytes;
// a pipe or a file takes the UTF-8 bytes themselves.
//
//   write_text(GetStdHandle(STD_OUTPUT_HANDLE), "## 标题\n");

#ifndef PLATFORM_CONSOLE_WINDOWS_H_
#define PLATFORM_CONSOLE_WINDOWS_H_

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/windows_text.h"

namespace platform {

inline bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// False when the handle takes not all of `bytes`.
inline bool write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The console takes at most this much text per WriteConsoleW call on old
// Windows versions.
inline constexpr std::size_t CONSOLE_CHUNK = 8192;

inline bool write_console(HANDLE handle, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), CONSOLE_CHUNK);
    // Never split a surrogate pair between two calls.
    if (size < text.size() && IS_HIGH_SURROGATE(text[size - 1])) --size;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// Writes UTF-8 `text` to `handle` as the handle needs it; false when it
// takes not all of it. A long text is converted piece by piece, each cut
// at a character boundary, so that it is never held twice.
inline bool write_text(HANDLE handle, std::string_view utf8) {
  if (!is_console(handle)) return write_bytes(handle, utf8);
  constexpr std::size_t PIECE = 16 * CONSOLE_CHUNK;
  while (!utf8.empty()) {
    std::size_t size = std::min(utf8.size(), PIECE);
    std::size_t cut = size;
    while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    if (cut > 0) size = cut;  // else no boundary near: ill-formed bytes, U+FFFD either way
    if (!write_console(handle, to_wide(utf8.substr(0, size)))) return false;
    utf8.remove_prefix(size);
  }
  return true;
}

}  // namespace platform

#endif  // PLATFORM_CONSOLE_WINDOWS_H_
