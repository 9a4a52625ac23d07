// Tables of cases for the converter rules that are easy to get wrong.
// The worked examples as a whole run through the CLI (examples.txt).

#include "quenlo.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "blocks.h"
#include "chain.h"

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

struct Case {
  const char* name;
  std::string_view input;
  std::string_view want;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(convert(c.input)), show(c.want)) << "case " << c.name;
  }
}

TEST(Inline, ReplacementDependsOnTheElementTag) {
  check_cases({
      {"li in ul", "<ul>\n<li>a</li>\n</ul>", "\n- a\n"},
      {"li in ol", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>", "\n1. a\n1. b\n"},
      {"li elsewhere", "<blockquote><li>x</li></blockquote>", "\n> - x\n"},
      {"li with attributes in ol", "<ol><li class=\"c\">a</li></ol>", "1. a"},
      {"td in tr", "<tr><td>1</td><td>2</td></tr>", "|1|2\n"},
      {"td outside tr", "<p><td>1</td></p>", "\n|1\n"},
      {"tr in thead", "<thead><tr><th>A</th></tr></thead>", "\n|A\n|------\n"},
      {"tr outside thead", "<blockquote><tr>r</tr></blockquote>", "\n> r\n\n"},
      {"em is bold", "<p><em>e</em></p>", "\n**e**\n"},
      {"em with attributes", "<p><em class=\"x\">e</em></p>", "\n**e**\n"},
      {"code span", "<p><code class=\"k\">x</code></p>", "\n`x`\n"},
      {"ul inline drops tags", "<p><ul>a</ul></p>", "\na\n"},
      {"image needs closing tag", "<p><img alt=\"a\" src=\"s.png\">cap</img></p>",
       "\n![cap](s.png)\n"},
      {"image left alone", "<p><img src=\"s.png\"></p>", "\n<img src=\"s.png\">\n"},
  });
}

TEST(Inline, LineFeedsOfRowsAndCellsGoEvenWithoutAMatch) {
  check_cases({
      // Row element: line feeds go at the td row, whether or not cells match.
      {"tr without cells", "<tr>a\nb</tr>", "ab\n"},
      {"tr keeps carriage returns", "<tr><td>a\r\nb</td></tr>", "|a\rb\n"},
      {"tr link over a line break", "<table><tr><td><a href=\"u\">x\ny</a></td></tr></table>",
       "|[xy](u)\n"},
      // Header element: td cells are tried before the line feeds go.
      {"thead td before deletion", "<thead><tr><td>a\nb</td><th>c\nd</th></tr></thead>",
       "\n<td>ab</td>|cd\n|------\n"},
      {"thead without rows", "<thead>a\nb</thead>", "\nab|------\n"},
      // Anywhere else line feeds stay, and inline rules do not cross them.
      {"p keeps line feeds", "<p><b>x\ny</b></p>", "\n<b>x\ny</b>\n"},
      {"quote keeps line feeds", "<blockquote>q1\nq2</blockquote>", "\n> q1\nq2\n"},
  });
}

TEST(Inline, OnePassDoesNotSearchItsOwnOutput) {
  check_cases({
      // The first <b> pairs with the first </b>; what it puts in stays.
      {"nested b", "<p><b><b>x</b></b></p>", "\n**<b>x**</b>\n"},
      {"rows in order", "<p><b><code>x</code></b></p>", "\n**`x`**\n"},
      {"rows in order reversed", "<p><code><b>x</b></code></p>", "\n`**x**`\n"},
      // A later row sees what an earlier row produced.
      {"span then strong", "<p><span><strong>s</strong></span></p>", "\n**s**\n"},
      {"adjacent matches", "<p><i>a</i><i>b</i></p>", "\n*a**b*\n"},
      // An empty replacement joins the halves of a tag for a later row.
      {"tag joined by a removal", "<p><l<span></span>i>t</li><span>x</span></p>", "\n- tx\n"},
  });
}

TEST(Inline, LinkRowKeepsTheHrefInsideItsOwnTag) {
  check_cases({
      {"two links", "<p><a href=\"u\" title=\"t\">one</a> and <a href=\"v\">two</a></p>",
       "\n[one](u) and [two](v)\n"},
      {"abbr before link", "<p><abbr title=\"x\">y</abbr> <a href=\"u\">t</a></p>",
       "\n<abbr title=\"x\">y</abbr> [t](u)\n"},
      {"anchor without href", "<p><a name=\"t\"></a>x <a href=\"u\">t</a></p>",
       "\n<a name=\"t\"></a>x [t](u)\n"},
      {"start tag over a line break", "<p><a\nclass=\"c\"\nhref=\"u\">t</a></p>", "\n[t](u)\n"},
      {"href value with >", "<p><a href=\"a>b\">t</a></p>", "\n[t](a>b)\n"},
      {"later href in the same tag", "<p><a data-x=\"1\" href=\"u\">t</a></p>", "\n[t](u)\n"},
      {"text over a line break", "<p><a href=\"u\">x\ny</a></p>", "\n<a href=\"u\">x\ny</a>\n"},
      {"no space after a", "<p><ahref=\"u\">t</a></p>", "\n<ahref=\"u\">t</a>\n"},
      // The first href candidate fails (its tag's text runs over a line
      // break); a later one in the same start tag still matches.
      {"second href candidate", "<p><a href=\"x\" y href=\"q>\nz\">t</a></p>",
       "\n[t](q>\nz)\n"},
  });
}

TEST(Blocks, CaseFoldingAndWhitespace) {
  check_cases({
      {"upper case tags", "<P>Hi</P>", "\nHi\n"},
      {"unknown tag", "<blocquote>x</blocquote>", ""},
      {"kelvin sign", "<bloc\u212Aquote>x</blockquote>", "\n> x\n"},
      {"inline rows are case-sensitive", "<p><B>x</B></p>", "\n<B>x</B>\n"},
      {"p with no-break space", "<p\u00A0class=\"a\">x</p>", "\nx\n"},
      {"p with ideographic space", "<p\u3000id=\"a\">x</p>", "\nx\n"},
      {"p with NEL", "<p\u0085id=\"a\">x</p>", "\nx\n"},
      {"p with line feed", "<blockquote><p\nclass=\"a\">x</p></blockquote>", "\n> x\n"},
      {"zero width space is not white space", "<p\u200Bid=\"a\">x</p>", ""},
      {"U+001F is not white space", "<p\x1Fid=\"a\">x</p>", ""},
      {"carriage return is ordinary", "<h1>a\r\nb</h1>", "\n# a\r\nb\n"},
      {"hr exact", "<hr/><HR/><hr><hr />", "\n---\n\n\n---\n\n"},
  });
}

TEST(Blocks, StripListIsCaseSensitiveAndLineBound) {
  check_cases({
      {"span tags go", "<p>a<span class=\"s\">b\nc</span></p>", "\nab\nc\n"},
      {"upper case stays", "<p>x<SPAN>y</SPAN></p>", "\nx<SPAN>y</SPAN>\n"},
      {"div tags go", "<p><div id=\"d\">x</div></p>", "\nx\n"},
      {"unclosed start tag stays", "<p>a<span\nb</p>", "\na<span\nb\n"},
      // Each strip pattern is one pass over the previous one's output.
      {"one pass each", "<p></sp</span>an>x</p>", "\n</span>x\n"},
  });
}

// Part of the nesting rule as the converter states it: each new match is
// compared with every element of the list once, in row order.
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

TEST(Blocks, NestingKeepsTheOutermostMatches) {
  check_cases({
      {"enclosed", "<blockquote><h2>A</h2><h3>B</h3></blockquote>",
       "\n> <h2>A</h2><h3>B</h3>\n"},
      {"enclosing found later", "<ul><li><p>x</p></li></ul>", "- x"},
      {"partial overlap", "<p class=\"a\">x<blockquote>y</p>z</blockquote>",
       "\nx<blockquote>y\n\n> y</p>z\n"},
      {"same end", "<p class=\"a\">x<p>y</p>", "\nx<p>y\n\ny\n"},
      {"nested same kind", "<blockquote>a<blockquote>b</blockquote>c<blockquote>d</blockquote>e</blockquote>",
       "\n> a<blockquote>b\n\n> d\n"},
      {"document order", "<h1>A</h1><p>B</p><h1>C</h1>", "\n# A\n\nB\n\n# C\n"},
      {"code block needs adjacent tags", "<pre>\n<code>x</code></pre>", ""},
  });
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
    EXPECT_EQ(invalid_utf8_offset(c.input), c.offset) << c.name;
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
    EXPECT_EQ(invalid_utf8_offset(good), NPOS) << show(good);
  }
}

TEST(Utf8, WhiteSpaceSet) {
  const char32_t SPACES[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t OTHERS[] = {0x08, 0x1C, 0x1F, 0x21, 0x84, 0xA1, 0x180E, 0x200B,
                             0x200C, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  for (char32_t c : SPACES) {
    const std::string s = utf8(c);
    EXPECT_EQ(space_at(s, 0), s.size()) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : OTHERS) {
    EXPECT_EQ(space_at(utf8(c), 0), 0u) << "U+" << std::hex << static_cast<unsigned>(c);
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
