// The inline stage of a conversion: the rows of INLINE_ELEMENTS applied,
// in table order, to the inner text of one block element, each row's
// matches replaced in one left-to-right pass.
//
//   std::string s = "a <b>b</b> <a href=\"u\">c</a>";
//   rewrite_inline(s, "p");     // s == "a **b** [c](u)"
//   std::string l = "\n<li>x</li>\n";
//   rewrite_inline(l, "ol");    // l == "\n1. x\n"
//
// A row whose first piece ("<b>", "<a\s") occurs nowhere in the text is
// skipped without a search; inline_rows_present says which rows are left.

#ifndef QUENLO_INLINE_H_
#define QUENLO_INLINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "quenlo/quenlo.h"
#include "quenlo/rules.h"

namespace quenlo {

// A set of inline rows: bit i stands for row i of INLINE_ELEMENTS. One
// machine word, so that the rows a "<" may start are found, and the rows
// already seen taken out, in one AND per "<" of the text.
using InlineRows = std::uint32_t;
static_assert(rules::INLINE_ELEMENTS.size() <= 32,
              "a set of inline rows is one 32-bit mask: widen InlineRows (and "
              "its __builtin_ctz) before adding a 33rd row");

// The rows whose first piece occurs in `s`: no other row can match there.
//
//   inline_rows_present("x <b>y</b>")   // just the row of "b"
InlineRows inline_rows_present(std::string_view s);

// Applies the inline rows of an element of block key `tag` to `text`,
// given inline_rows_present(text). True when the result stands in
// `rewritten`; false when it is `text` as it is. The text is copied only
// by the first row that changes it, so a large block never stands in
// memory twice before that.
//
//   std::string r;
//   rewrite_present_rows("a <b>b</b>", r, "p", inline_rows_present("a <b>b</b>"))
//       // true, r == "a **b**"
//   rewrite_present_rows("a b", r, "p", 0)   // false: the text is "a b"
bool rewrite_present_rows(std::string_view text, std::string& rewritten, std::string_view tag,
                          InlineRows present);

// Applies the inline rows of an element of block key `tag` to `content`.
void rewrite_inline(std::string& content, std::string_view tag);

}  // namespace quenlo

#endif  // QUENLO_INLINE_H_
