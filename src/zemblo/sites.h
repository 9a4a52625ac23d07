// The sites the tool captures from, and how it asks for their pages. A
// site is chosen by a text in the clipboard; its title and body are
// picked by CSS selectors of the forms page::parse_selector takes:
//
//   clipboard "https://blog.csdn.net/u/article/details/1"
//     -> GET with USER_AGENT, title from ".title-article", body from
//        "article"

#ifndef ZEMBLO_SITES_H_
#define ZEMBLO_SITES_H_

#include <string_view>

namespace zemblo {

// One supported site: the text whose presence in the clipboard selects it,
// the selector whose element's own text is the title, and the selector of
// the element holding the body.
struct SiteRule {
  std::string_view marker;
  std::string_view ccs_head;
  std::string_view css_text;
};

// Tested in this order; the first row whose marker occurs wins.
inline constexpr SiteRule SITE_RULES[] = {
    {"csdn.net/", ".title-article", "article"},
    {"bbsmax.com/", ".title", ".post-content"},
    {"cnblogs.com/", "#cb_post_title_url > span", ".postBody"},
};

// The one request header the capture sends.
inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Chrome/84.0.4147.105 Safari/537.36 Edg/84.0.522.52";

// The first row whose marker occurs in `url` (plain, case-sensitive
// substring test); nullptr when none does.
//
//   find_site("x https://www.cnblogs.com/a/p/1.html")  -> cnblogs row
//   find_site("HTTPS://BLOG.CSDN.NET/x")                 -> nullptr
//   find_site("see csdn.net")                            -> nullptr (no "/")
const SiteRule* find_site(std::string_view url);

}  // namespace zemblo

#endif  // ZEMBLO_SITES_H_
