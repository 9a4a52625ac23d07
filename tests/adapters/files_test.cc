// write_file_atomically and check_file_name on the real file system of the
// platform (under wine in the cross build).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "adapters/adapters.h"

namespace {

namespace fs = std::filesystem;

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
    const adapters::WriteResult r = adapters::write_file_atomically(target, text);
    EXPECT_EQ(r.failure, adapters::WriteFailure::NONE) << "code " << r.code;
    EXPECT_EQ(read(target), text);
    EXPECT_EQ(names(), std::set<std::string>{"文章.md"});
  }
}

TEST_F(Files, FailuresLeaveTheFolderAsItWas) {
  // The target's name is a folder with content: the rename fails.
  fs::create_directories(dir_ / "T.md" / "inner");
  adapters::WriteResult r = adapters::write_file_atomically(dir_ / "T.md", "x");
  EXPECT_EQ(r.failure, adapters::WriteFailure::SYSTEM);
  EXPECT_NE(adapters::system_error_text(r.code), "");
  EXPECT_TRUE(fs::is_directory(dir_ / "T.md" / "inner"));
  // No such folder: nothing can be created.
  r = adapters::write_file_atomically(dir_ / "missing" / "T.md", "x");
  EXPECT_EQ(r.failure, adapters::WriteFailure::SYSTEM);
  EXPECT_EQ(names(), std::set<std::string>{"T.md"}) << "temporary file left";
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
  const adapters::WriteResult r = adapters::write_file_atomically(target, "new");
  EXPECT_EQ(r.failure, adapters::WriteFailure::READ_ONLY);
  EXPECT_EQ(read(target), "mine");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names(), std::set<std::string>{"ro.md"});
}

TEST_F(Files, NameLimitOfTheFileSystem) {
  int code = 0;
  // 255 bytes is the limit of the usual file systems (and of wine's host).
  EXPECT_EQ(adapters::check_file_name(dir_, std::string(255, 'a'), code),
            adapters::NameCheck::TAKEN);
  const fs::path long_name = std::string(300, 'a');
  const adapters::NameCheck check = adapters::check_file_name(dir_, long_name, code);
  const adapters::WriteResult r = adapters::write_file_atomically(dir_ / long_name, "x");
#ifdef _WIN32
  // Wine reports the host's ENAMETOOLONG as "file not found" (2), not as
  // ERROR_FILENAME_EXCED_RANGE; only the refusal is checked here.
  EXPECT_NE(check, adapters::NameCheck::TAKEN) << "code " << code;
  EXPECT_NE(r.failure, adapters::WriteFailure::NONE);
#else
  EXPECT_EQ(check, adapters::NameCheck::TOO_LONG) << "code " << code;
  EXPECT_EQ(r.failure, adapters::WriteFailure::NAME_TOO_LONG) << "code " << r.code;
#endif
  EXPECT_EQ(adapters::check_file_name(dir_ / "missing", "a.md", code),
            adapters::NameCheck::FAILED);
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
      for (;;) adapters::write_file_atomically(dir_ / "out.md", text);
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
  adapters::write_file_atomically(dir_ / "out.md", "x");
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, current.sa_handler);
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
  EXPECT_EQ(adapters::write_file_atomically(dir_ / "out.md", "new").failure,
            adapters::WriteFailure::NONE);
  EXPECT_EQ(read(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out.md"));
  EXPECT_EQ(read(dir_ / "out.md"), "new");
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
    const adapters::WholeInput in = adapters::read_whole_input(path);
    ASSERT_EQ(in.failure, adapters::ReadFailure::NONE) << c.name;
    EXPECT_TRUE(in.bytes == bytes) << c.name;
#ifndef _WIN32
    // Through a pipe, whose size shows only at its end.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    const adapters::WholeInput piped = adapters::read_whole_input(fifo);
    writer.join();
    fs::remove(fifo);
    ASSERT_EQ(piped.failure, adapters::ReadFailure::NONE) << c.name << " (pipe)";
    EXPECT_TRUE(piped.bytes == bytes) << c.name << " (pipe)";
#endif
  }
}

TEST_F(Files, WholeInputRefusesWhatIsNoFile) {
  fs::create_directories(dir_ / "folder");
  EXPECT_EQ(adapters::read_whole_input(dir_ / "folder").failure,
            adapters::ReadFailure::DIRECTORY);
  const adapters::WholeInput missing = adapters::read_whole_input(dir_ / "missing");
  EXPECT_EQ(missing.failure, adapters::ReadFailure::SYSTEM);
  EXPECT_EQ(missing.code, ENOENT);
#ifndef _WIN32
  EXPECT_EQ(adapters::read_whole_input("/dev/zero").failure,
            adapters::ReadFailure::NOT_FILE_OR_PIPE);
#endif
}

}  // namespace
