/*
 * Looks up a site's rule; the pointer returned refers into SITE_RULES itself.
 */
#include "zemblo/sites.h"

namespace zemblo {

const SiteRule* find_site(std::string_view url) {
  for (const SiteRule& rule : SITE_RULES) {
    if (url.find(rule.marker) != std::string_view::npos) return &rule;
  }
  return nullptr;
}

}  // namespace zemblo
