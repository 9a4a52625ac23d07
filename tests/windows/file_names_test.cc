// The device-name rule is plain logic: checked on every platform, since
// wine does not follow Windows here (it happily creates "CON.md" in some
// versions and opens the device in others).

#include <string_view>

#include <gtest/gtest.h>

#include "adapters.h"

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

}  // namespace
