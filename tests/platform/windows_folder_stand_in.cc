// The Windows folder of test builds: the folder ZEMBLO_TEST_WINDOWS_FOLDER
// names, where a test puts the stand-in explorer.exe (under wine the real
// one never ends); none when it is not set, so that a test never starts
// the real one. Linked into test programs in place of
// src/platform/windows_folder_windows.cc; the tool itself has no
// such hook.

#include "platform/windows_folder.h"

#include <windows.h>

#include <string>

namespace platform {

std::wstring windows_folder() {
  wchar_t folder[32768];
  const DWORD length =
      GetEnvironmentVariableW(L"ZEMBLO_TEST_WINDOWS_FOLDER", folder, sizeof folder / sizeof *folder);
  if (length == 0 || length >= sizeof folder / sizeof *folder) return {};
  return std::wstring(folder, length);
}

}  // namespace platform
