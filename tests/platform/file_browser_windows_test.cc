// The Windows file browser, run as a Windows program (under wine in CI):
// explorer.exe of the Windows folder only, the folder one argument.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/failure.h"
#include "platform/file_browser.h"
#include "scratch_windows.h"
#include "thrown.h"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// This test program is a test build: its Windows folder is the one
// ZEMBLO_TEST_WINDOWS_FOLDER names (windows_folder_stand_in.cc). The
// stand-in explorer.exe beside it writes its command line and its own
// path into the folder it is asked to open.
class FileBrowser : public ::testing::Test {
 protected:
  static std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path().wstring();
  }
  static fs::path stand_in() { return fs::path(own_folder()) / L"explorer.exe"; }

  void SetUp() override {
    // Copies of the stand-in where the tool must not look: the working
    // folder and PATH. Beside this program there is one already.
    fs::copy_file(stand_in(), planted_.path() / L"explorer.exe");
    saved_folder_ = fs::current_path();
    fs::current_path(planted_.path());
    saved_path_ = variable(L"PATH");
    SetEnvironmentVariableW(L"PATH", (planted_.path().wstring() + L";" + saved_path_).c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"ZEMBLO_TEST_WINDOWS_FOLDER", nullptr);
    SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
    fs::current_path(saved_folder_);
  }

  static std::wstring variable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
  }

  // What the stand-in wrote into `folder`, once it has.
  static std::string called(const fs::path& folder) {
    const fs::path marker = folder / "explorer-called.txt";
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) Sleep(50);
    // The stand-in may still be writing when the file first appears.
    std::string text;
    for (int i = 0; i < 40 && text.find('\n') == std::string::npos; ++i) {
      text = read_bytes(marker);
      if (text.find('\n') == std::string::npos) Sleep(50);
    }
    return text;
  }

  static std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  TempFolder planted_;
  fs::path saved_folder_;
  std::wstring saved_path_;
};

TEST_F(FileBrowser, StartsTheWindowsFoldersExplorerWithTheFolderAsOneArgument) {
  TempFolder windows, folder;
  fs::copy_file(stand_in(), windows.path() / L"explorer.exe");
  SetEnvironmentVariableW(L"ZEMBLO_TEST_WINDOWS_FOLDER", windows.path().c_str());
  EXPECT_EQ(thrown([&] { platform::open_file_browser(folder.path()); }).kind,
            errors::Failure::NONE);
  EXPECT_EQ(called(folder.path()), "explorer \"" + utf8(folder.path()) + "\"\n" +
                                       utf8(windows.path() / L"explorer.exe"));
}

// Without explorer.exe in the Windows folder nothing else is started: not
// the one beside the program, in the working folder or along PATH.
TEST_F(FileBrowser, NoOtherExplorerStandsIn) {
  TempFolder empty_windows, folder;
  SetEnvironmentVariableW(L"ZEMBLO_TEST_WINDOWS_FOLDER", empty_windows.path().c_str());
  const errors::Error missing = thrown([&] { platform::open_file_browser(folder.path()); });
  EXPECT_EQ(missing.kind, errors::Failure::BROWSER_FAILED);
  EXPECT_EQ(missing.details,
            std::vector<std::string>{errors::failure_text(errors::Failure::NOT_FOUND)});
  SetEnvironmentVariableW(L"ZEMBLO_TEST_WINDOWS_FOLDER", nullptr);
  const errors::Error unnamed = thrown([&] { platform::open_file_browser(folder.path()); });
  EXPECT_EQ(unnamed.kind, errors::Failure::BROWSER_MISSING);
  EXPECT_EQ(unnamed.details, std::vector<std::string>{"explorer.exe"});
}

}  // namespace
