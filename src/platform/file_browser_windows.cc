// The file browser on Windows: explorer.exe of the Windows folder,
// started through CreateProcessW with the folder as one quoted argument.

#include "platform/file_browser.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/windows_folder.h"

namespace platform {

using errors::Failure;
using errors::failure_error;
namespace {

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
