// The Windows folder, the only place the file browser is started from:
// never beside zemblo.exe (users keep it in Downloads, where a web page
// can drop a file named explorer.exe), nor in the working folder or along
// PATH.
//
//   windows_folder() == L"C:\\Windows"   (as a rule)

#ifndef PLATFORM_WINDOWS_FOLDER_H_
#define PLATFORM_WINDOWS_FOLDER_H_

#include <string>

namespace platform {

// The system's Windows folder (GetSystemWindowsDirectoryW: the shared one
// also where Terminal Services give each user a folder of their own);
// empty when Windows does not tell. It is defined alone in
// windows_folder_windows.cc, so that a test build can link a folder of
// its own in its place: under wine the real explorer.exe never ends.
std::wstring windows_folder();

}  // namespace platform

#endif  // PLATFORM_WINDOWS_FOLDER_H_
