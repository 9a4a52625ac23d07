// Test stand-in for explorer.exe (under wine the real one never exits).
// Placed next to the program under test, which looks there first. It
// writes its whole command line, UTF-8, into "explorer-called.txt" inside
// the folder it was asked to open, so a test sees both that the launch
// happened and that the folder reached it as one argument.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

int main() {
  const wchar_t* line = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  if (argv == nullptr || argc != 2) return 1;
  const std::wstring target = std::wstring(argv[1]) + L"\\explorer-called.txt";
  LocalFree(argv);

  const int wide_length = static_cast<int>(wcslen(line));
  const int length = WideCharToMultiByte(CP_UTF8, 0, line, wide_length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, wide_length, utf8.data(), length, nullptr, nullptr);

  HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
