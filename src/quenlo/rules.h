// What the rows of the tables do beyond their patterns, by key: the
// behaviour of a few rows, kept beside the tables in rules.cc so that a
// new or changed row is written in one file. Programs see the tables
// through the views quenlo.h declares; the library reads the arrays below,
// whose sizes the compiler knows.
//
//   replacement_of("a")                == Replace::LINK    // [text](href)
//   replacement_of("b")                == Replace::WRAP    // **text**
//   is_row_element("tr")               == true
//   joins_lines_before("tr", "td")     == true   // a row's cells on one line
//   item_prefix("ol", "li", "- ")      == "1. "
//   item_prefix("p", "li", "- ")       == "- "

#ifndef QUENLO_RULES_H_
#define QUENLO_RULES_H_

#include <array>
#include <span>
#include <string_view>

#include "quenlo/quenlo.h"

namespace quenlo {

// The tables, hidden: a row count here is no part of the binary interface.
namespace rules {
extern const std::array<Wrap, 27> MARKDOWN;
extern const std::array<Row, 15> BlOCK_ELEMENTS;
extern const std::array<Row, 17> INLINE_ELEMENTS;
extern const std::array<std::string_view, 4> DELETE_ELEMENTS;
}  // namespace rules

// How a match of an inline row is replaced: by the row's MARKDOWN wrapper
// around its group, or as a link or image of its two groups (address,
// then text).
enum class Replace { WRAP, LINK, IMAGE };

// An inline row replaced otherwise than by its wrapper.
struct Replacement {
  std::string_view inline_key;
  Replace replace;
};
extern const std::span<const Replacement> REPLACEMENTS;

// An element of block key `tag` loses its line feeds just before the
// inline row `inline_key` runs over it.
struct OneLine {
  std::string_view tag;
  std::string_view inline_key;
};
extern const std::span<const OneLine> ONE_LINE;

// The inline row `inline_key` inside an element of block key `tag` gets
// `prefix` instead of its MARKDOWN prefix.
struct ItemPrefix {
  std::string_view tag;
  std::string_view inline_key;
  std::string_view prefix;
};
extern const std::span<const ItemPrefix> ITEM_PREFIXES;

// The replacement of the inline row `inline_key` (REPLACEMENTS, else WRAP).
Replace replacement_of(std::string_view inline_key);

// Whether an element of block key `tag` is a table row, whose Markdown
// must stay on one line: it loses line feeds whether or not any inline
// row matches in it (a `tag` of ONE_LINE).
bool is_row_element(std::string_view tag);

// Whether ONE_LINE holds the pair.
bool joins_lines_before(std::string_view tag, std::string_view inline_key);

// The prefix of the inline row `inline_key` inside an element of block
// key `tag`: its ITEM_PREFIXES row's, else `usual` (its MARKDOWN prefix).
std::string_view item_prefix(std::string_view tag, std::string_view inline_key,
                             std::string_view usual);

}  // namespace quenlo

#endif  // QUENLO_RULES_H_
