#include "zemblo/sites.h"

namespace zemblo {

const std::array<SiteRule, 3> SITE_RULES = {{
    {"csdn.net/", ".title-article", "article"},
    {"bbsmax.com/", ".title", ".post-content"},
    {"cnblogs.com/", "#cb_post_title_url > span", ".postBody"},
}};

const SiteRule* find_site(std::string_view url) {
  for (const SiteRule& rule : SITE_RULES) {
    if (url.find(rule.marker) != std::string_view::npos) return &rule;
  }
  return nullptr;
}

}  // namespace zemblo
