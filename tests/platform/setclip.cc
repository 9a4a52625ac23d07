// Test helper: puts its first argument on the clipboard as CF_UNICODETEXT
// and exits. Under wine the text stays while the wine session lives, so a
// test runs it and the program under test within one "cmd /c". A second
// argument keeps the clipboard open that many milliseconds after setting
// it, as a clipboard manager sometimes does. A first argument "@FILE"
// puts the UTF-8 text of FILE instead, for more than a command line holds.
//
//   setclip.exe "http://127.0.0.1:8080/blog.csdn.net/u/article/details/1"
//   setclip.exe "text" 300
//   setclip.exe @clipboard.txt

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows_text.h"

namespace {

std::wstring text_of(const std::wstring& argument) {
  if (argument.empty() || argument[0] != L'@') return argument;
  std::ifstream in(argument.c_str() + 1, std::ios::binary);
  return platform::to_wide(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring text = text_of(argv != nullptr && argc > 1 ? argv[1] : L"");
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
