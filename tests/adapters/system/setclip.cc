// Test helper: puts its first argument on the clipboard as CF_UNICODETEXT
// and exits. Under wine the text stays while the wine session lives, so a
// test runs it and the program under test within one "cmd /c". A second
// argument keeps the clipboard open that many milliseconds after setting
// it, as a clipboard manager sometimes does. A first argument "@FILE"
// takes the text from the UTF-8 file FILE instead, for texts a command
// line cannot carry (line breaks).
//
//   setclip.exe "http://127.0.0.1:8080/blog.csdn.net/u/article/details/1"
//   setclip.exe "text" 300
//   setclip.exe @Z:\tmp\clip.txt

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The text of a UTF-8 file; "" when it cannot be read.
std::wstring file_text(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  std::wstring text(read, L'\0');
  text.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, bytes.data(), static_cast<int>(read), text.data(), static_cast<int>(read))));
  return text;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring text = argv != nullptr && argc > 1 ? argv[1] : L"";
  if (!text.empty() && text.front() == L'@') text = file_text(text.c_str() + 1);
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
  const DWORD hold_ms = argv != nullptr && argc > 2 ? wcstoul(argv[2], nullptr, 10) : 0;
  // Another program may hold it for a moment just now.
  bool open = false;
  for (int i = 0; i < 100 && !(open = OpenClipboard(owner)); ++i) Sleep(20);
  if (!open) return 1;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return 2;
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (hold_ms > 0) Sleep(hold_ms);
  CloseClipboard();
  return ok ? 0 : 3;
}
