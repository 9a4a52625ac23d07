// Adversarial inputs: the work of every table's search-all must grow
// linearly with the input. A backtracking engine goes quadratic or worse on
// most of these families.
//
// Work is the matcher's count of candidate positions tried, summed over a
// search-all of each row of each table over the whole input (what a
// conversion does with the block rows, and an upper bound for what the
// inline rows and the strip list meet inside elements). Time is not
// asserted; the conversion of the larger input runs too, under the test's
// timeout.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chain.h"
#include "quenlo.h"

namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

struct Family {
  const char* name;
  std::function<std::string(std::size_t)> make;  // input of size about n units
};

const std::vector<Family>& families() {
  static const std::vector<Family> f = {
      {"unclosed \"<p \"", [](std::size_t n) { return repeat("<p ", n); }},
      {"unclosed \"<p class=x>\"", [](std::size_t n) { return repeat("<p class=x>", n); }},
      {"unclosed \"<p class=x>\" with text lines",
       [](std::size_t n) { return repeat("<p class=x>text\n", n); }},
      {"unclosed \"<p\\n\"", [](std::size_t n) { return repeat("<p\n", n); }},
      {"unclosed \"<h1>\"", [](std::size_t n) { return repeat("<h1>", n); }},
      {"unclosed \"<h1\"", [](std::size_t n) { return repeat("<h1", n); }},
      {"unclosed \"<pre><code>\"", [](std::size_t n) { return repeat("<pre><code>", n); }},
      {"\"<pre class=c>\" without code",
       [](std::size_t n) { return repeat("<pre class=c>x</pre>\n", n) + "<code></code></pre>"; }},
      {"\"<pre>\" then code far away",
       [](std::size_t n) { return repeat("<pre>", n) + "<code>x</code>"; }},
      {"one line of \"<a \"", [](std::size_t n) { return "<p>" + repeat("<a ", n) + "</p>"; }},
      {"one line of \"<b>\"", [](std::size_t n) { return "<p>" + repeat("<b>", n) + "</p>"; }},
      {"one line of unclosed \"<img src=\\\"x\\\">\"",
       [](std::size_t n) { return "<p>" + repeat("<img src=\"x\">", n) + "</p>"; }},
      {"one line of \"<img src=\\\"\"",
       [](std::size_t n) { return "<p>" + repeat("<img src=\"", n) + "</p>"; }},
      {"one line of \"<a href=\\\"\"",
       [](std::size_t n) { return "<p>" + repeat("<a href=\"", n) + "</p>"; }},
      {"one line of \"<a href=\\\"u\\\"\" without \">\"",
       [](std::size_t n) { return "<p>" + repeat("<a href=\"u\" ", n) + "</p>"; }},
      {"one line of unclosed links \"<a x href=\\\"u\\\">\"",
       [](std::size_t n) { return "<p>" + repeat("<a x href=\"u\">t", n) + "</p>"; }},
      {"anchors without href before one link",
       [](std::size_t n) { return "<p>" + repeat("<a name=\"t\">", n) + "<a href=\"u\">t</a></p>"; }},
      {"href attributes outside links",
       [](std::size_t n) { return "<p><a " + repeat("x href=\"u\">", n) + "</a></p>"; }},
      {"lines each opening \"<b>\", one closing tag at the end",
       [](std::size_t n) { return "<p>" + repeat("<b>x\n", n) + "</b></p>"; }},
      {"lines each opening a link, one closing tag at the end",
       [](std::size_t n) { return "<p>" + repeat("<a href=\"u\">\n", n) + "</a></p>"; }},
      {"lines each opening an image, one closing tag at the end",
       [](std::size_t n) { return "<p>" + repeat("<img src=\"x\">\n", n) + "</img></p>"; }},
      {"start tags whose href comes after their \">\"",
       [](std::size_t n) { return "<p>" + repeat("<a h>", n) + "href=\"u\">t</a></p>"; }},
      {"blockquotes nested deep",
       [](std::size_t n) { return repeat("<blockquote>", n) + "x" + repeat("</blockquote>", n); }},
      {"lists nested deep",
       [](std::size_t n) { return repeat("<ul><li>", n) + "x" + repeat("</li></ul>", n); }},
      {"\"<li\" spam inside a ul",
       [](std::size_t n) { return "<ul>" + repeat("<li", n) + "</ul>"; }},
      {"\"<span\" without \">\"",
       [](std::size_t n) { return "<p>" + repeat("<span", n) + "</p>"; }},
      {"\"<div\" without \">\"", [](std::size_t n) { return "<p>" + repeat("<div", n) + "</p>"; }},
      {"cells and rows never closed",
       [](std::size_t n) { return "<tr>" + repeat("<td><th><tr>", n); }},
      {"\"<thead\" and \"<tr\" without \">\"",
       [](std::size_t n) { return repeat("<thead<tr", n) + "</thead></tr>"; }},
      {"closing tags only", [](std::size_t n) { return repeat("</p></a></li></code></pre>", n); }},
      {"many short paragraphs in one quote",
       [](std::size_t n) { return "<blockquote>" + repeat("<p>word</p>\n", n) + "</blockquote>"; }},
  };
  return f;
}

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

constexpr std::size_t N = 2000;

// Every row scans the whole text; block rows also take their candidates
// from a tag index, as a conversion does.
TEST(Pathological, WorkGrowsLinearly) {
  const Chains& c = chains();
  for (const Family& family : families()) {
    const std::string small = family.make(N);
    const std::string large = family.make(4 * N);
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
  for (const Family& family : families()) {
    const std::string large = family.make(4 * N);
    std::string out;
    EXPECT_NO_THROW(out = quenlo::convert(large)) << "family " << family.name;
    // Nothing is invented: each kept element renders its own text once,
    // plus its wrapper and what partial overlaps repeat.
    EXPECT_LE(out.size(), 16 * large.size() + 64) << "family " << family.name;
  }
}

}  // namespace
