// Test stand-in for explorer.exe (under wine the real one never exits).
// Test builds start it from the folder ZEMBLO_TEST_WINDOWS_FOLDER names
// (windows_folder_stand_in.cc); copies of it planted elsewhere show that
// nothing else is started. It writes its whole command line and, on a
// second line, its own path, UTF-8, into "explorer-called.txt" inside the
// folder it was asked to open, so a test sees that the launch happened,
// which program ran, and that the folder reached it as one argument.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  const int wide_length = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr,
                      nullptr);
  return text;
}

}  // namespace

int main() {
  const wchar_t* line = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  if (argv == nullptr || argc != 2) return 1;
  const std::wstring target = std::wstring(argv[1]) + L"\\explorer-called.txt";
  LocalFree(argv);

  wchar_t self[32768];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, sizeof self / sizeof *self);
  const std::string text = utf8(line) + "\n" + utf8(std::wstring(self, self_length));

  HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
