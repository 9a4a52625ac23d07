#include "zemblo/pre_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quenlo/quenlo.h"

namespace zemblo {
namespace {

TEST(PreClean, RemovesOnlyEmptyLinksAndExactBr) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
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
    EXPECT_EQ(pre_clean(std::string(c.body)), c.expected) << "body: " << c.body;
  }
}

TEST(PreClean, FeedsTheConverterLinksAsMarkdown) {
  struct Case {
    std::string_view body;
    std::string_view markdown;
  };
  const Case CASES[] = {
      {"<p>see <a href=\"u\">docs</a>.</p>", "\nsee [docs](u).\n"},
      {"<h2><a name=\"t0\"></a>T</h2>", "\n## T\n"},
      {"<article class=\"x\"><p>a</p><a href=\"u\">t</a></article>", "\na\n"},
      {"<h3><a id=\"a1\"> </a>  标题<a name=\"x\"></a></h3><p>x<br>y</p>",
       "\n### " "  标题\n\nxy\n"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(quenlo::convert(pre_clean(std::string(c.body))), c.markdown) << "body: " << c.body;
  }
}

}  // namespace
}  // namespace zemblo
