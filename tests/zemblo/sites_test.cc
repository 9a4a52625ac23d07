#include "zemblo/sites.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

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

TEST(FindSite, RowsCarryTheirSelectors) {
  ASSERT_EQ(std::size(SITE_RULES), 3u);
  EXPECT_EQ(find_site("a.csdn.net/")->ccs_head, ".title-article");
  EXPECT_EQ(find_site("a.csdn.net/")->css_text, "article");
  EXPECT_EQ(find_site("bbsmax.com/")->ccs_head, ".title");
  EXPECT_EQ(find_site("bbsmax.com/")->css_text, ".post-content");
  EXPECT_EQ(find_site("cnblogs.com/")->ccs_head, "#cb_post_title_url > span");
  EXPECT_EQ(find_site("cnblogs.com/")->css_text, ".postBody");
}

}  // namespace
}  // namespace zemblo
