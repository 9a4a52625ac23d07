// The Windows folder, alone in its file (see windows_folder.h).

#include "platform/windows_folder.h"

#include <windows.h>

#include <string>

namespace platform {

std::wstring windows_folder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length);
}

}  // namespace platform
