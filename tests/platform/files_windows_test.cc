// Files on Windows, run as a Windows program (under wine in CI): CR LF
// line breaks, and UTF-8 names reaching the file system as the same
// wide characters.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "scratch_windows.h"

namespace {

namespace fs = std::filesystem;

TEST(Files, LineBreakIsCrLf) { EXPECT_EQ(platform::line_break(), "\r\n"); }

TEST(Files, Utf8PathReachesTheFileSystemUnchanged) {
  TempFolder folder;
  const std::string name = "中文 ｶﾅ 한국 \U0001F600.md";
  {
    std::ofstream out(folder.path() / platform::utf8_path(name), std::ios::binary);
    out << "x";
  }
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = folder.path().wstring() + L"\\*.md";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), L"中文 ｶﾅ 한국 \U0001F600.md");
}

}  // namespace
