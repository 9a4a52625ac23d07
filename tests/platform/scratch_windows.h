// A scratch folder for the platform tests on Windows, whose name holds
// CJK characters and a blank, as users' folders do. Header only.
//
//   TempFolder folder;  // %TEMP%\zemblo 测试-<process>-<n>, removed at the end
//   fs::copy_file(from, folder.path() / L"explorer.exe");

#ifndef TESTS_PLATFORM_SCRATCH_WINDOWS_H_
#define TESTS_PLATFORM_SCRATCH_WINDOWS_H_

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

// A fresh folder under the temporary folder, with CJK characters and a
// blank in its name; removed at the end.
class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            platform::utf8_path("zemblo 测试-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(counter_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

#endif  // TESTS_PLATFORM_SCRATCH_WINDOWS_H_
