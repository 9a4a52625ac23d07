// The name rules are plain logic: checked on every platform, since wine
// does not follow Windows here (it happily creates "CON.md" in some
// versions and opens the device in others, and silently cuts a name the
// host's file system does not take).

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/file_names.h"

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
    EXPECT_EQ(platform::windows_reserved_name(c.name), c.reserved) << "name: \"" << c.name << "\"";
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct FitCase {
  std::string stem;
  std::string name;
};

// 字 is 3 bytes and 1 UTF-16 unit; 𠀀 is 4 bytes and 2 units. The folder
// plays no part: a deep folder's name is whole too (files_test).
const FitCase FIT_CASES[] = {
    {"标题", "标题.md"},
    {"", ".md"},
    {repeat("a", 100), repeat("a", 100) + ".md"},
    {repeat("a", 252), repeat("a", 252) + ".md"},  // 255 bytes
    {repeat("a", 253), repeat("a", 252) + ".md"},
    {repeat("字", 84), repeat("字", 84) + ".md"},
    {repeat("字", 200), repeat("字", 84) + ".md"},  // 255 bytes
    {"a" + repeat("字", 100), "a" + repeat("字", 83) + ".md"},
    {"ab" + repeat("字", 100), "ab" + repeat("字", 83) + ".md"},  // 254 bytes
    {repeat("𠀀", 100), repeat("𠀀", 63) + ".md"},  // 255 bytes
};

TEST(FittedFileName, Table) {
  for (const FitCase& c : FIT_CASES) {
    EXPECT_EQ(platform::fitted_file_name(c.stem, ".md"), c.name)
        << "stem of " << c.stem.size() << " bytes";
  }
}

}  // namespace
