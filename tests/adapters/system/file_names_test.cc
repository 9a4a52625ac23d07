// The name rules are plain logic: checked on every platform, since wine
// does not follow Windows here (it happily creates "CON.md" in some
// versions and opens the device in others, and silently cuts a name the
// host's file system does not take).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "adapters/system/failure.h"
#include "adapters/system/file_names.h"

namespace {

struct NameCase {
  std::string_view name;
  bool reserved;
};

constexpr NameCase NAME_CASES[] = {
    {"CON", true},
    {"con.md", true},
    {"Nul.md", true},
    {"prn.tar.gz", true},
    {"AUX.", true},
    {"nul .md", true},         // blanks before the extension are dropped
    {"COM1.md", true},
    {"com9", true},
    {"lPt5.md", true},
    {"COM\u00b9.md", true},    // superscript one
    {"LPT\u00b3", true},
    {"COM0.md", false},
    {"COM10.md", false},
    {"LPT.md", false},
    {"CONSOLE.md", false},
    {"ICON.md", false},
    {"NULL.md", false},
    {"AUXX", false},
    {".md", false},
    {"", false},
    {"CON标题.md", false},
    {"标题CON.md", false},
    {"x.CON", false},          // only the part before the first dot counts
};

TEST(WindowsReservedName, Table) {
  for (const NameCase& c : NAME_CASES) {
    EXPECT_EQ(adapters::windows_reserved_name(c.name), c.reserved) << "name: \"" << c.name << "\"";
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct FitCase {
  std::string stem;
  std::optional<std::size_t> folder_units;  // Windows: the folder's path length
  std::string name;                         // "" when refused
};

// 字 is 3 bytes and 1 UTF-16 unit; 𠀀 is 4 bytes and 2 units.
const FitCase FIT_CASES[] = {
    {"标题", std::nullopt, "标题.md"},
    {"", std::nullopt, ".md"},
    {repeat("a", 100), std::nullopt, repeat("a", 100) + ".md"},
    {repeat("a", 252), std::nullopt, repeat("a", 252) + ".md"},  // 255 bytes
    {repeat("a", 253), std::nullopt, repeat("a", 252) + ".md"},
    {repeat("字", 84), std::nullopt, repeat("字", 84) + ".md"},
    {repeat("字", 200), std::nullopt, repeat("字", 84) + ".md"},  // 255 bytes
    {"a" + repeat("字", 100), std::nullopt, "a" + repeat("字", 83) + ".md"},
    {"ab" + repeat("字", 100), std::nullopt, "ab" + repeat("字", 83) + ".md"},  // 254 bytes
    {repeat("𠀀", 100), std::nullopt, repeat("𠀀", 63) + ".md"},  // 255 bytes
    // Windows: besides the 255 bytes, folder + "\" + name within 259 units.
    {repeat("字", 200), 30, repeat("字", 84) + ".md"},
    {repeat("a", 100), 30, repeat("a", 100) + ".md"},
    {repeat("a", 100), 155, repeat("a", 100) + ".md"},  // 155 + 1 + 103 = 259
    {repeat("a", 100), 156, repeat("a", 99) + ".md"},
    {repeat("字", 200), 200, repeat("字", 55) + ".md"},
    {repeat("𠀀", 10), 250, repeat("𠀀", 2) + ".md"},  // 250 + 1 + 4 + 3 = 258
    {repeat("字", 10), 254, "字.md"},                  // the last unit that fits
    {repeat("字", 10), 255, ""},
    {repeat("𠀀", 10), 254, ""},                      // a pair does not fit
    {repeat("字", 10), 400, ""},
};

TEST(FittedFileName, Table) {
  for (const FitCase& c : FIT_CASES) {
    const std::string row = "stem of " + std::to_string(c.stem.size()) + " bytes, folder " +
                            (c.folder_units ? std::to_string(*c.folder_units) : "none");
    if (c.name.empty()) {
      try {
        adapters::fitted_file_name(c.stem, ".md", c.folder_units);
        ADD_FAILURE() << row << ": no failure";
      } catch (const adapters::Error& e) {
        EXPECT_EQ(e.kind, adapters::Failure::FOLDER_PATH_TOO_LONG) << row;
        const std::string what = e.text();
        EXPECT_NE(what.find(std::to_string(*c.folder_units) + " 个字符"), std::string::npos)
            << row << ": " << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << row;
      }
      continue;
    }
    EXPECT_EQ(adapters::fitted_file_name(c.stem, ".md", c.folder_units), c.name) << row;
  }
}

}  // namespace
