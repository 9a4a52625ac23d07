// The Windows desktop and file names, run as a Windows program (under
// wine in CI): clipboard, console redirection, wide file names and the
// file browser launch.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "errors/failure.h"
#include "platform/files.h"
#include "thrown.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(std::string_view utf8) {
  return platform::utf8_path(utf8).wstring();
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the temporary folder, with CJK characters and a
// blank in its name; removed at the end.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() /
            platform::utf8_path("zemblo 测试-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// ---- Clipboard ------------------------------------------------------------------

// The clipboard of the wine session (or of the desktop): set here through
// Win32 directly, read back through the adapter.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override { DestroyWindow(owner_); }

  void set_text(std::wstring_view text) {
    ASSERT_TRUE(OpenClipboard(owner_));
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    text.copy(target, text.size());
    target[text.size()] = L'\0';
    GlobalUnlock(memory);
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    CloseClipboard();
  }

  void set_no_text() {
    ASSERT_TRUE(OpenClipboard(owner_));
    EmptyClipboard();
    const UINT format = RegisterClipboardFormatW(L"zemblo-test-binary");
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(SetClipboardData(format, memory), nullptr);
    CloseClipboard();
  }

  HWND owner_ = nullptr;
};

TEST_F(Clipboard, CjkTextComesBackAsUtf8) {
  const std::string text =
      "https://blog.csdn.net/u/article/details/1 中文标题 ｶﾅ 한국어 \U0001F600\r\n第二行";
  set_text(wide(text));
  EXPECT_EQ(platform::clipboard_text(), text);
  EXPECT_EQ(thrown(platform::check_clipboard).kind, errors::Failure::NONE);
}

TEST_F(Clipboard, NoTextIsEmpty) {
  set_no_text();
  EXPECT_EQ(platform::clipboard_text(), "");
  set_text(L"");
  EXPECT_EQ(platform::clipboard_text(), "");
}

// setclip.exe (built beside this test) sets the text and keeps the
// clipboard open for a while, as another program would.
class HeldClipboard : public Clipboard {
 protected:
  void hold(std::wstring_view text, int milliseconds) {
    std::wstring command = L"\"" + own_folder() + L"\\setclip.exe\" \"" + std::wstring(text) +
                           L"\" " + std::to_wstring(milliseconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &holder_));
    CloseHandle(holder_.hThread);
    // Held from the moment this process can no longer open it. Opened
    // here without a window: a window of this thread owning the clipboard
    // would have to answer setclip's EmptyClipboard, and this thread is
    // not pumping messages.
    for (int i = 0; i < 500; ++i) {
      if (!OpenClipboard(nullptr)) return;
      CloseClipboard();
      Sleep(10);
    }
    FAIL() << "setclip.exe never opened the clipboard";
  }
  void TearDown() override {
    if (holder_.hProcess) {
      // One held until it is let go is let go now.
      if (WaitForSingleObject(holder_.hProcess, 10000) == WAIT_TIMEOUT) {
        TerminateProcess(holder_.hProcess, 0);
        WaitForSingleObject(holder_.hProcess, 10000);
      }
      CloseHandle(holder_.hProcess);
    }
    Clipboard::TearDown();
  }

  static std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path().wstring();
  }

  PROCESS_INFORMATION holder_{};
};

// The reader tries for about 450 ms; a hold of 40 ms leaves it 11 times
// the time.
TEST_F(HeldClipboard, BrieflyHeldIsWaitedFor) {
  hold(L"被占用后的新文本", 40);
  EXPECT_EQ(platform::clipboard_text(), "被占用后的新文本");
}

// Held until the test ends: the reader's 450 ms run out however slow the
// machine, and 5 s leaves it 11 times that to say so.
TEST_F(HeldClipboard, HeldForLongSaysWhySoon) {
  hold(L"新的", 600000);
  const auto start = std::chrono::steady_clock::now();
  const errors::Error e = thrown(platform::clipboard_text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(e.kind, errors::Failure::CLIPBOARD_BUSY);
}

// ---- Console, redirected --------------------------------------------------------

// Swaps a standard handle for one end of a pipe for the life of the object.
class Redirect {
 public:
  explicit Redirect(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    CreatePipe(&read_, &write_, nullptr, 1 << 20);
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~Redirect() {
    SetStdHandle(which_, saved_);
    if (read_) CloseHandle(read_);
    if (write_) CloseHandle(write_);
  }
  // Output side: everything written so far.
  std::string written() {
    SetStdHandle(which_, saved_);
    CloseHandle(write_);
    write_ = nullptr;
    std::string bytes;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      bytes.append(buffer, count);
    }
    return bytes;
  }
  // Input side: `bytes` and then end of input.
  void feed(std::string_view bytes) {
    DWORD count = 0;
    WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr);
    CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(ConsoleRedirected, LinesAreUtf8WithCrLf) {
  Redirect out(STD_OUTPUT_HANDLE);
  platform::console_line("获取文章完成");
  platform::console_line("你的剪切板不是文章的url\nhello");
  platform::console_line("已有\r\n换行");
  EXPECT_EQ(out.written(),
            "获取文章完成\r\n"
            "你的剪切板不是文章的url\r\nhello\r\n"
            "已有\r\n换行\r\n");
}

TEST(ConsoleRedirected, PromptReadsLinesUntilEndOfInput) {
  Redirect in(STD_INPUT_HANDLE);
  Redirect out(STD_OUTPUT_HANDLE);
  in.feed("第一行\r\n\r\nsecond\nlast");
  std::string line = "stale";
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "第一行");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(platform::console_prompt("按任意键继续 ", line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(platform::console_prompt("按任意键继续 ", line));
  std::string prompts;
  for (int i = 0; i < 5; ++i) prompts += "按任意键继续 ";
  EXPECT_EQ(out.written(), prompts);
}

// ---- Files ------------------------------------------------------------------------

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

// ---- File browser ------------------------------------------------------------------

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
