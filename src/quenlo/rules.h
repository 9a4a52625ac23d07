// What the rows of the tables do beyond their patterns, by key: the
// behaviour of a few rows, kept beside the tables in rules.cc so that a
// new or changed row is written in one file. The tables themselves are
// declared in quenlo.h.
//
//   replacement_of("a")                == Replace::LINK    // [text](href)
//   replacement_of("b")                == Replace::WRAP    // **text**
//   is_row_element("tr")               == true
//   joins_lines_before("tr", "td")     == true   // a row's cells on one line
//   item_prefix("ol", "li", "- ")      == "1. "
//   item_prefix("p", "li", "- ")       == "- "

#ifndef QUENLO_RULES_H_
#define QUENLO_RULES_H_

#include <string_view>

namespace quenlo {

// How a match of an inline row is replaced: by the row's MARKDOWN wrapper
// around its group, or as a link or image of its two groups (address,
// then text).
enum class Replace { WRAP, LINK, IMAGE };

// The replacement of the inline row `inline_key`.
Replace replacement_of(std::string_view inline_key);

// Whether an element of block key `tag` is a table row, whose Markdown
// must stay on one line: it loses line feeds whether or not any inline
// row matches in it.
bool is_row_element(std::string_view tag);

// Whether the line feeds of an element of block key `tag` are deleted
// just before the inline row `inline_key` runs over it.
bool joins_lines_before(std::string_view tag, std::string_view inline_key);

// The prefix of the inline row `inline_key` inside an element of block
// key `tag`: `usual` (its MARKDOWN prefix) unless the element says else.
std::string_view item_prefix(std::string_view tag, std::string_view inline_key,
                             std::string_view usual);

}  // namespace quenlo

#endif  // QUENLO_RULES_H_
