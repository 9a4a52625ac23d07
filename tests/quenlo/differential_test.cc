// The converter's matcher and the whole conversion, checked against PCRE2,
// a backtracking engine, on generated inputs.
//
// Every table pattern is run by both engines over the same texts and the
// search-all results (match and group spans) must agree. A small reference
// converter built on PCRE2, which keeps its own copy of the tables and
// follows the conversion rules step by step (the element-by-element nesting
// comparison included), must give the same Markdown as quenlo::convert, and
// the worked conversions of examples.txt.
//
// QUENLO_DIFF_ROUNDS=N multiplies the number of generated inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utf8/utf8.h"
#include "quenlo/chain.h"
#include "quenlo/quenlo.h"
#include "utf8/utf8.h"
#include "reference.h"

namespace {

using quenlo_ref::Code;
using quenlo_ref::describe;
using quenlo_ref::Found;
using quenlo_ref::MatchDataFree;
using quenlo_ref::pcre_compile;
using quenlo_ref::pcre_search_all;
using quenlo_ref::ref_convert;

// ---------------------------------------------------------------------------
// Deterministic randomness (the same inputs on every platform).

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

int rounds() {
  const char* env = std::getenv("QUENLO_DIFF_ROUNDS");
  const int n = env ? std::atoi(env) : 1;
  return n > 0 ? n : 1;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
    }
  }
  return out;
}

// Search-all with the converter's matcher; `index`, when given, is a tag
// index over `text` that the cursor takes its candidates from.
std::vector<Found> chain_search_all(const quenlo::Chain& chain, std::string_view text,
                                    const quenlo::TagIndex* index) {
  std::vector<Found> all;
  quenlo::ChainCursor cursor;
  cursor.index = index;
  quenlo::ChainMatch m;
  std::size_t from = 0;
  while (quenlo::find_chain(chain, text, from, cursor, m)) {
    Found f{{m.begin, m.end}, {}};
    for (std::size_t g = 0; g < m.group_begin.size(); ++g) {
      f.groups.push_back({m.group_begin[g], m.group_end[g]});
    }
    all.push_back(f);
    if (m.end == m.begin) break;  // would never move on; PCRE2 side throws
    from = m.end;
  }
  return all;
}

// ---------------------------------------------------------------------------
// Generated inputs for one pattern: pieces of its literals in random case,
// mixed with characters that the pattern treats specially.

const std::vector<std::string> SPACES = {
    " ", "\t", "\n", "\r", "\v", "\f", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80"};
// Look like spaces but are not "\s".
const std::vector<std::string> NOT_SPACES = {
    "\x1C", "\x1F", "\xE2\x80\x8B" /* U+200B */, "\xE1\xA0\x8E" /* U+180E */,
    "\xEF\xBB\xBF" /* U+FEFF */};
const std::vector<std::string> NOISE = {
    "<", ">", "\"", "/", "=", "\n", "\r", "\r\n", " ", "x", "K", "k", "s", "S",
    "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xE2\x84\xAA" /* KELVIN SIGN */,
    "\xC5\xBF" /* LONG S */, "\xC4\xB0" /* I WITH DOT */, "\xC4\xB1" /* DOTLESS I */,
    "\xE4\xB8\xAD\xE6\x96\x87" /* CJK */, "href=\"", "src=\"", "</", "<p", "<a ",
    "&lt;", "\xF0\x9F\x98\x80" /* emoji */};

// The literal pieces of a table pattern; "\s" is kept as a tab marker
// "\x01" that the generator replaces by a space or a look-alike.
std::vector<std::string> literal_pieces(std::string_view pattern) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 3) == ".*?") {
      pieces.emplace_back();
      i += 3;
    } else if (pattern[i] == '[') {
      const std::size_t close = pattern.find(']', i);
      i = close + 2;  // "]*"
      if (i < pattern.size() && pattern[i] == '?') ++i;
      pieces.emplace_back();
    } else if (pattern[i] == '(' || pattern[i] == ')') {
      ++i;
    } else if (pattern.substr(i, 2) == "\\s") {
      pieces.back() += '\x01';
      i += 2;
    } else {
      pieces.back() += pattern[i++];
    }
  }
  std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
  return pieces;
}

std::string mutate(std::string_view fragment, Rng& rng) {
  const unsigned flip = rng.chance(60) ? 0 : 30;  // letter case changes, per letter
  std::string out;
  for (char c : fragment) {
    if (c == '\x01') {
      out += rng.chance(80) ? rng.pick(SPACES) : rng.pick(NOT_SPACES);
    } else if (c == 'k' && flip && rng.chance(20)) {
      out += "\xE2\x84\xAA";
    } else if (c == 's' && flip && rng.chance(20)) {
      out += "\xC5\xBF";
    } else if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && rng.chance(flip)) {
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

void add_fragment(std::string& text, const std::vector<std::string>& pieces, Rng& rng) {
  const std::string& piece = rng.pick(pieces);
  if (rng.chance(70)) {
    text += mutate(piece, rng);
  } else {
    const std::size_t a = rng.below(piece.size());
    const std::size_t b = a + 1 + rng.below(piece.size() - a);
    text += mutate(std::string_view(piece).substr(a, b - a), rng);
  }
}

// Either loose fragments and noise, or walks through the pieces in order
// (a piece now and then dropped, repeated or cut) with noise in the gaps,
// so that matches, near misses and overlapping candidates are all common.
std::string generate_for(const std::vector<std::string>& pieces, Rng& rng) {
  std::string text;
  if (rng.chance(35)) {
    const std::size_t tokens = rng.below(24);
    for (std::size_t t = 0; t < tokens; ++t) {
      if (rng.chance(55)) {
        add_fragment(text, pieces, rng);
      } else {
        text += rng.pick(NOISE);
      }
    }
    return text;
  }
  const std::size_t walks = 1 + rng.below(3);
  for (std::size_t w = 0; w < walks; ++w) {
    for (const std::string& piece : pieces) {
      const std::size_t noise = rng.chance(50) ? 0 : rng.below(4);
      for (std::size_t t = 0; t < noise; ++t) {
        if (rng.chance(25)) {
          add_fragment(text, pieces, rng);
        } else {
          text += rng.pick(NOISE);
        }
      }
      if (rng.chance(8)) continue;
      text += rng.chance(85) ? mutate(piece, rng)
                             : mutate(piece.substr(0, rng.below(piece.size())), rng);
      if (rng.chance(5)) text += mutate(piece, rng);
    }
  }
  return text;
}

struct TableRow {
  std::string table;
  std::string key;
  std::string_view pattern;
  bool block;
};

std::vector<TableRow> all_rows() {
  std::vector<TableRow> rows;
  for (const quenlo::Row& r : quenlo::BlOCK_ELEMENTS) {
    rows.push_back({"BlOCK_ELEMENTS", std::string(r.key), r.pattern, true});
  }
  for (const quenlo::Row& r : quenlo::INLINE_ELEMENTS) {
    rows.push_back({"INLINE_ELEMENTS", std::string(r.key), r.pattern, false});
  }
  for (std::string_view p : quenlo::DELETE_ELEMENTS) {
    rows.push_back({"DELETE_ELEMENTS", std::string(p), p, false});
  }
  return rows;
}

TEST(ChainVersusPcre2, EveryTablePatternOnGeneratedInputs) {
  const int inputs_per_row = 5000 * rounds();
  std::uint64_t seed = 1;
  for (const TableRow& row : all_rows()) {
    SCOPED_TRACE(row.table + " " + row.key + ": " + std::string(row.pattern));
    const Code code = pcre_compile(row.pattern, row.block);
    const quenlo::Chain chain = quenlo::compile_chain(row.pattern, {row.block, row.block});
    const std::vector<std::string> pieces = literal_pieces(row.pattern);
    quenlo::TagKeys keys;
    quenlo::add_tag_keys(chain, keys);
    Rng rng{seed++ * 0x1000193};
    int with_match = 0;
    int failures = 0;
    for (int n = 0; n < inputs_per_row; ++n) {
      const std::string text = generate_for(pieces, rng);
      std::vector<Found> want;
      try {
        want = pcre_search_all(code.get(), text);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "PCRE2 failed (" << e.what() << ") on \"" << escaped(text) << "\"";
        continue;
      }
      const std::vector<Found> scanned = chain_search_all(chain, text, nullptr);
      const quenlo::TagIndex index = quenlo::build_tag_index(text, keys);
      const std::vector<Found> indexed = chain_search_all(chain, text, &index);
      if (!want.empty()) ++with_match;
      if ((scanned != want || indexed != want) && ++failures <= 5) {
        ADD_FAILURE() << "pattern " << row.pattern << "\n  input \"" << escaped(text)
                      << "\"\n  pcre2            " << describe(want)
                      << "\n  chain            " << describe(scanned)
                      << "\n  chain, tag index " << describe(indexed);
      }
    }
    EXPECT_EQ(failures, 0) << "inputs that disagree";
    // Inputs that never match would prove nothing.
    EXPECT_GT(with_match, inputs_per_row / 10) << "generator rarely hits " << row.pattern;
  }
}

// The UTF-8 check that guards every conversion agrees with PCRE2's on
// which byte starts the first bad sequence.
TEST(ChainVersusPcre2, InvalidUtf8Offset) {
  const std::vector<std::string> parts = {
      "a", "<p>", "\xC2\xA0", "\xE2\x84\xAA", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF",
      "\xF4\x8F\xBF\xBF",
      // Bad: stray continuation, overlong forms, surrogates, beyond U+10FFFF,
      // cut-short sequences, bytes never used.
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF",
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC2", "\xE2\x84", "\xF0\x9F\x98",
      "\xFE", "\xFF", "\xE2\x28\xA1"};
  const Code code = pcre_compile("x", false);
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  Rng rng{42};
  for (int n = 0; n < 20000 * rounds(); ++n) {
    std::string text;
    const std::size_t count = rng.below(8);
    for (std::size_t i = 0; i < count; ++i) {
      // Mostly good parts, so that a bad one often comes after good ones.
      text += rng.chance(75) ? parts[rng.below(7)] : rng.pick(parts);
    }
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                               text.size(), 0, 0, data.get(), nullptr);
    const bool bad = rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21;
    const std::size_t want = bad ? pcre2_get_startchar(data.get()) : utf8::NPOS;
    const std::size_t got = utf8::invalid_offset(text);
    ASSERT_EQ(got, want) << "input \"" << escaped(text) << "\"";
    if (bad) {
      try {
        quenlo::convert(text);
        ADD_FAILURE() << "no exception for \"" << escaped(text) << "\"";
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(want)), std::string::npos)
            << e.what() << " for \"" << escaped(text) << "\"";
      }
    }
  }
}

// HTML-ish fragments: block and inline tags (with and without attributes,
// left open, in odd letter case), text, line breaks and odd spaces.
const std::vector<std::string> DOC_TOKENS = {
    "<h1>", "</h1>", "<h2 id=\"t\">", "</h2>", "<h3>", "</h3>", "<h4 class=x>", "</h4>",
    "<h5>", "</h5>", "<h6>", "</h6>", "<hr/>", "<hr>", "<hr />",
    "<blockquote>", "<blockquote class=\"q\">", "</blockquote>", "<bloc\xE2\x84\xAAquote>",
    "<ul>", "<ul class=\"l\">", "</ul>", "<ol>", "</ol>", "<li>", "<li class=\"c\">", "</li>",
    "<pre>", "<pre class=\"c\">", "<code>", "<code class=\"k\">", "</code>", "</pre>",
    "<pre><code>", "</code></pre>",
    "<p>", "<p class=\"a\">", "<p\nclass=\"a\">", "<p\xC2\xA0x>", "<p\xE3\x80\x80>",
    "<p\xC2\x85>", "<p\xE2\x80\x8B>", "</p>", "<pre>", "<p", "<p ",
    "<table>", "</table>", "<tbody>", "</tbody>", "<thead>", "</thead>", "<tr>", "</tr>",
    "<td>", "</td>", "<th>", "</th>", "<td align=\"left\">",
    "<b>", "</b>", "<i>", "</i>", "<del>", "</del>", "<em>", "</em>", "<strong>", "</strong>",
    "<em class=e>", "<strong id=s>",
    "<span>", "<span class=\"s\">", "</span>", "<SPAN>", "</SPAN>", "<div>", "<div id=d>",
    "</div>", "<section>", "</section>",
    "<img src=\"a.png\">", "<img alt=x src=\"b\">", "</img>", "<img src=\"c\"",
    "<a href=\"u\">", "<a name=\"n\">", "<a title=\"t\" href=\"v\">", "<a\nhref=\"w\">",
    "<a href=\"x>y\">", "</a>", "<abbr title=\"x\">", "</abbr>", "<a ", "href=\"",
    "x", "word", "A B", "\xE4\xB8\xAD\xE6\x96\x87", "&lt;", "&amp;", "\n", "\r\n", "\r",
    " ", "\t", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xC5\xBF", ">", "<", "\"", "/",
    // Tags that only form once line feeds go (in rows and headers) or once
    // an empty element between their parts is replaced by its text.
    "<\nb>", "</\nb>", "<t\nd>", "</t\nd>", "<\nth>", "<\ntr>", "</\ntr>", "<\nli>",
    "<a\nhref=\"\nq\">", "<\nimg src=\"r\">", "</im\ng>", "<\na href=\"s\">", "</\na>",
    "<span></span>", "<p></p>", "<ul></ul>", "<ol></ol>", "<p class=e></p>", "<b></b>",
    "li>", "b>", "/b>", "em>", "/em>", "strong>", "a href=\"z\">", "/a>", "img src=\"q\">",
    "/img>", "code>", "/code>", "td>", "/td>", "tr>", "/tr>", "th>", "/th>", "span>", "/span>",
    "div>"};

std::string letter_case_noise(std::string token, Rng& rng) {
  if (!rng.chance(10)) return token;
  for (char& c : token) {
    if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && rng.chance(50)) c ^= 0x20;
  }
  return token;
}

// Start and end tags that belong together, for elements that do close.
const std::vector<std::pair<std::string, std::string>> DOC_PAIRS = {
    {"<h1>", "</h1>"}, {"<h2 id=\"t\">", "</h2>"}, {"<h6>", "</h6>"},
    {"<blockquote>", "</blockquote>"}, {"<ul>\n", "\n</ul>"}, {"<ol>", "</ol>"},
    {"<pre><code>", "</code></pre>"}, {"<pre class=\"c\"><code class=\"k\">", "</code></pre>"},
    {"<p>", "</p>"}, {"<p class=\"a\">", "</p>"}, {"<thead>", "</thead>"}, {"<tr>", "</tr>"},
    {"<td>", "</td>"}, {"<th>", "</th>"}, {"<li>", "</li>"}, {"<b>", "</b>"}, {"<i>", "</i>"},
    {"<del>", "</del>"}, {"<em>", "</em>"}, {"<strong>", "</strong>"}, {"<code>", "</code>"},
    {"<span class=\"s\">", "</span>"}, {"<div>", "</div>"}, {"<a href=\"u\">", "</a>"},
    {"<img src=\"i.png\">", "</img>"}, {"<table>", "</table>"}};

// Tags that the inline rows look for, and what may stand inside one of
// them so that it only forms during rewriting: a line feed (deleted in rows
// and headers) or an empty element (replaced by its empty text).
const std::vector<std::string> INLINE_TAGS = {
    "<td>", "</td>", "<tr>", "</tr>", "<th>", "</th>", "<b>", "</b>", "<i>", "</i>",
    "<del>", "</del>", "<p x>", "<p>", "</p>", "<code>", "</code>", "<span>", "</span>",
    "<ul>", "</ul>", "<ol>", "</ol>", "<li>", "</li>", "<img src=\"i\">", "</img>",
    "<a href=\"u\">", "</a>", "<em>", "</em>", "<strong>", "</strong>", "<div>", "</div>"};
const std::vector<std::string> SPLITTERS = {
    "\n", "<span></span>", "<p></p>", "<ul></ul>", "<ol></ol>", "<p class=e></p>",
    "<span class=s></span>", "\n<span></span>"};

std::string split_tag(Rng& rng) {
  const std::string& tag = rng.pick(INLINE_TAGS);
  const std::size_t at = 1 + rng.below(tag.size() - 1);
  return tag.substr(0, at) + rng.pick(SPLITTERS) + tag.substr(at);
}

void generate_into(std::string& doc, Rng& rng, int depth) {
  const std::size_t tokens = rng.below(depth == 0 ? 12 : 5);
  for (std::size_t t = 0; t < tokens; ++t) {
    if (rng.chance(8)) {
      doc += split_tag(rng);
    } else if (depth < 4 && rng.chance(45)) {
      const auto& pair = rng.pick(DOC_PAIRS);
      doc += letter_case_noise(pair.first, rng);
      generate_into(doc, rng, depth + 1);
      if (rng.chance(90)) doc += letter_case_noise(pair.second, rng);
    } else {
      doc += letter_case_noise(rng.pick(DOC_TOKENS), rng);
    }
  }
}

std::string generate_document(Rng& rng) {
  std::string doc;
  generate_into(doc, rng, 0);
  return doc;
}

// A smaller input that still disagrees: drops chunks, halving their size
// down to single bytes, while the outputs keep differing (and the input
// stays valid UTF-8).
std::string shrink(std::string doc) {
  auto disagrees = [](const std::string& d) {
    return utf8::invalid_offset(d) == utf8::NPOS && quenlo::convert(d) != ref_convert(d);
  };
  for (std::size_t chunk = std::max<std::size_t>(doc.size() / 2, 1); chunk > 0; chunk /= 2) {
    for (std::size_t at = 0; at < doc.size();) {
      std::string smaller = doc.substr(0, at) + doc.substr(std::min(doc.size(), at + chunk));
      if (disagrees(smaller)) {
        doc = std::move(smaller);
      } else {
        at += chunk;
      }
    }
  }
  return doc;
}

TEST(ConvertVersusReference, GeneratedDocuments) {
  Rng rng{7};
  int failures = 0;
  int nonempty = 0;
  const int documents = 6000 * rounds();
  for (int n = 0; n < documents; ++n) {
    const std::string doc = generate_document(rng);
    std::string want;
    try {
      want = ref_convert(doc);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "reference failed (" << e.what() << ") on \"" << escaped(doc) << "\"";
      continue;
    }
    const std::string got = quenlo::convert(doc);
    if (!want.empty()) ++nonempty;
    if (got != want && ++failures <= 10) {
      const std::string small = shrink(doc);
      ADD_FAILURE() << "input    \"" << escaped(small) << "\"\n  expected \""
                    << escaped(ref_convert(small)) << "\"\n  got      \""
                    << escaped(quenlo::convert(small)) << "\"\n  (shrunk from \""
                    << escaped(doc) << "\")";
    }
  }
  EXPECT_EQ(failures, 0) << "documents that disagree";
  EXPECT_GT(nonempty, documents / 2) << "generator rarely produces block matches";
}

// ---------------------------------------------------------------------------
// The worked conversions of examples.txt hold for the reference too, so that
// a fault in it is not mistaken for one in the converter. The file is read
// by the rules in its header, the same as run_examples.py reads it.

struct Example {
  std::string name;
  std::string input;
  std::string output;
};

constexpr std::size_t LABEL_WIDTH = 5;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string unescape(std::string_view value, const std::string& where) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '\\') {
      out += value[i++];
      continue;
    }
    const char e = i + 1 < value.size() ? value[i + 1] : '\0';
    if (e == 'n' || e == 'r' || e == 't' || e == '\\') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\\';
      i += 2;
    } else if (e == 'x' && i + 4 <= value.size() && is_hex(value[i + 2]) &&
               is_hex(value[i + 3])) {
      out += static_cast<char>(std::stoi(std::string(value.substr(i + 2, 2)), nullptr, 16));
      i += 4;
    } else {
      throw std::runtime_error(where + ": bad escape at column " +
                               std::to_string(LABEL_WIDTH + i + 1));
    }
  }
  return out;
}

// The value of an "in:  " or "out: " line; a bare label is an empty value.
std::string field(std::string_view line, std::string_view label, const std::string& where) {
  if (line == label) return "";
  std::string prefix(label);
  prefix.resize(LABEL_WIDTH, ' ');
  if (!line.starts_with(prefix)) {
    throw std::runtime_error(where + ": expected a line starting with \"" + prefix + "\"");
  }
  return unescape(line.substr(LABEL_WIDTH), where);
}

// Python's bytes.strip(): ASCII white space at both ends.
std::string_view strip(std::string_view s) {
  constexpr std::string_view WHITE = " \t\n\r\v\f";
  const std::size_t begin = s.find_first_not_of(WHITE);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(WHITE) + 1 - begin);
}

std::vector<Example> read_examples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t lf = all.find('\n', from);
    lines.push_back(std::string_view(all).substr(from, lf - from));
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  std::vector<Example> examples;
  std::set<std::string> names;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (strip(line).empty() || line.starts_with('#')) {
      ++i;
      continue;
    }
    auto where = [&](std::size_t at) { return path + ":" + std::to_string(at + 1); };
    if (!line.starts_with("example ")) {
      throw std::runtime_error(where(i) + ": expected 'example NAME'");
    }
    const std::string name(strip(line.substr(8)));
    if (name.empty() || !names.insert(name).second) {
      throw std::runtime_error(where(i) + ": missing or repeated name '" + name + "'");
    }
    if (i + 2 >= lines.size()) {
      throw std::runtime_error(where(i) + ": example " + name + " is cut short");
    }
    examples.push_back({name, field(lines[i + 1], "in:", where(i + 1)),
                        field(lines[i + 2], "out:", where(i + 2))});
    i += 3;
  }
  return examples;
}

TEST(ConvertVersusReference, WorkedExamples) {
  std::vector<Example> examples;
  try {
    examples = read_examples(QUENLO_EXAMPLES_FILE);
  } catch (const std::exception& e) {
    FAIL() << "cannot read examples: " << e.what();
  }
  ASSERT_FALSE(examples.empty());
  for (const Example& ex : examples) {
    std::string got;
    try {
      got = ref_convert(ex.input);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "example " << ex.name << ": reference failed (" << e.what() << ")";
      continue;
    }
    EXPECT_EQ(escaped(got), escaped(ex.output))
        << "example " << ex.name << "\n  input " << escaped(ex.input);
  }
}

}  // namespace
