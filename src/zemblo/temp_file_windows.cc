#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>

#include "temp_file.h"

namespace zemblo {
namespace {

// Read by the console control handler, which Windows runs on a thread of
// its own: a fixed buffer, never reallocated while armed.
wchar_t g_path[32768];
volatile LONG g_armed = 0;

BOOL WINAPI on_control(DWORD) {
  // The writer may still hold the file open; then deletion fails and the
  // plainly named temporary file stays behind.
  if (InterlockedCompareExchange(&g_armed, 0, 0)) DeleteFileW(g_path);
  return FALSE;  // go on to the default handler, which ends the process
}

}  // namespace

std::string temp_file_name(unsigned serial) {
  return ".zemblo-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(serial) + ".tmp";
}

void guard_temp_file(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.size() >= sizeof g_path / sizeof g_path[0]) return;
  std::wmemcpy(g_path, text.c_str(), text.size() + 1);
  InterlockedExchange(&g_armed, 1);
  SetConsoleCtrlHandler(on_control, TRUE);
}

void release_temp_file() {
  if (!InterlockedExchange(&g_armed, 0)) return;
  SetConsoleCtrlHandler(on_control, FALSE);
}

}  // namespace zemblo
