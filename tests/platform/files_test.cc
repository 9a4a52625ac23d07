// write_file_atomically, file_system_takes and read_whole_input on the
// real file system of the platform (under wine in the cross build).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/input.h"
#include "thrown.h"

namespace {

namespace fs = std::filesystem;

// Far above every input of these tests.
constexpr std::size_t NO_LIMIT = std::size_t{1} << 30;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("files_test_" + std::string(info->name()) + "_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::u8string name = entry.path().filename().u8string();
      out.emplace(name.begin(), name.end());
    }
    return out;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(Files, WritesNewAndReplacesWholeLeavingNoTemporaryFile) {
  const fs::path target = dir_ / fs::path(u8"文章.md");
  const std::string big(1 << 20, 'x');
  for (const std::string& text : {std::string("first version, long"), std::string("short"),
                                  big, std::string()}) {
    EXPECT_EQ(thrown([&] { platform::write_file_atomically(target, text); }).kind,
              errors::Failure::NONE);
    EXPECT_EQ(read(target), text);
    EXPECT_EQ(names(), std::set<std::string>{"文章.md"});
  }
}

TEST_F(Files, FailuresLeaveTheFolderAsItWas) {
  // The target's name is a folder with content: the rename fails.
  fs::create_directories(dir_ / "T.md" / "inner");
  errors::Error e = thrown([&] { platform::write_file_atomically(dir_ / "T.md", "x"); });
  EXPECT_EQ(e.kind, errors::Failure::WRITE_FAILED);
  EXPECT_EQ(e.details, (std::vector<std::string>{"T.md", platform::cause_text(e.code)}));
  EXPECT_NE(platform::system_error_text(e.code), "");
  EXPECT_TRUE(fs::is_directory(dir_ / "T.md" / "inner"));
  // No such folder: nothing can be created.
  e = thrown([&] { platform::write_file_atomically(dir_ / "missing" / "T.md", "x"); });
  EXPECT_EQ(e.kind, errors::Failure::WRITE_FAILED);
  EXPECT_EQ(names(), std::set<std::string>{"T.md"}) << "temporary file left";
}

// Each failure reads the same on every platform, though Windows names two
// of them otherwise (a folder in the way as "access denied", a file in the
// path as "path not found").
TEST_F(Files, WriteFailuresReadTheSameEverywhere) {
  fs::create_directories(dir_ / "T.md" / "inner");
  std::ofstream(dir_ / "afile", std::ios::binary) << "x";
  struct Case {
    const char* name;
    fs::path target;
    errors::Failure cause;
  };
  const Case cases[] = {
      {"folder in the way", dir_ / "T.md", errors::Failure::FOLDER_IN_THE_WAY},
      {"no such folder", dir_ / "missing" / "T.md", errors::Failure::NOT_FOUND},
      {"a file in the path", dir_ / "afile" / "T.md", errors::Failure::NOT_A_FOLDER},
      {"a file deeper in the path", dir_ / "afile" / "sub" / "T.md",
       errors::Failure::NOT_A_FOLDER},
  };
  for (const Case& c : cases) {
    const errors::Error e = thrown([&] { platform::write_file_atomically(c.target, "x"); });
    EXPECT_EQ(e.kind, errors::Failure::WRITE_FAILED) << c.name << ": " << e.text();
    EXPECT_EQ(e.details, (std::vector<std::string>{"T.md", errors::failure_text(c.cause)}))
        << c.name << ", code " << e.code;
    EXPECT_EQ(platform::cause_of(e.code), c.cause) << c.name << ", code " << e.code;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "T.md" / "inner"));
  EXPECT_EQ(names(), (std::set<std::string>{"T.md", "afile"})) << "temporary file left";
}

TEST_F(Files, ReadOnlyTargetIsRefusedAndKept) {
  const fs::path target = dir_ / "ro.md";
  std::ofstream(target, std::ios::binary) << "mine";
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
  if (access(target.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "running as root, who may write any file; files_test.py checks this as nobody";
  }
#endif
  const errors::Error e = thrown([&] { platform::write_file_atomically(target, "new"); });
  EXPECT_EQ(e.kind, errors::Failure::TARGET_READ_ONLY);
  EXPECT_EQ(e.details, std::vector<std::string>{"ro.md"});
  EXPECT_EQ(read(target), "mine");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names(), std::set<std::string>{"ro.md"});
}

TEST_F(Files, NameLimitOfTheFileSystem) {
  // 255 bytes is the limit of the usual file systems (and of wine's host).
  EXPECT_TRUE(platform::file_system_takes(dir_, std::string(255, 'a')));
  const fs::path long_name = std::string(300, 'a');
  const errors::Error write =
      thrown([&] { platform::write_file_atomically(dir_ / long_name, "x"); });
#ifdef _WIN32
  // Wine reports the host's ENAMETOOLONG as "file not found" (2), not as
  // ERROR_FILENAME_EXCED_RANGE; only the refusal is checked here.
  const errors::Error check =
      thrown([&] { EXPECT_FALSE(platform::file_system_takes(dir_, long_name)); });
  static_cast<void>(check);
  EXPECT_NE(write.kind, errors::Failure::NONE);
#else
  EXPECT_FALSE(platform::file_system_takes(dir_, long_name));
  EXPECT_EQ(write.kind, errors::Failure::FILE_NAME_TOO_LONG) << "code " << write.code;
  EXPECT_EQ(write.details, std::vector<std::string>{long_name.string()});
#endif
  const errors::Error probe =
      thrown([&] { platform::file_system_takes(dir_ / "missing", "a.md"); });
  EXPECT_EQ(probe.kind, errors::Failure::WRITE_FAILED);
  EXPECT_EQ(probe.details.front(), "a.md");
  EXPECT_EQ(names(), std::set<std::string>{}) << "probe or temporary file left";
}

#ifndef _WIN32
// An interrupt at any moment of a write leaves no temporary file: the
// child writes without end until the signal comes.
TEST_F(Files, InterruptLeavesNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string text(std::size_t{4} << 20, 'x');
      for (;;) platform::write_file_atomically(dir_ / "out.md", text);
    }
    bool seen = false;  // wait until a write is under way
    for (int i = 0; i < 2000 && !seen; ++i) {
      for (const std::string& name : names()) seen = seen || name.rfind(".~", 0) == 0;
      if (!seen) usleep(1000);
    }
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(seen);
    for (const std::string& name : names()) {
      EXPECT_EQ(name, "out.md") << "left behind after signal " << sig;
    }
  }
  // The handler is gone after a write: the signal ends the process as usual.
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  platform::write_file_atomically(dir_ / "out.md", "x");
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, current.sa_handler);
}

// What the user set on the file replaced stays: its permission bits, its
// owner where the process may set it (root), and the user's own links,
// which are written through. A link someone else owns is not followed.
TEST_F(Files, ReplacingKeepsWhatTheUserSet) {
  const fs::path target = dir_ / "mode.md";
  for (const mode_t mode : {0600, 0640, 0604, 0660}) {
    std::ofstream(target, std::ios::binary) << "old";
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    platform::write_file_atomically(target, "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read(target), "new");
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    platform::write_file_atomically(target, "newer");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }

  // link.md -> sub/hop (relative, from its own folder) -> real.md (absolute)
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "real.md", std::ios::binary) << "old";
  ASSERT_EQ(chmod((dir_ / "real.md").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "real.md", dir_ / "sub" / "hop");
  fs::create_symlink("sub/hop", dir_ / "link.md");
  platform::write_file_atomically(dir_ / "link.md", "through");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.md"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "hop"));
  EXPECT_EQ(read(dir_ / "real.md"), "through");
  EXPECT_EQ(fs::status(dir_ / "real.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // A link to nothing yet: the file is made where it points.
  fs::create_symlink("made.md", dir_ / "dangling.md");
  platform::write_file_atomically(dir_ / "dangling.md", "made");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.md"));
  EXPECT_EQ(read(dir_ / "made.md"), "made");
  // Links without end are refused.
  fs::create_symlink("loop.md", dir_ / "loop.md");
  const errors::Error loop = thrown([&] { platform::write_file_atomically(dir_ / "loop.md", "x"); });
  EXPECT_EQ(loop.kind, errors::Failure::WRITE_FAILED);
  EXPECT_EQ(loop.code, ELOOP);
  EXPECT_EQ(names(), (std::set<std::string>{"dangling.md", "link.md", "loop.md", "made.md",
                                            "mode.md", "real.md", "sub"}));

  if (geteuid() == 0) {
    // Another user's link, as one planted in a shared folder would be.
    fs::create_symlink(dir_ / "real.md", dir_ / "planted.md");
    ASSERT_EQ(lchown((dir_ / "planted.md").c_str(), 65534, 65534), 0);
    platform::write_file_atomically(dir_ / "planted.md", "planted");
    EXPECT_FALSE(fs::is_symlink(dir_ / "planted.md"));
    EXPECT_EQ(read(dir_ / "planted.md"), "planted");
    EXPECT_EQ(read(dir_ / "real.md"), "through");
  }
}

// The names of the temporary files of the past are predictable; links
// planted there no longer matter.
TEST_F(Files, PlantedLinksAreNeverFollowed) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim, std::ios::binary) << "victim";
  fs::create_symlink(victim, dir_ / "out.md.quenlo-tmp");
  for (int pid = getpid(); pid < getpid() + 20; ++pid) {
    fs::create_symlink(victim, dir_ / (".zemblo-" + std::to_string(pid) + "-1.tmp"));
  }
  platform::write_file_atomically(dir_ / "out.md", "new");
  EXPECT_EQ(read(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out.md"));
  EXPECT_EQ(read(dir_ / "out.md"), "new");
}
#endif

#ifdef _WIN32
// Windows keeps what the user set on a file it replaces: its attributes
// (and its security, which wine does not keep). In a folder whose path
// takes 254 characters as well, which leaves MAX_PATH no room.
TEST_F(Files, ReplacingKeepsTheAttributes) {
  fs::path deep = dir_;
  while (deep.native().size() < 254) {
    deep /= std::wstring(std::min<std::size_t>(100, 254 - deep.native().size() - 1), L'd');
  }
  fs::create_directories(deep);
  for (const fs::path& folder : {dir_, deep}) {
    const fs::path target = folder / fs::path(u8"隐藏的文章.md");
    platform::write_file_atomically(target, "old");
    const std::wstring extended = L"\\\\?\\" + target.wstring();
    ASSERT_TRUE(SetFileAttributesW(extended.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(thrown([&] { platform::write_file_atomically(target, "new"); }).kind,
              errors::Failure::NONE);
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << folder;
    EXPECT_EQ(read(extended), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              folder == dir_ ? 2 : 1)
        << "temporary file left in " << folder;
  }
}
#endif

// ---- Whole inputs ----------------------------------------------------------------

// Each file or pipe comes back byte for byte, whatever its size against
// the buffer's steps (small ones from the heap, large ones in 2 MiB pages).
TEST_F(Files, WholeInputIsTheFileExactly) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"one page", 4096},
      {"one byte short of 2 MiB", (2 << 20) - 1},
      {"2 MiB", 2 << 20},
      {"5 MiB and three", (5 << 20) + 3},
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const fs::path path = dir_ / "in.html";
    std::ofstream(path, std::ios::binary) << bytes;
    const platform::WholeInput in = platform::read_whole_input(path, NO_LIMIT);
    EXPECT_TRUE(in.bytes == bytes) << c.name;
#ifndef _WIN32
    // Through a pipe, whose size shows only at its end.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    const platform::WholeInput piped = platform::read_whole_input(fifo, NO_LIMIT);
    writer.join();
    fs::remove(fifo);
    EXPECT_TRUE(piped.bytes == bytes) << c.name << " (pipe)";
#endif
  }
}

TEST_F(Files, WholeInputRefusesWhatIsNoFile) {
  fs::create_directories(dir_ / "folder");
  const auto read_failure = [](const fs::path& path) {
    return thrown([&] { platform::read_whole_input(path, NO_LIMIT); });
  };
  EXPECT_EQ(read_failure(dir_ / "folder").kind, errors::Failure::INPUT_IS_FOLDER);
  const errors::Error missing = read_failure(dir_ / "missing");
  EXPECT_EQ(missing.kind, errors::Failure::READ_FAILED);
  EXPECT_EQ(missing.code, ENOENT);
#ifndef _WIN32
  EXPECT_EQ(read_failure("/dev/zero").kind, errors::Failure::INPUT_NOT_FILE_OR_PIPE);
#endif
}

// Past the limit an input is refused, whether its size shows at once (a
// file) or only while reading (a pipe), also where the buffer's steps and
// the limit fall apart.
TEST_F(Files, WholeInputPastTheLimitIsRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t limit;
  };
#ifndef _WIN32
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
#endif
  const Case cases[] = {
      {"empty, limit 0", 0, 0},
      {"one byte, limit 0", 1, 0},
      {"at the limit", 100000, 100000},
      {"one byte past", 100001, 100000},
      {"past a limit in the middle of a 2 MiB step", 3 << 20, (2 << 20) + 5},
      {"at a limit of 3 MiB", 3 << 20, 3 << 20},
  };
  for (const Case& c : cases) {
    const std::string bytes(c.size, 'h');
    const fs::path path = dir_ / "in.html";
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::pair<std::string, fs::path>> inputs = {{"file", path}};
#ifndef _WIN32
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    inputs.emplace_back("pipe", fifo);
#endif
    for (const auto& [kind, input] : inputs) {
      std::thread writer;
      if (kind == "pipe") {
        writer = std::thread([&, target = input] {
          std::ofstream out(target, std::ios::binary);
          out << bytes;
        });
      }
      platform::WholeInput in;
      const errors::Error e =
          thrown([&] { in = platform::read_whole_input(input, c.limit); });
      // A reader that stops early leaves the writer a closed pipe
      // (SIGPIPE is ignored here).
      if (writer.joinable()) writer.join();
      if (c.size <= c.limit) {
        EXPECT_EQ(e.kind, errors::Failure::NONE) << c.name << " (" << kind << ")";
        EXPECT_EQ(in.bytes.size(), c.size) << c.name << " (" << kind << ")";
      } else {
        EXPECT_EQ(e.kind, errors::Failure::INPUT_OVER_LIMIT) << c.name << " (" << kind << ")";
        EXPECT_EQ(e.details, (std::vector<std::string>{platform::path_to_utf8(input),
                                                       errors::amount(c.limit)}))
            << c.name;
      }
    }
    std::error_code ignored;
    fs::remove(dir_ / "fifo", ignored);
  }
#ifndef _WIN32
  sigaction(SIGPIPE, &previous, nullptr);
#endif
}

#ifndef _WIN32
// Standard input that never ends (the zero device) ends at the limit.
TEST_F(Files, EndlessStandardInputStopsAtTheLimit) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  const int saved = dup(0);
  dup2(zero, 0);
  const errors::Error e = thrown([] { platform::read_whole_input("", 8 << 20); });
  dup2(saved, 0);
  close(saved);
  close(zero);
  EXPECT_EQ(e.kind, errors::Failure::INPUT_OVER_LIMIT);
  EXPECT_EQ(e.details, (std::vector<std::string>{std::string(errors::STANDARD_INPUT),
                                                 errors::amount(8 << 20)}));
}
#endif

// ---- Names the platform cannot use --------------------------------------------

#ifndef _WIN32
TEST(FileNames, RefusedWhereThePlatformCannotUseThem) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case CASES[] = {
      {"标题.md", true},      {".md", true},          {"CON.md", true},
      {"a:b*?.md", true},     {".", false},           {"..", false},
      {"a/b.md", false},      {std::string("a\0b", 3), false},
  };
  for (const Case& c : CASES) {
    const errors::Error e = thrown([&] { platform::check_file_name(c.name); });
    EXPECT_EQ(e.kind == errors::Failure::NONE, c.usable) << "\"" << c.name << "\"";
    EXPECT_EQ(e.text().find('\n'), std::string::npos);
  }
}
#else
TEST(FileNames, RefusedWhereThePlatformCannotUseThem) {
  for (std::string_view name : {"CON.md", "nul.md", "Com3.md", "LPT9.md", "aux"}) {
    const errors::Error e = thrown([&] { platform::check_file_name(name); });
    EXPECT_EQ(e.kind, errors::Failure::NAME_RESERVED) << name;
    EXPECT_EQ(e.text().find('\n'), std::string::npos) << name;
    EXPECT_NE(e.text().find(name), std::string::npos) << name;
  }
  for (std::string_view name : {"标题.md", "CONSOLE.md", ".md"}) {
    EXPECT_EQ(thrown([&] { platform::check_file_name(name); }).kind, errors::Failure::NONE)
        << name;
  }
}
#endif

}  // namespace
