// What input/output pairs cannot show: the block stage's one pass against
// the literal nesting rule (tests/fixtures/literal_blocks), the offset of
// bad UTF-8, the white space set, the patterns the matcher refuses, and
// the Quenlo and Element objects. The worked conversions live in
// examples.txt (run through the command line and the reference converter).

#include "quenlo/quenlo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "literal_blocks.h"
#include "quenlo/blocks.h"
#include "quenlo/chain.h"
#include "quenlo/rules.h"
#include "utf8/utf8.h"

namespace quenlo {
namespace {

std::string show(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// The nesting rule taken literally: each new match is compared with every
// element of the list once, in row order.
std::vector<BlockMatch> literal_nesting(const std::vector<BlockMatch>& matches) {
  std::vector<BlockMatch> list;
  for (const BlockMatch& m : matches) {
    bool enclosed = false;
    std::vector<BlockMatch> next;
    for (const BlockMatch& e : list) {
      if (e.start < m.start && e.end > m.end) {
        enclosed = true;
        next.push_back(e);
      } else if (e.start > m.start && e.end < m.end) {
        // removed
      } else {
        next.push_back(e);
      }
    }
    if (!enclosed) next.push_back(m);
    list = std::move(next);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const BlockMatch& a, const BlockMatch& b) { return a.start < b.start; });
  return list;
}

TEST(Blocks, SweepAgreesWithTheLiteralRule) {
  // Documents from a small alphabet of block tags, so that matches nest,
  // overlap and share ends in every way.
  static const char* const PIECES[] = {
      "<p>", "</p>", "<p class=\"a\">", "<blockquote>", "</blockquote>", "<ul>", "</ul>",
      "<li>", "</li>", "<h2>", "</h2>", "<tr>", "</tr>", "<td>", "</td>", "<thead>",
      "</thead>", "<pre><code>", "</code></pre>", "<hr/>", "x", "\n", " "};
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(PIECES) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    for (int i = length(rng); i > 0; --i) doc += PIECES[pick(rng)];
    const std::vector<BlockMatch> all = fixtures::block_matches(doc);
    const std::vector<BlockMatch> fast = fixtures::outermost(all);
    const std::vector<BlockMatch> slow = literal_nesting(all);
    ASSERT_EQ(fast.size(), slow.size()) << show(doc);
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].start, slow[i].start) << show(doc);
      ASSERT_EQ(fast[i].end, slow[i].end) << show(doc);
    }
    ASSERT_EQ(fixtures::render_blocks(doc, fast), fixtures::render_blocks(doc, slow))
        << show(doc);
    // The conversion's own stage, which keeps no list of matches and
    // searches through the tag index.
    ASSERT_EQ(render_outermost(doc), fixtures::render_blocks(doc, fast)) << show(doc);
  }
}

// A block of megabytes that the inline rows rewrite is not copied into the
// result: what was written before it goes in front of it instead. The
// result is still what an Element of each kept match renders.
TEST(Blocks, LargeRewrittenBlocksRenderAsElements) {
  const auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
  };
  const std::string paragraph = "<p>" + repeat("ab <b>c</b> ", 3 << 19) + "</p>";
  struct Case {
    const char* name;
    std::string doc;
  };
  const Case cases[] = {
      {"alone", paragraph},
      {"after small blocks, before another", "<h1>t</h1><p>a <code>b</code></p>" + paragraph +
                                                 "<p>end</p>"},
      {"after more than itself", repeat("<h2>h</h2>", 2 << 20) + paragraph},
      {"a list, its lines joined", "<p>a</p><ul>\n" + repeat("<li>x <i>y</i></li>\n", 3 << 19) +
                                       "</ul>"},
      {"two in a row", paragraph + paragraph},
  };
  for (const Case& c : cases) {
    std::string want;
    for (const BlockMatch& b : fixtures::outermost(fixtures::block_matches(c.doc))) {
      const std::string_view inner =
          std::string_view(c.doc).substr(b.group_begin, b.group_end - b.group_begin);
      Element(b.start, b.end, std::string(inner), block_tables().wraps[b.row]->key).render(want);
    }
    apply_strip_list(want);
    EXPECT_TRUE(render_outermost(c.doc) == want) << c.name;
  }
}

TEST(Utf8, InvalidInputIsRejectedWithItsOffset) {
  struct Bad {
    const char* name;
    std::string_view input;
    std::size_t offset;
  };
  const Bad cases[] = {
      {"lone continuation", "ab\x80", 2},
      {"truncated at end", "<p>\xE4\xBD", 3},
      {"overlong slash", "x\xC0\xAF", 1},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"surrogate", "12345678\xED\xA0\x80", 8},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"bad after long ASCII run", "0123456789abcdef\xFF", 16},
      {"0xFE", "\xFE", 0},
  };
  for (const Bad& c : cases) {
    EXPECT_EQ(utf8::invalid_offset(c.input), c.offset) << c.name;
    try {
      convert(c.input);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("byte " + std::to_string(c.offset)),
                std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  for (std::string_view good : {"", "plain", "\u4F60\u597D", "\U0010FFFF", "\u212A\u00A0"}) {
    EXPECT_EQ(utf8::invalid_offset(good), utf8::NPOS) << show(good);
  }
}

TEST(Chain, TablePatternsCompileAndOthersAreRefused) {
  for (const Row& r : BlOCK_ELEMENTS) EXPECT_NO_THROW(compile_chain(r.pattern, {true, true})) << r.key;
  for (const Row& r : INLINE_ELEMENTS) EXPECT_NO_THROW(compile_chain(r.pattern, {})) << r.key;
  for (std::string_view p : DELETE_ELEMENTS) EXPECT_NO_THROW(compile_chain(p, {})) << p;
  for (std::string_view p : {"a|b", "(.*?", "a.*?", "a[^x]*b", "(a)", "a+", "\\d"}) {
    EXPECT_THROW(compile_chain(p, {}), std::logic_error) << p;
  }
  for (const Row& r : BlOCK_ELEMENTS) {
    EXPECT_NE(markdown_wrap(r.key).key, "") << r.key;
  }
}

// What rules.cc says of rows by key must name rows that exist, and a row
// replaced as a link or image must capture the two groups that reads: a
// misspelt key or a lost group would otherwise change no output at all,
// or read past the match.
TEST(Rules, BehaviourNamesRowsOfTheTables) {
  const auto has = [](const auto& table, std::string_view key) {
    return std::any_of(std::begin(table), std::end(table),
                       [&](const auto& row) { return row.key == key; });
  };
  for (const Replacement& r : REPLACEMENTS) {
    EXPECT_TRUE(has(INLINE_ELEMENTS, r.inline_key)) << r.inline_key;
  }
  for (const OneLine& o : ONE_LINE) {
    EXPECT_TRUE(has(BlOCK_ELEMENTS, o.tag)) << o.tag;
    EXPECT_TRUE(has(INLINE_ELEMENTS, o.inline_key)) << o.inline_key;
  }
  for (const ItemPrefix& p : ITEM_PREFIXES) {
    EXPECT_TRUE(has(BlOCK_ELEMENTS, p.tag)) << p.tag;
    EXPECT_TRUE(has(INLINE_ELEMENTS, p.inline_key)) << p.inline_key;
  }
  for (const Row& r : INLINE_ELEMENTS) {
    const std::size_t groups = replacement_of(r.key) == Replace::WRAP ? 1 : 2;
    EXPECT_EQ(compile_chain(r.pattern, {}).group_gap.size(), groups) << r.key;
  }
}

// Chains and the keys they search by, as a conversion indexes its input.
struct KeySet {
  std::vector<Chain> chains;
  TagKeys keys;
};

KeySet key_set(const std::vector<std::pair<std::string_view, ChainOptions>>& patterns) {
  KeySet set;
  for (const auto& [pattern, options] : patterns) {
    set.chains.push_back(compile_chain(pattern, options));
    add_tag_keys(set.chains.back(), set.keys);
  }
  return set;
}

const KeySet& block_key_set() {
  static const KeySet set = [] {
    std::vector<std::pair<std::string_view, ChainOptions>> patterns;
    for (const Row& r : BlOCK_ELEMENTS) patterns.push_back({r.pattern, {true, true}});
    return key_set(patterns);
  }();
  return set;
}

std::string repeated(std::string_view unit, std::size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  return s;
}

// Each list ascends; no tag is listed twice; and every tag a piece can
// start at is in the list of the piece's key. Returns the tags listed.
std::size_t check_index(const KeySet& set, std::string_view text, const TagIndex& index,
                        const std::string& name) {
  std::vector<char> listed(text.size(), 0);
  std::size_t count = 0;
  for (const auto& list : index.positions) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << name;
    for (std::uint32_t at : list) {
      EXPECT_EQ(text[at], '<') << name << ": listed at " << at;
      EXPECT_EQ(listed[at]++, 0) << name << ": tag at " << at << " listed twice";
      ++count;
    }
  }
  for (const Chain& chain : set.chains) {
    for (const Piece& piece : chain.pieces) {
      if (piece.tag_key < 0) continue;
      const auto& list = index.positions[set.keys.slot[piece.tag_key]];
      for (std::size_t at = piece.tag_offset; at < text.size(); ++at) {
        if (text[at] != '<' || piece_end(piece, text, at - piece.tag_offset) == NPOS) continue;
        EXPECT_TRUE(std::binary_search(list.begin(), list.end(), at))
            << name << ": a piece of key " << piece.tag_key << " matches at " << at
            << ", not listed";
      }
    }
  }
  return count;
}

// From 1 MiB on the lists are given room from samples of the text: they
// still serve every piece, wherever the tags crowd, and a list of tags
// spread evenly gets its room at once rather than by doubling (which
// leaves a list up to half empty and its old copies in the heap).
TEST(TagIndex, ListsServeEveryPieceAndEvenTagsGetTheirRoomAtOnce) {
  const KeySet& blocks = block_key_set();
  // "<p\s" may take no ">" nor "r" after "<p": "<p>" and "<pre" keep
  // lists of their own, and the list of "<p" lists neither.
  EXPECT_NE(blocks.keys.slot['p'], blocks.keys.slot[256 + 256 * 'p' + '>']);
  EXPECT_NE(blocks.keys.slot['p'], blocks.keys.slot[256 + 256 * 'p' + 'r']);
  // A letter k after "<p" under case folding may be the Kelvin sign, so
  // the piece searches by "<p" alone, and its tags "<pk" share that list.
  const KeySet kelvin = key_set({{"<pk.*?>", {true, true}}, {"<pk>", {}}, {"<p>", {}}});
  EXPECT_EQ(kelvin.keys.slot['p'], kelvin.keys.slot[256 + 256 * 'p' + 'k']);
  EXPECT_NE(kelvin.keys.slot['p'], kelvin.keys.slot[256 + 256 * 'p' + '>']);
  const std::size_t MIB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    const KeySet& set;
    std::string text;
    bool even;  // tags spread evenly: the room fits the lists
  };
  const Case cases[] = {
      {"small", blocks, "<P>a</p><pre><code>x</code></pre><p\tc>b</p><h2>t</H2>", false},
      {"150 K paragraphs", blocks, repeated("<p>a</p>", 150'000 * 8), true},
      {"mixed blocks", blocks,
       repeated("<h2>t</h2><p class=c>a<b>b</b></p><pre><code>x</code></pre>", 2 * MIB), true},
      {"tags in the first half only", blocks, repeated("<p>a</p>", MIB) + std::string(MIB, 'x'),
       false},
      {"tags in the last half only", blocks, std::string(MIB, 'x') + repeated("<tr>a</tr>", MIB),
       false},
      {"one tag in each 4 KiB", blocks, repeated("<p>" + std::string(4093, 'x'), 2 * MIB), false},
      {"\"<\" at the very end", blocks, repeated("<p>a</p>", MIB) + "</p", false},
      {"Kelvin sign, k and K", kelvin,
       repeated("<p\u212A><pk><pK x><p>", 2 * MIB), true},
  };
  for (const Case& c : cases) {
    const TagIndex index = build_tag_index(c.text, c.set.keys);
    ASSERT_EQ(index.positions.size(), static_cast<std::size_t>(c.set.keys.count)) << c.name;
    EXPECT_GT(check_index(c.set, c.text, index, c.name), 0u) << c.name;
    for (std::size_t s = 0; c.even && s < index.positions.size(); ++s) {
      const auto& list = index.positions[s];
      EXPECT_LE(list.capacity(), list.size() + list.size() / 4)
          << c.name << ": room of key " << c.set.keys.key[s];
    }
  }
}

// The bound is reached by the densest texts, and never passed.
TEST(TagIndex, MostEntriesIsReachedByTheDensestText) {
  struct Case {
    const char* unit;
    int key;
  };
  const Case cases[] = {
      {"<p", 'p'},
      {"<h2", 256 + 256 * 'h' + '2'},
      {"</p", 256 + 256 * '/' + 'p'},
  };
  for (const Case& c : cases) {
    for (std::size_t size : {0, 1, 2, 3, 9, 100}) {
      const std::string text = repeated(c.unit, size).substr(0, size);
      TagKeys keys;
      keys.slot[c.key] = 0;
      keys.key.push_back(c.key);
      keys.count = 1;
      const TagIndex index = build_tag_index(text, keys);
      EXPECT_EQ(index.positions[0].size(), most_tag_entries(c.key, size))
          << "\"" << c.unit << "\" repeated to " << size << " bytes";
    }
  }
}

TEST(Quenlo, ObjectKeepsItsInputAndConvertsAfresh) {
  Quenlo q("<h1>A</h1>");
  EXPECT_EQ(q.markdown(), "\n# A\n");
  EXPECT_EQ(q.convert("<hr/>"), "\n---\n\n");
  EXPECT_EQ(q.html, "<h1>A</h1>");
  EXPECT_EQ(q.markdown(), "\n# A\n");
  EXPECT_EQ(Quenlo().markdown(), "");
  const Element e(0, 12, "a <b>b</b>", "p");
  EXPECT_EQ(e.content, "a **b**");
  std::string out;
  e.render(out);
  EXPECT_EQ(out, "\na **b**\n");
}

TEST(Quenlo, FreeConvertIsSafeFromSeveralThreads) {
  const std::string doc = "<h1>T</h1><p class=\"c\">a <b>b</b></p><ul>\n<li>i</li>\n</ul>";
  const std::string want = convert(doc);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (convert(doc) != want) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quenlo
