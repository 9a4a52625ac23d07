// UTF-8 <-> UTF-16 for the Windows files of the platform layer. Windows
// takes Unicode only through its wide-character functions; every text of
// the programs is UTF-8, so each call into Windows goes through these two.
//
//   to_wide("你好") == L"你好"
//   to_utf8(L"你好") == "你好"
//
// Invalid UTF-8 becomes U+FFFD; an unpaired surrogate becomes U+FFFD.

#ifndef PLATFORM_WINDOWS_TEXT_H_
#define PLATFORM_WINDOWS_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

// An operation a folder does not support: Windows' code for it, which
// mingw-w64's headers do not name.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

namespace platform {

inline std::wstring to_wide(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) return wide;
  // MultiByteToWideChar takes an int length; pages can be large but never
  // reach 2 GiB (the HTTP body is limited far below that).
  const int size = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (count <= 0) return wide;
  wide.resize(static_cast<std::size_t>(count));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), count);
  return wide;
}

inline std::string to_utf8(std::wstring_view wide) {
  std::string utf8;
  if (wide.empty()) return utf8;
  const int size = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return utf8;
  utf8.resize(static_cast<std::size_t>(count));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

// The system's text for an error code, on one line ("" when it has none),
// in `language` (0: the user's).
inline std::string system_message(DWORD code, HMODULE module = nullptr, LANGID language = 0) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  DWORD length = FormatMessageW(flags, module, code, language,
                                reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
  return to_utf8(text);
}

}  // namespace platform

#endif  // PLATFORM_WINDOWS_TEXT_H_
