// What input/output pairs cannot show: the fast nesting sweep against the
// literal rule, the offset of bad UTF-8, the white space set, the patterns
// the matcher refuses, and the Quenlo and Element objects. The worked
// conversions live in examples.txt (run through the command line and the
// reference converter).

#include "quenlo/quenlo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quenlo/blocks.h"
#include "quenlo/chain.h"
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
    const std::vector<BlockMatch> all = block_matches(doc);
    const std::vector<BlockMatch> fast = outermost(all);
    const std::vector<BlockMatch> slow = literal_nesting(all);
    ASSERT_EQ(fast.size(), slow.size()) << show(doc);
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].start, slow[i].start) << show(doc);
      ASSERT_EQ(fast[i].end, slow[i].end) << show(doc);
    }
    ASSERT_EQ(render_blocks(doc, fast), render_blocks(doc, slow)) << show(doc);
    // The conversion's own stage, which keeps no list of matches.
    ASSERT_EQ(render_outermost(doc), render_blocks(doc, fast)) << show(doc);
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

// The keys a conversion indexes its input by.
const TagKeys& block_keys() {
  static const TagKeys keys = [] {
    TagKeys k;
    for (const Row& r : BlOCK_ELEMENTS) add_tag_keys(compile_chain(r.pattern, {true, true}), k);
    return k;
  }();
  return keys;
}

// What each list of the index must hold, from the keys alone: every "<"
// whose one-byte or two-byte key is one of those the slot lists.
std::vector<std::vector<std::uint32_t>> listed_tags(std::string_view text, const TagKeys& keys) {
  std::vector<std::vector<std::uint32_t>> lists(keys.count);
  const auto lower = [&](std::size_t i) { return std::tolower(static_cast<unsigned char>(text[i])); };
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '<') continue;
    int slot = keys.slot[lower(i + 1)];
    if (slot < 0 && i + 2 < text.size()) slot = keys.slot[256 + 256 * lower(i + 1) + lower(i + 2)];
    if (slot >= 0) lists[slot].push_back(static_cast<std::uint32_t>(i));
  }
  return lists;
}

std::string repeated(std::string_view unit, std::size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  return s;
}

// From 1 MiB on the lists are given room from samples of the text: they
// still hold every tag, wherever the tags crowd, and a list of tags spread
// evenly gets its room at once rather than by doubling (which leaves a
// list up to half empty and its old copies in the heap).
TEST(TagIndex, ListsHoldEveryTagAndEvenTagsGetTheirRoomAtOnce) {
  const TagKeys& keys = block_keys();
  ASSERT_EQ(keys.slot['p'], keys.slot[256 + 256 * 'p' + '>']) << "\"<p>\" shares the list of \"<p\"";
  ASSERT_EQ(keys.slot['p'], keys.slot[256 + 256 * 'p' + 'r']) << "so does \"<pre\"";
  const std::size_t MIB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::string text;
    bool even;  // tags spread evenly: the room fits the lists
  };
  const Case cases[] = {
      {"small", "<P>a</p><pre><code>x</code></pre><h2>t</H2>", false},
      {"150 K paragraphs", repeated("<p>a</p>", 150'000 * 8), true},
      {"mixed blocks", repeated("<h2>t</h2><p class=c>a<b>b</b></p><pre><code>x</code></pre>", 2 * MIB), true},
      {"tags in the first half only", repeated("<p>a</p>", MIB) + std::string(MIB, 'x'), false},
      {"tags in the last half only", std::string(MIB, 'x') + repeated("<tr>a</tr>", MIB), false},
      {"one tag in each 4 KiB", repeated("<p>" + std::string(4093, 'x'), 2 * MIB), false},
      {"\"<\" at the very end", repeated("<p>a</p>", MIB) + "</p", false},
  };
  for (const Case& c : cases) {
    const TagIndex index = build_tag_index(c.text, keys);
    const auto want = listed_tags(c.text, keys);
    ASSERT_EQ(index.positions.size(), want.size()) << c.name;
    for (std::size_t s = 0; s < want.size(); ++s) {
      const auto& list = index.positions[s];
      EXPECT_TRUE(list == want[s]) << c.name << ": list of key " << keys.key[s] << " holds "
                                   << list.size() << " tags, not " << want[s].size();
      if (c.even && !list.empty()) {
        EXPECT_LE(list.capacity(), list.size() + list.size() / 4)
            << c.name << ": room of key " << keys.key[s];
      }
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
