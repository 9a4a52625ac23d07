// The Windows clipboard, run as a Windows program (under wine in CI): its
// text as UTF-8, and a clipboard another program holds open.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "errors/failure.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "thrown.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(std::string_view utf8) {
  return platform::utf8_path(utf8).wstring();
}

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

}  // namespace
