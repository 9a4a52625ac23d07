/*
 * Checks how an article becomes a file: its name from the title, its text from title and Markdown,
 * and the write into a folder. The write tests share a fixture that gives each a fresh temporary
 * folder, fills it with put, calls write_article, then compares the content through read and the
 * folder's entries through names. That last comparison is what shows a temporary file left behind,
 * after success and failure alike. Failing writes must throw errors::Error and leave the earlier
 * entry as it was. Tests that change permissions or process limits put them back themselves.
 */
#include "zemblo/article_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "errors/failure.h"
#include "platform/files.h"

namespace zemblo {
namespace {

namespace fs = std::filesystem;

// UTF-8 of a path on every platform (string() narrows to the code page on
// Windows).
std::string utf8(const fs::path& p) {
  // u8string() yields char8_t, which does not convert to std::string, so the bytes are copied over
  // one by one.
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Here n counts copies, not bytes: "字" takes three bytes, so 100 copies make 300.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- File name and content ----------------------------------------------------

// The rule itself is tabled in file_names_test; here only that the tool
// applies it.
TEST(FileName, TitleAndExtensionCutToTheRule) {
  EXPECT_EQ(file_name_for("标题"), "标题.md");
  // The cut falls between characters: 84 * 3 = 252 bytes and ".md" make 255, while an 85th
  // character would make 258.
  EXPECT_EQ(file_name_for(repeat("字", 200)), repeat("字", 84) + ".md");
  EXPECT_EQ(file_name_for(repeat("a", 100)), repeat("a", 100) + ".md");
}

// No line break is put between title and Markdown: the heading ends only because the Markdown
// starts with one, so "|a|b|" without it joins the heading. Each "\n" is replaced by itself and a
// "\r" before it stays, as the last row shows.
TEST(FileText, HeadingThenMarkdownWithPlatformLineBreaks) {
  const std::string br(platform::line_break());
  struct Case {
    std::string_view title;
    std::string_view markdown;
    std::string expected;
  };
  const Case CASES[] = {
      {"T", "\nx\n", "#T" + br + "x" + br},
      {"", "", "#"},
      {"标题", "", "#标题"},
      {"T", "|a|b|\n", "#T|a|b|" + br},
      {"T", "\r\n\n", "#T\r" + br + br},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(file_text(c.title, c.markdown), c.expected) << "title: " << c.title;
  }
}

// ---- Writing ------------------------------------------------------------------

class WriteArticle : public ::testing::Test {
 protected:
  // The folder's name joins the test's name and the fixture's address. One left under the same
  // name by an earlier run is removed first, as names() must list only what this test made.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("zemblo_test_" + std::string(info->name()) + "_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Lists files and folders alike, without descending. A set is used because directory iteration
  // has no fixed order.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.insert(utf8(entry.path().filename()));
    }
    return out;
  }

  // Binary mode keeps the line breaks as they are on disk. A file that cannot be opened reads as
  // an empty string, not as an error.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // test goes on.
  static void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(WriteArticle, WritesUtf8WithoutBomAndReplacesWhole) {
  // The old text is the longer one so that a write over it without truncation would leave its tail
  // and fail the comparison.
  put(dir_ / platform::utf8_path("标题.md"), "old text that is longer than the new one\n");
  const fs::path written = write_article(dir_, {"标题", "\n正文\n"});
  EXPECT_EQ(written, dir_ / platform::utf8_path("标题.md"));
  const std::string br(platform::line_break());
  EXPECT_EQ(read(written), "#标题" + br + "正文" + br);
  EXPECT_EQ(names(), std::set<std::string>{"标题.md"}) << "temporary file left";
}

TEST_F(WriteArticle, LongTitleShortensNameButNotHeading) {
  // Too long both in bytes (POSIX) and in UTF-16 units (Windows).
  const std::string title = repeat("字", 300);
  const fs::path written = write_article(dir_, {title, "\nx\n"});
  EXPECT_EQ(utf8(written.filename()), file_name_for(title));
  // Guards the premise of the test: the title has 900 bytes and the name 255, so the name was
  // really cut while the heading below keeps all 300 characters.
  EXPECT_LT(file_name_for(title).size(), title.size());
  const std::string br(platform::line_break());
  EXPECT_EQ(read(written), "#" + title + br + "x" + br);
}

// A folder whose path takes 254 characters leaves Windows' MAX_PATH (259)
// room for no name: the names are whole all the same, so that two titles
// that begin alike give two files.
TEST_F(WriteArticle, DeepFolderTakesWholeNames) {
  fs::path deep = dir_;
  while (deep.native().size() < 254) {
    // The 1 taken off is for the separator that "/=" adds. From 60 characters the path grows to
    // 161, then by a separator and 92 letters to 254. A temporary folder already longer than that
    // is caught by the assertion after the loop.
    deep /= std::string(std::min<std::size_t>(100, 254 - deep.native().size() - 1), 'd');
  }
  ASSERT_EQ(deep.native().size(), 254u);
  fs::create_directories(deep);
  const std::string br(platform::line_break());
  for (const std::string& title :
       std::vector<std::string>{"攻击测试第一篇", "攻城略地", repeat("字", 100)}) {
    const fs::path written = write_article(deep, {title, "\nx\n"});
    EXPECT_EQ(utf8(written.filename()), file_name_for(title)) << title;
    EXPECT_EQ(read(written), "#" + title + br + "x" + br) << title;
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(deep)) files.insert(utf8(entry.path().filename()));
  // Three entries prove that no title overwrote another: the first two share their first
  // character, and the third is cut from 100 characters to 84.
  EXPECT_EQ(files, (std::set<std::string>{"攻击测试第一篇.md", "攻城略地.md",
                                          repeat("字", 84) + ".md"}));
}

TEST_F(WriteArticle, FailuresThrowChineseAndKeepWhatWasThere) {
  // A folder that is a regular file: nothing can be created in it.
  put(dir_ / "plain", "p");
  try {
    write_article(dir_ / "plain", {"T", "\nx\n"});
    ADD_FAILURE() << "no failure under a regular file";
  } catch (const errors::Error& e) {
    EXPECT_NE(e.text().find("T.md"), std::string::npos) << e.text();
  }
  // The target's name is taken by a folder with content: the rename fails.
  fs::create_directories(dir_ / "T.md" / "inner");
  EXPECT_THROW(write_article(dir_, {"T", "\nx\n"}), errors::Error);
  EXPECT_TRUE(fs::is_directory(dir_ / "T.md" / "inner"));
  // "plain" is still there from the first half of the test; anything beyond these two names would
  // be a leftover of either failed write.
  EXPECT_EQ(names(), (std::set<std::string>{"T.md", "plain"})) << "temporary file left";
}

TEST_F(WriteArticle, ReadOnlyFileIsRefusedAndKept) {
  const fs::path target = dir_ / platform::utf8_path("标题.md");
  put(target, "mine");
  // The default option replaces all permission bits, so this drops the owner's write bit as well.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
  // Write access despite the missing bit means the refusal cannot be provoked. Permission is given
  // back first, because GTEST_SKIP leaves the test at once.
  if (access(target.c_str(), W_OK) == 0) {
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "running as root, who may write any file; files_test checks this as nobody";
  }
#endif
  try {
    write_article(dir_, {"标题", "\nnew\n"});
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.kind, errors::Failure::TARGET_READ_ONLY);
    // The details carry the bare file name, without its folder.
    EXPECT_EQ(e.details, std::vector<std::string>{"标题.md"});
  }
  EXPECT_EQ(read(target), "mine");
  // The refusal must not have made the file writable on the way either.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names(), std::set<std::string>{"标题.md"}) << "temporary file left";
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
// A write that fails half-way (here: the file size limit) must not touch
// the previous file.
TEST_F(WriteArticle, HalfWrittenFileNeverReplacesTheOldOne) {
  put(dir_ / "T.md", "old");
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the write
  // fail with an error that write_article can report.
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so an ordinary user may raise the soft
  // limit again afterwards. The text to write has 10,004 bytes, far over 64.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  bool threw = false;
  try {
    write_article(dir_, {"T", "\n" + repeat("x", 10000) + "\n"});
  } catch (const errors::Error& e) {
    threw = true;
    EXPECT_NE(e.text().find("T.md"), std::string::npos) << e.text();
  }
  // Limit and signal handling go back before the checks below, whose failure messages might
  // themselves go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_TRUE(threw);
  EXPECT_EQ(read(dir_ / "T.md"), "old");
  EXPECT_EQ(names(), std::set<std::string>{"T.md"}) << "temporary file left";
}

#endif

}  // namespace
}  // namespace zemblo
