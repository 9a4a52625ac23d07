// The block stage of a conversion, split out so that tests can check the
// nesting rule against its literal, element-by-element form.

#ifndef QUENLO_BLOCKS_H_
#define QUENLO_BLOCKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// One match of a row of BlOCK_ELEMENTS; the group is empty for "hr".
struct BlockMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t row = 0;  // index into BlOCK_ELEMENTS
  std::size_t group_begin = 0;
  std::size_t group_end = 0;
};

// All matches of all block rows, row by row in table order, each row's
// matches left to right. `text` must be valid UTF-8.
std::vector<BlockMatch> block_matches(std::string_view text);

// The matches that no other match strictly encloses (starts before and
// ends after), sorted by start. No two matches share a start, so one sort
// and one sweep over the largest end so far decide it.
std::vector<BlockMatch> outermost(std::vector<BlockMatch> matches);

// Joins, in the given order, what an Element of each match renders; then
// applies the strip list.
std::string render_blocks(std::string_view text,
                          const std::vector<BlockMatch>& kept);

// render_blocks(text, outermost(block_matches(text))), the conversion's
// block stage, with memory for the input's tag index and the result only:
// no list of matches is made.
std::string render_outermost(std::string_view text);

// Applies the inline rules of an element of block key `tag` to `content`.
void rewrite_inline(std::string& content, std::string_view tag);

}  // namespace quenlo

#endif  // QUENLO_BLOCKS_H_
