// Windows' proxy lists, read for one address (see proxy_settings.h).

#include "page/proxy_settings.h"
#include "page/ascii_case.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace page {
namespace {

// Splits a list at semicolons and white space into views of the caller's text, which must outlive
// them; all three functions below read their lists through it.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of("; \t\r\n", at);
    // Without a further separator `end` is npos, and substr cuts the huge count down to what is
    // left.
    const std::string_view entry = list.substr(at, end - at);
    // Neighbouring separators, as in "a; b", give empty pieces, which are dropped here.
    if (!entry.empty()) found.push_back(entry);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return found;
}

// '*' matches any run of characters. Backtracks to the last star only, so
// that an entry of many stars costs no more than its length times the
// host's.
bool matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the rest is tried again: "*b" on
      // "abb" fits the first b, finds text left over, then retries from the second and matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string proxy_for(std::string_view proxies, std::string_view scheme) {
  std::string_view any;
  for (const std::string_view entry : entries(proxies)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // The search goes on, as a later entry for the scheme wins: "a:1;https=b:2" gives "b:2" for
      // https.
      if (any.empty()) any = entry;
    } else if (same_ignoring_case(entry.substr(0, equals), scheme)) {
      return std::string(entry.substr(equals + 1));
    }
  }
  return std::string(any);
}

bool goes_direct(std::string_view bypass, std::string_view host) {
  for (const std::string_view entry : entries(bypass)) {
    if (same_ignoring_case(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (matches(entry, host)) {
      return true;
    }
  }
  return false;
}

std::string no_proxy_list(std::string_view bypass) {
  std::string list;
  for (std::string_view entry : entries(bypass)) {
    // A bare "*." keeps its star, so the next test drops it instead of adding an empty name.
    if (entry.substr(0, 2) == "*." && entry.size() > 2) entry.remove_prefix(2);
    if (entry != "*" && (entry.find_first_of("*<>") != std::string_view::npos)) continue;
    if (!list.empty()) list += ',';
    list += entry;
  }
  return list;
}

}  // namespace page
