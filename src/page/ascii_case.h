// ASCII letters compared without case, as header names, host names and
// proxy lists are; other bytes, UTF-8 ones too, compare as they are.
// Header only.
//
//   ascii_lower('Q') == 'q'
//   same_ignoring_case("Wiki.CORP.example", "wiki.corp.example")
//   starts_ignoring_case("Location: /x", "location:")
//   contains_ignoring_case("Transfer-Encoding: gzip, CHUNKED", "chunked")

#ifndef PAGE_ASCII_CASE_H_
#define PAGE_ASCII_CASE_H_

#include <cstddef>
#include <string_view>

namespace page {

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

inline bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same_ignoring_case(text.substr(0, prefix.size()), prefix);
}

inline bool contains_ignoring_case(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (starts_ignoring_case(text.substr(at), word)) return true;
  }
  return false;
}

}  // namespace page

#endif  // PAGE_ASCII_CASE_H_
