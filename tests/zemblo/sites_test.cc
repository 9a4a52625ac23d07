#include "zemblo/sites.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "page/html_select.h"

namespace zemblo {
namespace {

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
    const SiteRule* site = find_site(c.url);
    EXPECT_EQ(site ? site->marker : "", c.marker) << "url: " << c.url;
  }
}

// A row whose marker holds an earlier row's would never be chosen.
TEST(SiteRules, EachRowIsTheOneItsMarkerChooses) {
  for (const SiteRule& row : SITE_RULES) {
    EXPECT_EQ(find_site("https://www." + std::string(row.marker) + "u/1"), &row) << row.marker;
  }
}

// The selectors are parsed only when a page of the site is captured: one
// of a form the page component does not take would fail every capture.
TEST(SiteRules, SelectorsAreOfTheFormsThePageTakes) {
  for (const SiteRule& row : SITE_RULES) {
    EXPECT_NO_THROW(page::parse_selector(row.ccs_head)) << row.marker;
    EXPECT_NO_THROW(page::parse_selector(row.css_text)) << row.marker;
  }
}

}  // namespace
}  // namespace zemblo
