// Adversarial inputs (the list the benchmark times too): the work of every
// table's search-all must grow linearly with the input.
//
// Work is the matcher's count of candidate positions tried, summed over a
// search-all of each row of each table over the whole input (what a
// conversion does with the block rows, and an upper bound for what the
// inline rows and the strip list meet inside elements). Time is not
// asserted; the conversion of the larger input runs too, under the test's
// timeout.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/chain.h"
#include "pathological_inputs.h"
#include "quenlo/quenlo.h"

namespace {

struct RowChain {
  std::string name;
  quenlo::Chain chain;
  bool block;
};

struct Chains {
  std::vector<RowChain> rows;
  quenlo::TagKeys block_keys;  // what a conversion indexes the input by
};

const Chains& chains() {
  static const Chains c = [] {
    Chains c;
    for (const quenlo::Row& r : quenlo::BlOCK_ELEMENTS) {
      c.rows.push_back({"block " + std::string(r.key),
                        quenlo::compile_chain(r.pattern, {true, true}), true});
      quenlo::add_tag_keys(c.rows.back().chain, c.block_keys);
    }
    for (const quenlo::Row& r : quenlo::INLINE_ELEMENTS) {
      c.rows.push_back({"inline " + std::string(r.key),
                        quenlo::compile_chain(r.pattern, {false, false}), false});
    }
    for (std::string_view p : quenlo::DELETE_ELEMENTS) {
      c.rows.push_back({"strip " + std::string(p), quenlo::compile_chain(p, {false, false}), false});
    }
    return c;
  }();
  return c;
}

std::size_t search_all_work(const quenlo::Chain& chain, std::string_view text,
                            const quenlo::TagIndex* index) {
  quenlo::ChainCursor cursor;
  cursor.index = index;
  quenlo::ChainMatch m;
  std::size_t from = 0;
  while (quenlo::find_chain(chain, text, from, cursor, m) && m.end > from) from = m.end;
  return cursor.work;
}

// Large enough that fixed costs are small beside the growth, small enough
// that all families together stay well under a second.
constexpr std::size_t BYTES = 16 * 1024;

// Every row scans the whole text; block rows also take their candidates
// from a tag index, as a conversion does.
TEST(Pathological, WorkGrowsLinearly) {
  const Chains& c = chains();
  for (const pathological::Family& family : pathological::FAMILIES) {
    const std::string small = family.make(BYTES);
    const std::string large = family.make(4 * BYTES);
    const quenlo::TagIndex small_index = quenlo::build_tag_index(small, c.block_keys);
    const quenlo::TagIndex large_index = quenlo::build_tag_index(large, c.block_keys);
    for (const RowChain& row : c.rows) {
      for (bool indexed : {false, true}) {
        if (indexed && !row.block) continue;
        const std::size_t w1 = search_all_work(row.chain, small, indexed ? &small_index : nullptr);
        const std::size_t w4 = search_all_work(row.chain, large, indexed ? &large_index : nullptr);
        // A few positions of fixed cost (the text's ends) are not growth.
        EXPECT_LE(w4, 6 * w1 + 16)
            << "family " << family.name << ", row " << row.name
            << (indexed ? " (tag index)" : "") << ": work " << w1 << " at " << small.size()
            << " bytes, " << w4 << " at " << large.size() << " bytes";
      }
    }
  }
}

TEST(Pathological, LargerInputsConvert) {
  for (const pathological::Family& family : pathological::FAMILIES) {
    const std::string large = family.make(4 * BYTES);
    std::string out;
    EXPECT_NO_THROW(out = quenlo::convert(large)) << "family " << family.name;
    // Nothing is invented: each kept element renders its own text once,
    // plus its wrapper and what partial overlaps repeat.
    EXPECT_LE(out.size(), 16 * large.size() + 64) << "family " << family.name;
  }
}

}  // namespace
