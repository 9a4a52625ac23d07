// The command line's input: what it refuses, before any output exists.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "quenlo_cli/cli.h"

namespace {

namespace fs = std::filesystem;

// Each row: arguments, where the folder stands for a directory input.
// Whatever is refused leaves no output file and nothing on standard
// output, with one line on standard error.
TEST(CommandLineInput, RefusesWhatIsNotAFileOrAPipe) {
  const fs::path folder = fs::temp_directory_path() / "quenlo_cli_test";
  fs::remove_all(folder);
  fs::create_directories(folder / "dir");
  const std::string dir = (folder / "dir").string();
  const std::string out = (folder / "out.md").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {
      {"directory", {dir}},
      {"directory with -o", {dir, "-o", out}},
      {"-o before a directory", {"-o", out, dir}},
  };
#ifndef _WIN32
  cases.push_back({"character device", {"/dev/zero"}});
  cases.push_back({"character device with -o", {"/dev/zero", "-o", out}});
#endif
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = quenlo_cli::run_cli(c.args);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(printed, "") << c.name;
    EXPECT_TRUE(said.rfind("quenlo: ", 0) == 0 && said.find('\n') == said.size() - 1)
        << c.name << ": " << said;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << c.name << ": something was left in " << folder;
  }
  fs::remove_all(folder);
}

// A failed write names its cause in the same words on every platform.
TEST(CommandLineOutput, WriteFailuresReadTheSameEverywhere) {
  const fs::path folder = fs::temp_directory_path() / "quenlo_cli_write_test";
  fs::remove_all(folder);
  fs::create_directories(folder / "adir");
  const std::string in = (folder / "in.html").string();
  std::FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("<p>x</p>", f);
  std::fclose(f);
  std::fclose(std::fopen((folder / "afile").string().c_str(), "wb"));
  struct Case {
    std::string out;
    std::string cause;
  };
  const Case cases[] = {
      {(folder / "adir").string(), "Is a directory"},
      {(folder / "missing" / "x.md").string(), "No such file or directory"},
      {(folder / "afile" / "x.md").string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int status = quenlo_cli::run_cli(std::vector<std::string>{in, "-o", c.out});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quenlo: cannot write " + c.out + ": " + c.cause + "\n");
    EXPECT_EQ(status, 1) << c.out;
  }
  fs::remove_all(folder);
}

#ifndef _WIN32
// Standard input may be a device: a terminal someone types into, or
// /dev/null in a script, which gives empty output.
TEST(CommandLineInput, StandardInputMayBeNullDevice) {
  std::FILE* null_device = std::fopen("/dev/null", "rb");
  ASSERT_NE(null_device, nullptr);
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  dup2(fileno(null_device), 0);
  testing::internal::CaptureStdout();
  const int status = quenlo_cli::run_cli(std::vector<std::string>{"-"});
  const std::string printed = testing::internal::GetCapturedStdout();
  dup2(saved, 0);
  close(saved);
  std::fclose(null_device);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed, "");
}
#endif

// A regular file is read whole, also when it is larger than any buffer a
// stream would use.
TEST(CommandLineInput, ReadsARegularFileWhole) {
  const fs::path folder = fs::temp_directory_path() / "quenlo_cli_read_test";
  fs::create_directories(folder);
  const std::string in = (folder / "in.html").string();
  std::string html, markdown;
  for (int i = 0; i < 100'000; ++i) {
    const std::string n = std::to_string(i);
    html.append("<p>").append(n).append("</p>");
    markdown.append("\n").append(n).append("\n");
  }
  std::FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(html.data(), 1, html.size(), f);
  std::fclose(f);
  testing::internal::CaptureStdout();
  const int status = quenlo_cli::run_cli(std::vector<std::string>{in});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), markdown);
  EXPECT_EQ(status, 0);
  fs::remove_all(folder);
}

}  // namespace
