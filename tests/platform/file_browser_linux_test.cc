// The file browser of the Linux desktops: xdg-open started without a
// shell, reaped, and named with its package when missing.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "errors/failure.h"
#include "platform/file_browser.h"
#include "scratch_posix.h"
#include "thrown.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Children of this process that have ended but were not reaped.
int zombie_children() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    std::string stat = read_file(fs::path("/proc") / entry->d_name / "stat");
    // The command name before this parenthesis may itself hold blanks or ')', so parsing starts
    // after the last one: "42 (a) b) Z 7" leaves "Z 7", state Z and parent 7.
    std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(close_paren + 2));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    if (parent == getpid() && state == 'Z') ++zombies;
  }
  closedir(proc);
  return zombies;
}

TEST(OpenFileBrowser, PassesThePathAsOneArgumentWithoutShell) {
  fs::path root = temp_folder();
  fs::path bin = root / "bin";
  // Split at its blanks or expanded by a shell, this name would arrive as several arguments or run
  // a touch.
  fs::path folder = root / "a b $(touch pwned); `touch pwned2` 'c\"";
  fs::create_directories(bin);
  fs::create_directories(folder);
  // Writes the argument count and first argument, then renames, so the polling below never reads a
  // half-written "opened". PATH will hold only bin, where a plain mv is not found; /bin/mv then
  // does it.
  write_script(bin / "xdg-open",
               "printf '%s|%s' \"$#\" \"$1\" > \"${0%/*}/opened.tmp\"\n"
               "mv \"${0%/*}/opened.tmp\" \"${0%/*}/opened\" 2>/dev/null || "
               "/bin/mv \"${0%/*}/opened.tmp\" \"${0%/*}/opened\"\n");
  auto saved = save_env({"PATH"});
  setenv("PATH", bin.c_str(), 1);

  EXPECT_EQ(thrown([&] { platform::open_file_browser(folder); }).kind, errors::Failure::NONE);
  // One deadline serves both waits, for the script's result and for the reaping, as either may
  // come after the call returns.
  auto deadline = steady_clock::now() + milliseconds(15000);
  while (!fs::exists(bin / "opened") && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(read_file(bin / "opened"), "1|" + folder.string());
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(root / "pwned"));

  while (zombie_children() > 0 && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(zombie_children(), 0);

  // PATH still names only bin, so removing the script leaves no xdg-open to find; restoring PATH
  // earlier could bring in an installed one.
  fs::remove(bin / "xdg-open");
  const errors::Error missing = thrown([&] { platform::open_file_browser(folder); });
  EXPECT_EQ(missing.kind, errors::Failure::BROWSER_PACKAGE_MISSING);
  EXPECT_NE(missing.text().find("xdg-open"), std::string::npos) << missing.text();
  restore_env(saved);
  fs::remove_all(root);
}

}  // namespace
