// The system's file browser, opened on the folder an article was saved
// in.
//
//   platform::open_file_browser("/home/u/articles");

#ifndef PLATFORM_FILE_BROWSER_H_
#define PLATFORM_FILE_BROWSER_H_

#include <filesystem>

namespace platform {

// Starts the system file browser on `folder` without waiting for it and
// without a shell: on Windows explorer.exe of the Windows folder by its
// full path, never one beside the program, in the working folder or
// along PATH; xdg-open on Linux, open on macOS. Throws Error (a BROWSER_
// kind) when it cannot be started.
void open_file_browser(const std::filesystem::path& folder);

}  // namespace platform

#endif  // PLATFORM_FILE_BROWSER_H_
