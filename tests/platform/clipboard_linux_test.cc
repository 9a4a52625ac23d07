// The clipboard of the Linux desktops: which program is used, what comes
// of what it does, and a real X clipboard.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors/failure.h"
#include "platform/clipboard.h"
#include "scratch_posix.h"
#include "thrown.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What reading the clipboard gives: its text, or the failure it throws.
struct Read {
  std::string text;
  errors::Error failure;
};

Read read_clipboard() {
  Read read;
  read.failure = thrown([&] { read.text = platform::clipboard_text(); });
  return read;
}

TEST(Clipboard, UsesTheFirstInstalledProgram) {
  struct Case {
    const char* name;
    const char* wayland;
    std::vector<const char*> installed;
    std::string text;
    errors::Failure failure;
  };
  using errors::Failure;
  const Case CASES[] = {
      {"Wayland: wl-paste", "wayland-0", {"wl-paste", "xclip", "xsel"},
       "wl-paste --no-newline", Failure::NONE},
      {"X11: wl-paste not used", nullptr, {"wl-paste", "xclip", "xsel"},
       "xclip -selection clipboard -o", Failure::NONE},
      {"xsel without xclip", nullptr, {"xsel"}, "xsel --clipboard --output", Failure::NONE},
      {"Wayland without wl-paste", "wayland-0", {"xclip"},
       "xclip -selection clipboard -o", Failure::NONE},
      {"nothing installed", "wayland-0", {}, "", Failure::CLIPBOARD_NOT_FOUND},
  };
  auto saved = save_env({"PATH", "WAYLAND_DISPLAY", "DISPLAY"});
  for (const Case& c : CASES) {
    fs::path bin = temp_folder();
    for (const char* program : c.installed) {
      write_script(bin / program,
                   std::string("printf '%s' \"") + program + " $*\"\n");
    }
    setenv("PATH", bin.c_str(), 1);
    set_env("WAYLAND_DISPLAY", c.wayland);
    setenv("DISPLAY", ":99", 1);
    const Read read = read_clipboard();
    EXPECT_EQ(read.text, c.text) << c.name;
    EXPECT_EQ(read.failure.kind, c.failure) << c.name;
    EXPECT_EQ(thrown(platform::check_clipboard).kind == errors::Failure::NONE,
              !c.installed.empty())
        << c.name;
    fs::remove_all(bin);
  }
  restore_env(saved);
}

TEST(Clipboard, TextOfTheProgramOrWhyNot) {
  using errors::Failure;
  const std::string limit = errors::duration(2000);
  struct Case {
    const char* name;
    std::string script;
    std::string text;
    Failure failure;  // NONE for none
    std::vector<std::string> details;
  };
  const Case CASES[] = {
      {"CJK and line breaks kept", "printf '  中文 地址\\n第二行\\n'\n",
       "  中文 地址\n第二行\n", Failure::NONE, {}},
      {"invalid UTF-8 replaced", "printf 'a\\377b'\n", "a\xEF\xBF\xBD" "b", Failure::NONE, {}},
      {"no text on the clipboard", "echo 'Error: target STRING not available' >&2\nexit 1\n",
       "", Failure::NONE, {}},
      {"failing program", "printf 'half'\nexit 1\n", "", Failure::CLIPBOARD_PROGRAM_FAILED,
       {"xclip", "1"}},
      {"failing program without output", "exit 2\n", "", Failure::CLIPBOARD_PROGRAM_FAILED,
       {"xclip", "2"}},
      {"program killed", "kill -9 $$\n", "", Failure::CLIPBOARD_PROGRAM_KILLED, {"xclip", "9"}},
      {"hung program and its children stopped",
       "/bin/sleep 30 &\nprintf partial\nexec /bin/sleep 30\n", "",
       Failure::CLIPBOARD_TIMED_OUT, {"xclip", limit}},
      {"program lingering after closing its output",
       "printf text\nexec >&-\nexec /bin/sleep 30\n", "", Failure::CLIPBOARD_TIMED_OUT,
       {"xclip", limit}},
      {"more than 16 MiB", "exec /usr/bin/yes\n", "", Failure::CLIPBOARD_TOO_LARGE,
       {errors::amount(16 << 20)}},
      {"interpreter missing", "#!/nonexistent/sh\n", "", Failure::CLIPBOARD_NOT_STARTED,
       {"xclip", errors::failure_text(Failure::NOT_FOUND)}},
  };
  auto saved = save_env({"PATH", "WAYLAND_DISPLAY"});
  unsetenv("WAYLAND_DISPLAY");
  for (const Case& c : CASES) {
    fs::path bin = temp_folder();
    if (c.script.rfind("#!", 0) == 0) {
      write_file(bin / "xclip", c.script);
      chmod((bin / "xclip").c_str(), 0755);
    } else {
      write_script(bin / "xclip", c.script);
    }
    setenv("PATH", bin.c_str(), 1);
    auto start = steady_clock::now();
    const Read read = read_clipboard();
    EXPECT_EQ(read.text, c.text) << c.name;
    EXPECT_EQ(read.failure.kind, c.failure) << c.name << ": " << read.failure.text();
    EXPECT_EQ(read.failure.details, c.details) << c.name;
    // The hung programs end at the 2 s limit, the others in milliseconds;
    // what follows the limit (stopping them) takes milliseconds too, so
    // 5 s leaves each far more than 10 times what it needs.
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000)) << c.name;
    fs::remove_all(bin);
  }
  restore_env(saved);
}

// An X server of the test's own, stopped with it. On a display shared with
// other tests, an X server started without -noreset (as xvfb-run starts
// it) resets when its last client leaves: the selection is dropped and
// the connections that arrive meanwhile are closed, so an xclip started
// at that moment fails ("Can't open display"). This one has no client but
// the test's and never resets; -displayfd lets it take a free display
// number itself.
struct OwnDisplay {
  pid_t server = -1;
  std::string name;  // ":1"; empty when Xvfb did not start

  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
};

OwnDisplay::OwnDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                        "-screen", "0", "640x480x24", nullptr};
  const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    server = -1;
    close(fds[0]);
    return;
  }
  // The number comes once the server takes connections; end of file if it
  // ended first.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name = ":" + number;
}

OwnDisplay::~OwnDisplay() {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

// Puts `text` on the X clipboard; the xclip that owns it is returned and
// must be killed.
pid_t set_x_clipboard(const std::string& text) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // -quiet keeps xclip in the foreground, where it chats on stdout.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"xclip", "-selection", "clipboard", "-quiet", nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "xclip", &actions, nullptr,
                             const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned == 0) {
    EXPECT_EQ(write(fds[1], text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  close(fds[1]);
  return spawned == 0 ? pid : -1;
}

TEST(Clipboard, ReadsTheXClipboard) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xclip is not installed";
  }
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb is not installed";
  }
  const OwnDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  auto saved = save_env({"WAYLAND_DISPLAY", "DISPLAY"});
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", display.name.c_str(), 1);
  const std::string TEXTS[] = {
      "https://blog.csdn.net/u/article/details/1",
      " 中文标题 かな 한글\n第二行 ",
  };
  for (const std::string& text : TEXTS) {
    pid_t owner = set_x_clipboard(text);
    ASSERT_GT(owner, 0);
    // xclip takes the selection once it has read all of its input.
    std::string got;
    auto deadline = steady_clock::now() + milliseconds(15000);
    while ((got = read_clipboard().text) != text &&
           steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_EQ(got, text);
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
  }
  EXPECT_EQ(thrown(platform::check_clipboard).kind, errors::Failure::NONE);
  restore_env(saved);
}

}  // namespace
