// A reference converter for tests and fuzzing: the conversion rules done
// step by step on PCRE2, a backtracking engine, with tables of its own (the
// element-by-element nesting comparison included, quadratic as it is).

#ifndef QUENLO_TESTS_REFERENCE_H_
#define QUENLO_TESTS_REFERENCE_H_

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo_ref {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Compiles a table pattern with the converter's semantics: UTF, "\s" as
// the Unicode White_Space set, line feed as the only newline; `block` adds
// case folding and "." matching line feeds. Throws std::runtime_error.
Code pcre_compile(std::string_view pattern, bool block);

// One match: [begin, end) and the span of every group.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};
struct Found {
  Span whole;
  std::vector<Span> groups;
  bool operator==(const Found&) const = default;
};

// "[b,e) g[b,e); ..." or "no match".
std::string describe(const std::vector<Found>& all);

// Search-all: leftmost match, then on from its end. Throws
// std::runtime_error when PCRE2 gives up (match limit) or on an empty match.
std::vector<Found> pcre_search_all(const pcre2_code* code, std::string_view text);

// The Markdown of `input` (valid UTF-8). Throws std::runtime_error when
// PCRE2 gives up.
std::string ref_convert(std::string_view input);

}  // namespace quenlo_ref

#endif  // QUENLO_TESTS_REFERENCE_H_
