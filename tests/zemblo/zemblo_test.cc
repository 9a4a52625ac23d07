/*
 * Runs tables of inputs and expected results through the tool's steps, from the clipboard text to
 * the file on disk. Text chooses a site row, a page title is filtered and cut into a file name,
 * and a page body is cleaned, converted and written below its heading. The file tests work on real
 * files, each in a temporary folder of its own, and look at what remains after a failure as well
 * as after a success. The console side is checked as plain strings: progress lines, column widths
 * and the clipboard notice. The loop tests put a scripted user behind the loop's callbacks and
 * compare the order of its actions.
 */
#include "zemblo/zemblo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "errors/failure.h"
#include "platform/files.h"
#include "quenlo/quenlo.h"
#include "zemblo/progress.h"

namespace zemblo {
namespace {

namespace fs = std::filesystem;

// UTF-8 of a path on every platform (string() narrows to the code page on
// Windows).
std::string utf8(const fs::path& p) {
  // u8string() yields char8_t units in C++20, which std::string does not take directly, so the
  // bytes are copied one by one through the iterators.
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// ---- Site table -------------------------------------------------------------

TEST(FindSite, FirstRowWhoseMarkerOccurs) {
  struct Case {
    std::string_view url;
    std::string_view marker;  // "" when no row matches
  };
  const Case CASES[] = {
      {"https://blog.csdn.net/u/article/details/1", "csdn.net/"},
      {"https://www.bbsmax.com/A/abc/", "bbsmax.com/"},
      {"https://www.cnblogs.com/u/p/1.html", "cnblogs.com/"},
      // Words, blanks and line breaks around the address do not matter.
      {"  see\nhttps://www.cnblogs.com/u/p/1.html \n", "cnblogs.com/"},
      // Two markers: table order decides, not position in the text.
      {"https://www.cnblogs.com/x https://www.bbsmax.com/y", "bbsmax.com/"},
      {"https://www.bbsmax.com/y blog.csdn.net/x", "csdn.net/"},
      {"http://127.0.0.1:8/blog.csdn.net/u/article/details/1", "csdn.net/"},
      // Domain not followed by "/".
      {"https://blog.csdn.net", ""},
      {"csdn.net?x=1 bbsmax.com cnblogs.com:443", ""},
      // Case-sensitive.
      {"HTTPS://BLOG.CSDN.NET/U", ""},
      {"https://www.CnBlogs.com/u", ""},
      {"csdn.ne/t", ""},
      {"", ""},
  };
  for (const Case& c : CASES) {
    // find_site gives a null pointer when no row matches; it is turned into "" here so that both
    // outcomes fit one table column.
    const SiteRule* site = find_site(c.url);
    EXPECT_EQ(site ? site->marker : "", c.marker) << "url: " << c.url;
  }
}

TEST(FindSite, RowsCarryTheirSelectors) {
  // The fixed count makes a new row fail here until its selectors are listed below. It also stops
  // the test early, before lookups whose results are used without a null check.
  ASSERT_EQ(SITE_RULES.size(), 3u);
  EXPECT_EQ(find_site("a.csdn.net/")->ccs_head, ".title-article");
  EXPECT_EQ(find_site("a.csdn.net/")->css_text, "article");
  EXPECT_EQ(find_site("bbsmax.com/")->ccs_head, ".title");
  EXPECT_EQ(find_site("bbsmax.com/")->css_text, ".post-content");
  EXPECT_EQ(find_site("cnblogs.com/")->ccs_head, "#cb_post_title_url > span");
  EXPECT_EQ(find_site("cnblogs.com/")->css_text, ".postBody");
}

// ---- Title filter -----------------------------------------------------------

TEST(FilterTitle, KeepsIdeographsLettersDigitsAndCaret) {
  struct Case {
    std::string_view title;
    std::string_view expected;
  };
  // A character outside the kept set is dropped whole, not reduced to a base letter: "café" gives
  // "caf". In the last row the first three bytes are U+4E00, the lowest ideograph kept, and the
  // two bytes after it are not valid UTF-8. The literal "a\xff" "b…" is split because a hex escape
  // would otherwise take the "b" as a further digit.
  const Case CASES[] = {
      {"Hello, World! 第1篇：入门 (上)", "HelloWorld第1篇入门上"},
      {"x^2 的解法", "x^2的解法"},
      {"^^a^", "^^a^"},
      {"\n  标题\t\r\n", "标题"},
      // Only filtered characters: nothing is left.
      {"ひらがなカタカナ", ""},
      {"한국어", ""},
      {" \u3000,.!?；：", ""},
      {"-_./\\:*?\"<>|", ""},
      // Full-width letters and digits, accented letters.
      {"ＡＢＣ１２３", ""},
      {"café naïve Ångström", "cafnavengstrm"},
      // Exactly U+4E00..U+9FA5: not U+9FA6, not extension A or B, not the
      // compatibility ideographs.
      {"一龥", "一龥"},
      {"\u9FA6\u3400\U00020000\uF900", ""},  // 龦 㐀 𠀀 豈
      // Bytes that are not UTF-8 go, the rest stays.
      {"a\xff" "b\xe4\xb8", "ab"},
      {"\xe4\xb8\x80\xc0\xaf", "一"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(filter_title(c.title), c.expected) << "title: " << c.title;
  }
}

// ---- Pre-clean --------------------------------------------------------------

TEST(PreClean, RemovesOnlyEmptyLinksAndExactBr) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
  // A link goes only if "<a" is followed by white space or ">", and nothing but white space stands
  // between that ">" and "</a>". White space includes U+00A0 and U+3000 here. In "<a x=1><a></a>"
  // the first tag is followed by "<", so it stays, and only the second tag with its end tag is
  // removed.
  const Case CASES[] = {
      // The anchors the sites put into headings.
      {"<h2><a name=\"t0\"></a><a id=\"x\"></a>标题</h2>", "<h2>标题</h2>"},
      {"<a>\n</a>x", "x"},
      {"<a\thref=\"u\"\n>\u00a0\u3000 \r\n</a>x", "x"},
      {"<a\u00a0name=\"t\"></a>x", "x"},
      {"<a name=\"t\"></a><br>", ""},
      // The attributes may hold "<": they run to the first ">".
      {"<a <a ></a>", ""},
      // The first candidate fails, a later one on the same ">" run works.
      {"<a x=1><a></a>", "<a x=1>"},
      // Links with text stay.
      {"<p>see <a href=\"u\">docs</a>.</p>", "<p>see <a href=\"u\">docs</a>.</p>"},
      {"<a href=\"u\"> <b></b> </a>", "<a href=\"u\"> <b></b> </a>"},
      {"<a>\u200b</a>", "<a>\u200b</a>"},  // zero width space is no blank
      // Tags that merely begin with "<a" stay.
      {"<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>",
       "<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>"},
      {"<abbr title=\"x\"></a>", "<abbr title=\"x\"></a>"},
      {"<area></a>", "<area></a>"},
      // Case-sensitive; "</a >" is no end tag of the pattern.
      {"<A name=\"t\"></a><a name=\"t\"></A>", "<A name=\"t\"></a><a name=\"t\"></A>"},
      {"<a name=\"t\"></a >", "<a name=\"t\"></a >"},
      {"<a name=\"t\"", "<a name=\"t\""},
      // "<br>" exactly; other spellings stay.
      {"x<br>y<br/>z<BR>w<br >v<br />", "xy<br/>z<BR>w<br >v<br />"},
      {"<br><br><br>", ""},
      {"", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(pre_clean(c.body), c.expected) << "body: " << c.body;
  }
}

TEST(PreClean, FeedsTheConverterLinksAsMarkdown) {
  struct Case {
    std::string_view body;
    std::string_view markdown;
  };
  // In the last row the blank inside the removed anchor goes with it, while the two spaces after
  // it stay, so three spaces follow "###": one from the heading mark and two from the text. The
  // removed "<br>" leaves nothing behind, which joins "x" and "y" into "xy".
  const Case CASES[] = {
      {"<p>see <a href=\"u\">docs</a>.</p>", "\nsee [docs](u).\n"},
      {"<h2><a name=\"t0\"></a>T</h2>", "\n## T\n"},
      {"<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>", "\na\n"},
      {"<h3><a id=\"a1\"> </a>  标题<a name=\"x\"></a></h3><p>x<br>y</p>",
       "\n### " "  标题\n\nxy\n"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(quenlo::convert(pre_clean(c.body)), c.markdown) << "body: " << c.body;
  }
}

// ---- File name and content ----------------------------------------------------

std::string repeat(std::string_view s, int n) {
  // The count n is in copies, not bytes: repeat("字", 200) is 600 bytes long. Zero or a negative n
  // gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The rule itself is tabled in file_names_test; here only that the tool
// applies it.
TEST(FileName, TitleAndExtensionCutToTheRule) {
  EXPECT_EQ(file_name_for("标题"), "标题.md");
  // 84 ideographs of 3 bytes and the 3 bytes of ".md" make 255 bytes, the usual limit for one name
  // on Linux file systems; an 85th would make 258. The cut falls between characters and the
  // extension is kept.
  EXPECT_EQ(file_name_for(repeat("字", 200)), repeat("字", 84) + ".md");
  EXPECT_EQ(file_name_for(repeat("a", 100)), repeat("a", 100) + ".md");
}

TEST(FileText, HeadingThenMarkdownWithPlatformLineBreaks) {
  const std::string br(platform::line_break());
  struct Case {
    std::string_view title;
    std::string_view markdown;
    std::string expected;
  };
  // Nothing is put between title and Markdown: the break after the heading is the Markdown's own
  // leading "\n", so "|a|b|\n" without one ends up on the heading's line. Only "\n" becomes the
  // platform's line break; a "\r" passes through unchanged.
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
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name keeps the tests' folders apart. The object's address alone could recur in a
    // later run, which is why leftovers are removed before the folder is created.
    dir_ = fs::temp_directory_path() /
           ("zemblo_test_" + std::string(info->name()) + "_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> names() const {
    // Only the folder's own entries are listed, not those of subfolders. The set makes comparisons
    // independent of the order in which the directory is read, and a leftover temporary file shows
    // up as an extra name.
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.insert(utf8(entry.path().filename()));
    }
    return out;
  }

  static std::string read(const fs::path& p) {
    // Binary mode keeps "\r\n" as it is on Windows; in text mode the comparisons with
    // platform::line_break() would fail there. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void put(const fs::path& p, std::string_view text) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the next step of a test looks at it.
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(WriteArticle, WritesUtf8WithoutBomAndReplacesWhole) {
  // The old text has 41 bytes and the new file 15 with "\n" breaks, so writing over the start of
  // the old file without cutting it would leave a tail that the comparison finds.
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
  // Shows that the name really was cut: 255 bytes against the title's 900. The equality above
  // would hold for an uncut name too.
  EXPECT_LT(file_name_for(title).size(), title.size());
  const std::string br(platform::line_break());
  EXPECT_EQ(read(written), "#" + title + br + "x" + br);
}

// A folder whose path takes 254 characters leaves Windows' MAX_PATH (259)
// room for no name: the names are whole all the same, so that two titles
// that begin alike give two files.
TEST_F(WriteArticle, DeepFolderTakesWholeNames) {
  fs::path deep = dir_;
  // Each pass adds a separator and at most 100 letters; the "- 1" pays for the separator. From a
  // length of 60 the path grows to 161, then takes 92 letters more: 161 + 1 + 92 = 254. If the
  // temporary folder is already longer than that, the loop does nothing and the assertion below
  // stops the test.
  while (deep.native().size() < 254) {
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
  EXPECT_EQ(files, (std::set<std::string>{"攻击测试第一篇.md", "攻城略地.md",
                                          repeat("字", 84) + ".md"}));
}

TEST_F(WriteArticle, FailuresThrowChineseAndKeepWhatWasThere) {
  // A folder that is a regular file: nothing can be created in it.
  put(dir_ / "plain", "p");
  try {
    write_article(dir_ / "plain", {"T", "\nx\n"});
    // Reached only when write_article returned without throwing, which would otherwise pass
    // unnoticed.
    ADD_FAILURE() << "no failure under a regular file";
  } catch (const errors::Error& e) {
    EXPECT_NE(e.text().find("T.md"), std::string::npos) << e.text();
  }
  // The target's name is taken by a folder with content: the rename fails.
  fs::create_directories(dir_ / "T.md" / "inner");
  // A file cannot take the place of a folder by renaming, and "inner" keeps this one from being
  // empty. The checks below make sure that the folder survived and that the new text's temporary
  // file was cleared away.
  EXPECT_THROW(write_article(dir_, {"T", "\nx\n"}), errors::Error);
  EXPECT_TRUE(fs::is_directory(dir_ / "T.md" / "inner"));
  EXPECT_EQ(names(), (std::set<std::string>{"T.md", "plain"})) << "temporary file left";
}

TEST_F(WriteArticle, ReadOnlyFileIsRefusedAndKept) {
  const fs::path target = dir_ / platform::utf8_path("标题.md");
  put(target, "mine");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
  // Root passes this check in spite of the read-only mode, so no refusal could be expected. Write
  // permission is given back first, since GTEST_SKIP leaves the test body at once.
  if (access(target.c_str(), W_OK) == 0) {
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "running as root, who may write any file; files_test checks this as nobody";
  }
#endif
  try {
    write_article(dir_, {"标题", "\nnew\n"});
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.text(), "文件“标题.md”是只读的");
  }
  EXPECT_EQ(read(target), "mine");
  // The mode is checked as well as the content: a file put in place of the old one could have come
  // with permissions of its own.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names(), std::set<std::string>{"标题.md"}) << "temporary file left";
  // Windows may refuse to delete a read-only file, so the permission is restored before TearDown
  // removes the folder.
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
// A write that fails half-way (here: the file size limit) must not touch
// the previous file.
TEST_F(WriteArticle, HalfWrittenFileNeverReplacesTheOldOne) {
  put(dir_ / "T.md", "old");
  struct sigaction ignore {}, previous {};
  // By default SIGXFSZ ends the process. While it is ignored, a write past the limit fails with an
  // error that write_article can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, to 64 bytes against a text of more than 10000. The hard limit
  // stays, so the saved value can be set again without privileges.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  bool threw = false;
  try {
    write_article(dir_, {"T", "\n" + repeat("x", 10000) + "\n"});
  } catch (const errors::Error& e) {
    threw = true;
    EXPECT_NE(e.text().find("T.md"), std::string::npos) << e.text();
  }
  // The limit and the signal's handling hold for the whole process, so both are restored before
  // the results are checked and other tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_TRUE(threw);
  EXPECT_EQ(read(dir_ / "T.md"), "old");
  EXPECT_EQ(names(), std::set<std::string>{"T.md"}) << "temporary file left";
}

#endif

// ---- Download progress ----------------------------------------------------------

TEST(Progress, LineNamesHostBytesAndSeconds) {
  struct Case {
    std::string host;
    std::size_t bytes;
    long elapsed_ms;
    std::string text;
  };
  // Sizes and times are cut, not rounded: one byte below 1 MiB is 1023.999 KiB and shows as
  // "1023.9 KiB", and 2999 ms show as 2 seconds. The unit changes exactly at 1024.
  const Case CASES[] = {
      {"blog.csdn.net", 0, 2000, "正在下载 blog.csdn.net：已收到 0 字节，已用 2 秒"},
      {"a.com", 1023, 2999, "正在下载 a.com：已收到 1023 字节，已用 2 秒"},
      {"a.com", 1024, 3000, "正在下载 a.com：已收到 1.0 KiB，已用 3 秒"},
      {"a.com", 36045, 6400, "正在下载 a.com：已收到 35.2 KiB，已用 6 秒"},
      {"a.com", (std::size_t{1} << 20) - 1, 7000, "正在下载 a.com：已收到 1023.9 KiB，已用 7 秒"},
      {"a.com", 64 << 20, 119999, "正在下载 a.com：已收到 64.0 MiB，已用 119 秒"},
      {"例子.测试", 1536, 2000, "正在下载 例子.测试：已收到 1.5 KiB，已用 2 秒"},
      // Cut at 28 columns and "…", a wide character never halved.
      {std::string(40, 'h'), 0, 2000,
       "正在下载 " + std::string(28, 'h') + "…：已收到 0 字节，已用 2 秒"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(progress_text(c.host, c.bytes, c.elapsed_ms), c.text) << c.host;
  }
  // "长" and 25 letters take 27 columns. The next character needs two, which would make 29, so the
  // host is cut at 27 columns instead of 28.
  const std::string wide_host = "长" + std::string(25, 'x') + "例子.测试";  // 36 columns
  EXPECT_EQ(progress_text(wide_host, 0, 2000),
            "正在下载 长" + std::string(25, 'x') + "…：已收到 0 字节，已用 2 秒");
  // Long enough for any host, short enough for an 80-column terminal.
  EXPECT_LE(console_width(progress_text(std::string(300, 'h'), 1023 << 10, 120000)), 79u);
}

TEST(Progress, FirstLineAfterTwoSecondsThenAtItsPace) {
  struct Case {
    long shown_ms;
    bool in_place;
    long next_ms;
  };
  // A shown_ms of -1 means that no line has been shown yet, and the first is due at 2000 ms either
  // way. After that a line rewritten in place follows every 1000 ms, and separate lines every 5000
  // ms.
  const Case CASES[] = {
      {-1, true, 2000}, {2000, true, 3000}, {3000, true, 4000},
      {-1, false, 2000}, {2000, false, 7000}, {7000, false, 12000},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(next_progress_ms(c.shown_ms, c.in_place), c.next_ms)
        << c.shown_ms << (c.in_place ? " in place" : " line by line");
  }
}

TEST(Progress, ConsoleWidthCountsWideCharactersTwice) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case CASES[] = {
      {"", 0},         {"abc", 3},        {"字", 2},          {"：，", 4},
      {"a字b", 4},     {"한글", 4},       {"ｶﾅ", 2},          {"\U0001F600", 2},
      {"é…", 3},      {"\xFF", 1},
  };
  for (const Case& c : CASES) EXPECT_EQ(console_width(c.text), c.width) << c.text;
}

// A download that ends at once leaves the console as it was, in both ways
// of showing the line.
TEST(Progress, QuickDownloadShowsNothing) {
  for (const bool in_place : {true, false}) {
    // Declared outside the inner block, which ends the progress object's life before the check:
    // anything its destructor wrote would count too.
    std::string written;
    {
      DownloadProgress progress(
          {[&](std::string_view t) { written += std::string(t) + "\n"; },
           [&](std::string_view t) { written += t; }, in_place});
      progress.update({"a.com", 0});
      progress.update({"a.com", 5000, true});
      progress.finish();
      // A second finish() must be harmless and write nothing either.
      progress.finish();
    }
    EXPECT_EQ(written, "") << (in_place ? "in place" : "line by line");
  }
}

// ---- Notice -------------------------------------------------------------------

TEST(Notice, ShowsAtMostTwoThousandCharactersOfTheClipboard) {
  const std::string notice = std::string(NOTICE) + "\n";
  const auto said = [](std::size_t n) {
    // The total counts characters, not bytes: 2001 ideographs are 6003 bytes but are reported as
    // 2001.
    return "\n（剪切板的内容共有 " + std::to_string(n) + " 个字符，以上只显示了前 2000 个）";
  };
  std::string mixed;  // 2001 characters of 1 to 4 bytes
  // The characters take 1, 2, 3 and 4 bytes in turn. The last index, 2000, is divisible by 4, so
  // the 2001st character is the one-byte "a"; that is why the table can drop exactly one character
  // with size() - 1.
  for (int i = 0; i < 2001; ++i) {
    mixed += i % 4 == 0 ? "a" : i % 4 == 1 ? "é" : i % 4 == 2 ? "字" : "\U0001F600";
  }
  struct Case {
    const char* name;
    std::string clipboard;
    std::string shown;
  };
  // 2000 characters are shown without the closing remark; one more brings it. In the last row tab
  // and "\r\n" pass, while a lone "\r" is written out as "\x0d". The bytes C2 9B are one control
  // character, U+009B, and become "\x9b"; the ill-formed FF stays as it is.
  const Case CASES[] = {
      {"empty", "", notice},
      {"short", "hello 世界\nline", notice + "hello 世界\nline"},
      {"2000 characters", repeat("字", 2000), notice + repeat("字", 2000)},
      {"2001 characters", repeat("字", 2001), notice + repeat("字", 2000) + said(2001)},
      {"characters of every length", mixed,
       notice + mixed.substr(0, mixed.size() - 1) + said(2001)},
      {"2 MB", repeat("x", 2'100'125), notice + repeat("x", 2000) + said(2'100'125)},
      // An ill-formed byte counts as one character.
      {"ill-formed bytes", repeat("\xFF", 2001), notice + repeat("\xFF", 2000) + said(2001)},
      // A terminal would set its title and clear the screen.
      {"terminal controls", "\x1b]0;t\x07\x1b[2J\r\n\ta\rb\x7f\xc2\x9b\xFF",
       notice + "\\x1b]0;t\\x07\\x1b[2J\r\n\ta\\x0db\\x7f\\x9b\xFF"},
  };
  for (const Case& c : CASES) EXPECT_EQ(notice_text(c.clipboard), c.shown) << c.name;
}

// ---- Loop -------------------------------------------------------------------

// Plays the user: a clipboard text per pass and a count of Enter presses,
// recording what the loop does in order. A text of FAILED_READ is a
// clipboard that cannot be read (xclip timed out).
const std::string FAILED_READ = "<failed read>";

// The callbacks made by io() hold a pointer to this object and write to its log, so the Script
// must outlive the LoopIo and stay where it is while the loop runs.
struct Script {
  std::vector<std::string> clipboard;
  // How many prompts are answered; the one after them reports the end of input.
  int enters = 0;
  // What check_clipboard throws; NONE lets the check pass.
  errors::Failure problem = errors::Failure::NONE;
  std::vector<std::string> log;
  // Index of the next text to hand out. It stops at the end of the list, so it counts texts used,
  // not calls made.
  std::size_t reads = 0;

  LoopIo io() {
    LoopIo io;
    io.check_clipboard = [this] {
      if (problem != errors::Failure::NONE) throw errors::failure_error(problem);
    };
    io.clipboard_text = [this] {
      log.push_back("clipboard");
      // When the script has run out of texts, further reads give an empty clipboard instead of
      // failing.
      std::string text = reads < clipboard.size() ? clipboard[reads++] : std::string();
      if (text == FAILED_READ) {
        throw errors::failure_error(errors::Failure::CLIPBOARD_TIMED_OUT, {"xclip", "2 秒"});
      }
      return text;
    };
    io.say = [this](std::string_view text) { log.push_back("say " + std::string(text)); };
    io.prompt = [this](std::string_view prompt, std::string& line) {
      log.push_back("prompt " + std::string(prompt));
      // Gives the loop a line with content, so that a loop which took typed text for input would
      // show it in the log.
      line = "ignored";
      // Compared before it is lowered: with enters at 1 the first prompt gives true and the second
      // false.
      return enters-- > 0;
    };
    io.capture = [this](const std::string& url, const SiteRule& site) {
      // The text is logged exactly as received, between brackets, so that blanks around an address
      // stay visible; the head selector tells which site row was chosen.
      log.push_back("capture [" + url + "] " + std::string(site.ccs_head));
    };
    return io;
  }
};

TEST(RunLoop, CaptureOrNoticeThenPromptThenClipboardAgain) {
  Script s;
  s.clipboard = {"https://blog.csdn.net/a/1", "hello", "", " x https://www.bbsmax.com/A/1\n",
                 FAILED_READ, "https://blog.csdn.net/a/1"};
  // Five answered prompts lead to six passes, one for each text above; the sixth prompt reports
  // the end of input and the loop returns 0.
  s.enters = 5;
  const std::string notice(NOTICE);
  EXPECT_EQ(run_loop(s.io()), 0);
  // A failed read does not end the loop: the reason is said, the pass goes on as with an empty
  // clipboard, and the next pass reads again. The same address at the start and the end is
  // captured both times.
  const std::vector<std::string> expected = {
      "clipboard", "capture [https://blog.csdn.net/a/1] .title-article", "prompt 按任意键继续 ",
      "clipboard", "say " + notice + "\nhello", "prompt 按任意键继续 ",
      "clipboard", "say " + notice + "\n", "prompt 按任意键继续 ",
      "clipboard", "capture [ x https://www.bbsmax.com/A/1\n] .title", "prompt 按任意键继续 ",
      "clipboard", "say 无法读取剪贴板：xclip 超过 2 秒仍未结束，已放弃",
      "say " + notice + "\n", "prompt 按任意键继续 ",
      "clipboard", "capture [https://blog.csdn.net/a/1] .title-article", "prompt 按任意键继续 ",
  };
  EXPECT_EQ(s.log, expected);
}

TEST(RunLoop, ClipboardProblemSaidOnceAtStart) {
  Script s;
  s.problem = errors::Failure::CLIPBOARD_NO_PROGRAM;
  // One answered prompt makes two passes, so a message repeated on each pass would be counted
  // twice below.
  s.enters = 1;
  EXPECT_EQ(run_loop(s.io()), 0);
  const std::string problem = "say " + errors::failure_text(s.problem);
  // Guards the two index accesses that follow: with a shorter log the test stops here.
  ASSERT_GE(s.log.size(), 2u);
  EXPECT_EQ(s.log[0], problem);
  EXPECT_EQ(s.log[1], "clipboard");
  int said = 0;
  for (const std::string& entry : s.log) said += entry == problem;
  EXPECT_EQ(said, 1);
}

TEST(RunLoop, EndOfInputAtFirstPromptEndsQuietly) {
  Script s;
  s.clipboard = {"x"};
  EXPECT_EQ(run_loop(s.io()), 0);
  EXPECT_EQ(s.log.back(), "prompt 按任意键继续 ");
  // A single text used shows that no second pass began once the input had ended; the line above
  // shows that nothing was said after the prompt.
  EXPECT_EQ(s.reads, 1u);
}

}  // namespace
}  // namespace zemblo
