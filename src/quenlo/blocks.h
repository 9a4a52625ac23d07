// The block stage of a conversion: every row of BlOCK_ELEMENTS searched
// over the input, the matches that another match strictly encloses
// (starts before and ends after) dropped, each kept match rendered by its
// MARKDOWN wrapper around its inner text rewritten by the inline rows,
// the results joined in document order and the strip list applied.
//
//   render_outermost("<blockquote><p>a</p></blockquote><hr/>")
//       == "\n> a\n\n---\n\n"
//   render_outermost("<div><p>A</p></div>")   == "\nA\n"
//
// The input must be valid UTF-8 (convert checks it first).

#ifndef QUENLO_BLOCKS_H_
#define QUENLO_BLOCKS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/chain.h"
#include "quenlo/quenlo.h"
#include "quenlo/rules.h"

namespace quenlo {

// One match of a row of BlOCK_ELEMENTS; the group is empty for "hr".
struct BlockMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t row = 0;  // index into BlOCK_ELEMENTS
  std::size_t group_begin = 0;
  std::size_t group_end = 0;
};

// The block rows and the strip list compiled, once per process.
struct BlockTables {
  std::vector<Chain> rows;  // by row of BlOCK_ELEMENTS
  TagKeys keys;             // the tag index keys the rows search by
  std::array<const Wrap*, rules::BlOCK_ELEMENTS.size()> wraps{};  // each row's MARKDOWN row
  std::vector<Chain> strip;  // by row of DELETE_ELEMENTS
};
const BlockTables& block_tables();

// The BlockMatch of a match `m` of block row `row`.
BlockMatch block_match(const ChainMatch& m, std::size_t row);

// Appends what an Element of `b`, a match in `text`, renders: its row's
// prefix, its inner text rewritten, its suffix. `content` is a buffer the
// caller may reuse from one call to the next.
void append_block(std::string& out, std::string_view text, const BlockMatch& b,
                  std::string& content);

// Removes every match of the strip list from `text`, row by row.
//
//   std::string s = "<div>a<span class=\"x\">b</span></div>";
//   apply_strip_list(s);   // s == "ab"
void apply_strip_list(std::string& text);

// The conversion's block stage, with memory for the input's tag index and
// the result only: no list of matches is made.
std::string render_outermost(std::string_view text);

}  // namespace quenlo

#endif  // QUENLO_BLOCKS_H_
