#include "quenlo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "blocks.h"
#include "chain.h"
#include "utf8/utf8.h"

namespace quenlo {

const std::array<Wrap, 27> MARKDOWN = {{
    {"h1", "\n# ", "\n"},
    {"h2", "\n## ", "\n"},
    {"h3", "\n### ", "\n"},
    {"h4", "\n#### ", "\n"},
    {"h5", "\n##### ", "\n"},
    {"h6", "\n###### ", "\n"},
    {"code", "`", "`"},
    {"ul", "", ""},
    {"ol", "", ""},
    {"li", "- ", ""},
    {"blockquote", "\n> ", "\n"},
    {"em", "**", "**"},
    {"strong", "**", "**"},
    {"block_code", "\n```\n", "\n```\n"},
    {"span", "", ""},
    {"p", "\n", "\n"},
    {"p_with_out_class", "\n", "\n"},
    {"inline_p", "", ""},
    {"inline_p_with_out_class", "", ""},
    {"b", "**", "**"},
    {"i", "*", "*"},
    {"del", "~~", "~~"},
    {"hr", "\n---", "\n\n"},
    {"thead", "\n", "|------\n"},
    {"td", "|", ""},
    {"th", "|", ""},
    {"tr", "", "\n"},
}};

const std::array<Row, 15> BlOCK_ELEMENTS = {{
    {"h1", "<h1.*?>(.*?)</h1>"},
    {"h2", "<h2.*?>(.*?)</h2>"},
    {"h3", "<h3.*?>(.*?)</h3>"},
    {"h4", "<h4.*?>(.*?)</h4>"},
    {"h5", "<h5.*?>(.*?)</h5>"},
    {"h6", "<h6.*?>(.*?)</h6>"},
    {"hr", "<hr/>"},
    {"blockquote", "<blockquote.*?>(.*?)</blockquote>"},
    {"ul", "<ul.*?>(.*?)</ul>"},
    {"ol", "<ol.*?>(.*?)</ol>"},
    {"block_code", "<pre.*?><code.*?>(.*?)</code></pre>"},
    {"p", "<p\\s.*?>(.*?)</p>"},
    {"p_with_out_class", "<p>(.*?)</p>"},
    {"thead", "<thead.*?>(.*?)</thead>"},
    {"tr", "<tr>(.*?)</tr>"},
}};

// Row "a" keeps the href inside the link's own start tag: a looser
// "<a.*?href=..." would start at abbr/area/aside tags or at an anchor
// without href and swallow the article text up to a later link.
const std::array<Row, 17> INLINE_ELEMENTS = {{
    {"td", "<td>(.*?)</td>"},
    {"tr", "<tr>(.*?)</tr>"},
    {"th", "<th>(.*?)</th>"},
    {"b", "<b>(.*?)</b>"},
    {"i", "<i>(.*?)</i>"},
    {"del", "<del>(.*?)</del>"},
    {"inline_p", "<p\\s.*?>(.*?)</p>"},
    {"inline_p_with_out_class", "<p>(.*?)</p>"},
    {"code", "<code.*?>(.*?)</code>"},
    {"span", "<span.*?>(.*?)</span>"},
    {"ul", "<ul.*?>(.*?)</ul>"},
    {"ol", "<ol.*?>(.*?)</ol>"},
    {"li", "<li.*?>(.*?)</li>"},
    {"img", "<img.*?src=\"(.*?)\".*?>(.*?)</img>"},
    {"a", "<a\\s[^>]*?href=\"([^\"]*)\"[^>]*>(.*?)</a>"},
    {"em", "<em.*?>(.*?)</em>"},
    {"strong", "<strong.*?>(.*?)</strong>"},
}};

const std::array<std::string_view, 4> DELETE_ELEMENTS = {
    "<span.*?>", "</span>", "<div.*?>", "</div>"};

const Wrap& markdown_wrap(std::string_view key) {
  static const Wrap NONE{"", "", ""};
  for (const Wrap& w : MARKDOWN) {
    if (w.key == key) return w;
  }
  return NONE;
}

namespace {

// How an inline row's match is replaced.
enum class Replace { WRAP, LINK, IMAGE };

struct InlineRule {
  Chain chain;
  Replace replace;
  const Wrap* wrap;
};

struct Tables {
  std::vector<Chain> block;
  TagKeys block_keys;  // tag index keys the block rows search by
  std::vector<InlineRule> inline_rules;
  // Inline rows whose first piece can start at "<" followed by this byte.
  std::array<std::uint32_t, 256> inline_rows_by_byte{};
  std::vector<Chain> strip;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (const Row& r : BlOCK_ELEMENTS) {
      t.block.push_back(compile_chain(r.pattern, {true, true}));
      add_tag_keys(t.block.back(), t.block_keys);
    }
    for (const Row& r : INLINE_ELEMENTS) {
      const Replace how = r.key == "a"     ? Replace::LINK
                          : r.key == "img" ? Replace::IMAGE
                                           : Replace::WRAP;
      t.inline_rules.push_back(
          {compile_chain(r.pattern, {false, false}), how, &markdown_wrap(r.key)});
      const auto& first = t.inline_rules.back().chain.pieces[0].chars;
      if (first.size() < 2 || first[0].byte != '<' || first[1].kind != CharMatcher::BYTE) {
        throw std::logic_error("inline row must begin with '<' and a byte: " +
                               std::string(r.pattern));
      }
      const std::size_t row = t.inline_rules.size() - 1;
      t.inline_rows_by_byte[static_cast<unsigned char>(first[1].byte)] |= 1u << row;
    }
    for (std::string_view p : DELETE_ELEMENTS) {
      t.strip.push_back(compile_chain(p, {false, false}));
    }
    return t;
  }();
  return t;
}

bool erase_line_feeds(std::string& s) {
  char* base = s.data();
  const std::size_t n = s.size();
  const void* hit = std::memchr(base, '\n', n);
  if (hit == nullptr) return false;
  // Whole lines move at once rather than byte by byte.
  std::size_t kept = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
  std::size_t line = kept + 1;
  while (line < n) {
    hit = std::memchr(base + line, '\n', n - line);
    const std::size_t end =
        hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    std::memmove(base + kept, base + line, end - line);
    kept += end - line;
    line = end + 1;
  }
  s.resize(kept);
  return true;
}

// The inline rows whose first piece occurs somewhere in `s`: a row that
// is not in the set cannot match, and its pass can be skipped.
std::uint32_t rows_present(const Tables& t, std::string_view s) {
  std::uint32_t rows = 0;
  const char* base = s.data();
  if (s.size() < 2) return rows;
  for_each_byte(s.substr(0, s.size() - 1), '<', [&](std::size_t i) {
    std::uint32_t maybe =
        t.inline_rows_by_byte[static_cast<unsigned char>(base[i + 1])] & ~rows;
    while (maybe != 0) {
      const int row = __builtin_ctz(maybe);
      maybe &= maybe - 1;
      if (piece_end(t.inline_rules[row].chain.pieces[0], s, i) != NPOS) rows |= 1u << row;
    }
  });
  return rows;
}

// What a pass did to the text.
enum class Pass { UNCHANGED, CHANGED, JOINED };

// Longest first piece of an inline row, in bytes ("<strong"; "<a" or "<p"
// and a three-byte space).
constexpr std::size_t LONGEST_FIRST_PIECE = 8;

// Whether a "<" that can begin a first piece stands close enough before
// `at` for the piece to span it: text joined at `at` may then form a tag
// that was not there.
bool joins_tag(const Tables& t, const std::string& out, std::size_t at) {
  std::size_t i = at > LONGEST_FIRST_PIECE ? at - LONGEST_FIRST_PIECE : 0;
  const char* base = out.data();
  static_assert(LONGEST_FIRST_PIECE == 8);
  if (at >= 8) {
    // Most often there is no "<" at all in the last eight bytes: one
    // word-wide test for a zero byte of w ^ "<<<<<<<<" says so.
    std::uint64_t w;
    std::memcpy(&w, base + at - 8, 8);
    w ^= 0x3C3C3C3C3C3C3C3CULL;
    if (((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) == 0) return false;
  }
  while (i < at) {
    const void* hit = std::memchr(base + i, '<', at - i);
    if (hit == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (i + 1 == at || t.inline_rows_by_byte[static_cast<unsigned char>(base[i + 1])] != 0) {
      return true;
    }
    ++i;
  }
  return false;
}

// Replaces every match of `rule` in `s`, one left-to-right pass. JOINED
// says that a replacement put text together around a "<", so a row's
// first piece may now occur where it did not.
// Buffers of a pass, kept per thread: most elements are small, and a
// fresh cursor, match and result per row and element cost more in the
// allocator than the search itself.
struct PassBuffers {
  ChainCursor cursor;
  ChainMatch match;
  std::string out;
};

// A result buffer larger than this is given back after the pass rather
// than kept for the next element.
constexpr std::size_t KEPT_BUFFER_BYTES = 1 << 20;

Pass replace_row(const Tables& t, std::string& s, const InlineRule& rule,
                 std::string_view prefix) {
  thread_local PassBuffers buffers;
  std::string& out = buffers.out;
  out.clear();
  ChainCursor& cursor = buffers.cursor;
  cursor.levels.assign(rule.chain.pieces.size(), {});
  cursor.work = 0;
  ChainMatch& m = buffers.match;
  std::size_t done = 0;
  bool joined = false;
  const std::string_view text = s;
  auto put = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (!joined && !out.empty()) joined = joins_tag(t, out, out.size());
    out += piece;
  };
  while (find_chain(rule.chain, text, done, cursor, m)) {
    if (out.empty()) out.reserve(s.size());
    // Even the text between matches: after an empty replacement it is
    // what joins the halves of a tag ("<l" + "<span></span>" + "i>").
    put(text.substr(done, m.begin - done));
    auto group = [&](std::size_t g) {
      return text.substr(m.group_begin[g], m.group_end[g] - m.group_begin[g]);
    };
    switch (rule.replace) {
      case Replace::LINK:
      case Replace::IMAGE:
        put(rule.replace == Replace::IMAGE ? "![" : "[");
        put(group(1));
        put("](");
        put(group(0));
        put(")");
        break;
      case Replace::WRAP:
        put(prefix);
        put(group(0));
        put(rule.wrap->suffix);
        break;
    }
    done = m.end;
  }
  if (done == 0) return Pass::UNCHANGED;
  put(text.substr(done));
  s.swap(out);
  if (out.capacity() > KEPT_BUFFER_BYTES) std::string().swap(out);
  return joined ? Pass::JOINED : Pass::CHANGED;
}

// Only rows and header rows delete line feeds, match or no match; any
// other element without a row's first piece is left as it is.
bool is_row_element(std::string_view tag) { return tag == "tr" || tag == "thead"; }

// rewrite_inline, given the rows present in `content`.
void rewrite_present_rows(const Tables& t, std::string& content, std::string_view tag,
                          std::uint32_t present) {
  const bool row_element = is_row_element(tag);
  if (present == 0 && !row_element) return;
  for (std::size_t i = 0; i < INLINE_ELEMENTS.size(); ++i) {
    const std::string_view key = INLINE_ELEMENTS[i].key;
    if (row_element && ((key == "tr" && tag == "thead") ||
                        ((key == "td" || key == "th") && tag == "tr"))) {
      // Cells and rows are kept on one line so that the row's Markdown
      // stays one line; this happens whether or not the row matches.
      // Joining lines can bring a tag's pieces together.
      if (erase_line_feeds(content)) present = rows_present(t, content);
    }
    if ((present >> i & 1) == 0) continue;
    const InlineRule& rule = t.inline_rules[i];
    std::string_view prefix = rule.wrap->prefix;
    if (key == "li" && tag == "ul") {
      prefix = "- ";
    } else if (key == "li" && tag == "ol") {
      prefix = "1. ";
    }
    // A replacement can join text into a new tag ("<" + "li>" once the
    // cell between them is gone): then look again.
    if (replace_row(t, content, rule, prefix) == Pass::JOINED) {
      present |= rows_present(t, content);
    }
  }
}

}  // namespace

void rewrite_inline(std::string& content, std::string_view tag) {
  const Tables& t = tables();
  rewrite_present_rows(t, content, tag, rows_present(t, content));
}

namespace {

// The strip list: each pattern's matches removed in one pass. Removal
// only shrinks the text and every search runs ahead of what is kept, so
// the kept text moves down within the same buffer: no second copy.
void strip(std::string& text) {
  const Tables& t = tables();
  for (const Chain& chain : t.strip) {
    ChainCursor cursor;
    ChainMatch m;
    const std::string_view view = text;
    char* const base = text.data();
    std::size_t done = 0;
    std::size_t kept = 0;
    while (find_chain(chain, view, done, cursor, m)) {
      std::memmove(base + kept, base + done, m.begin - done);
      kept += m.begin - done;
      done = m.end;
    }
    if (done == 0) continue;
    std::memmove(base + kept, base + done, text.size() - done);
    text.resize(kept + text.size() - done);
  }
}

}  // namespace

std::vector<BlockMatch> block_matches(std::string_view text) {
  const Tables& t = tables();
  std::vector<BlockMatch> all;
  ChainMatch m;
  const TagIndex index = build_tag_index(text, t.block_keys);
  // A row's matches do not overlap, so each ends at its own occurrence of
  // the row's last piece: the index bounds their number. Reserving it
  // (within a share of the text) spares the copies of a growing vector.
  if (!index.positions.empty()) {
    std::size_t bound = 0;
    for (const Chain& chain : t.block) {
      const int key = chain.pieces.back().tag_key;
      const int slot = key < 0 ? -1 : t.block_keys.slot[key];
      bound += slot < 0 ? text.size() : index.positions[slot].size();
    }
    all.reserve(std::min(bound, text.size() / 32));
  }
  for (std::size_t row = 0; row < t.block.size(); ++row) {
    const Chain& chain = t.block[row];
    ChainCursor cursor;
    cursor.index = &index;
    std::size_t from = 0;
    while (find_chain(chain, text, from, cursor, m)) {
      BlockMatch b{m.begin, m.end, row, m.end, m.end};
      if (!m.group_begin.empty()) {
        b.group_begin = m.group_begin[0];
        b.group_end = m.group_end[0];
      }
      all.push_back(b);
      from = m.end;
    }
  }
  return all;
}

std::vector<BlockMatch> outermost(std::vector<BlockMatch> matches) {
  const auto by_start = [](const BlockMatch& a, const BlockMatch& b) {
    return a.start < b.start;
  };
  // block_matches hands over one ascending run per row: merging the runs
  // pairwise is cheaper than sorting, and gives the same order as the
  // starts are distinct.
  std::vector<std::size_t> runs{0};
  for (std::size_t i = 1; i < matches.size() && runs.size() <= BlOCK_ELEMENTS.size(); ++i) {
    if (matches[i].start < matches[i - 1].start) runs.push_back(i);
  }
  if (runs.size() > BlOCK_ELEMENTS.size()) {
    std::sort(matches.begin(), matches.end(), by_start);
  } else {
    runs.push_back(matches.size());
    while (runs.size() > 2) {
      std::vector<std::size_t> merged;
      for (std::size_t j = 0; j + 1 < runs.size(); j += 2) {
        merged.push_back(runs[j]);
        if (j + 2 < runs.size()) {
          std::inplace_merge(matches.begin() + runs[j], matches.begin() + runs[j + 1],
                             matches.begin() + runs[j + 2], by_start);
        }
      }
      merged.push_back(matches.size());
      runs = std::move(merged);
    }
  }
  // The kept matches are written over the sorted ones in place.
  std::size_t kept = 0;
  std::size_t max_end = 0;
  for (const BlockMatch& m : matches) {
    // Everything seen so far starts strictly before m.
    if (max_end > m.end) continue;
    max_end = std::max(max_end, m.end);
    matches[kept++] = m;
  }
  matches.resize(kept);
  return matches;
}

namespace {

// The wrapper of each block row, by row.
const std::array<const Wrap*, BlOCK_ELEMENTS.size()>& row_wraps() {
  static const auto wraps = [] {
    std::array<const Wrap*, BlOCK_ELEMENTS.size()> w;
    for (std::size_t row = 0; row < w.size(); ++row) w[row] = &markdown_wrap(BlOCK_ELEMENTS[row].key);
    return w;
  }();
  return wraps;
}

// Appends what an Element of `b` renders, without an Element: an inner
// text that no inline rule touches goes straight from the input to the
// result, and the others are rewritten in `content`, a reused buffer.
void append_block(std::string& out, std::string_view text, const BlockMatch& b,
                  std::string& content) {
  const Tables& t = tables();
  const Wrap& wrap = *row_wraps()[b.row];
  const std::string_view inner = text.substr(b.group_begin, b.group_end - b.group_begin);
  out += wrap.prefix;
  const std::uint32_t present = rows_present(t, inner);
  if (present == 0 && !is_row_element(wrap.key)) {
    out += inner;
  } else {
    content.assign(inner);
    rewrite_present_rows(t, content, wrap.key, present);
    out += content;
  }
  out += wrap.suffix;
}

// One block row searched ahead of the others: its next match, if any.
struct RowSearch {
  ChainCursor cursor;
  BlockMatch next;
  bool live = false;
};

void search_row(const Chain& chain, std::size_t row, std::string_view text, std::size_t from,
                RowSearch& search, ChainMatch& m) {
  search.live = find_chain(chain, text, from, search.cursor, m);
  if (!search.live) return;
  search.next = {m.begin, m.end, row, m.end, m.end};
  if (!m.group_begin.empty()) {
    search.next.group_begin = m.group_begin[0];
    search.next.group_end = m.group_end[0];
  }
}

// Calls keep(b) for each match that no other strictly encloses, by start:
// outermost(block_matches(text)) without ever holding all matches. The
// rows are searched side by side, each one match ahead; a row's matches
// are the same whenever it is asked for them, and of equal starts the
// earlier row goes first, as in the merge of the rows' runs.
template <typename Keep>
void for_each_outermost(std::string_view text, Keep keep) {
  const Tables& t = tables();
  const TagIndex index = build_tag_index(text, t.block_keys);
  std::vector<RowSearch> rows(t.block.size());
  ChainMatch m;
  // The rows that still match, by their next match's start (and row):
  // most matches come from a few rows, which thus stay near the front.
  std::vector<std::size_t> order;
  const auto before = [&rows](std::size_t a, std::size_t b) {
    return rows[a].next.start < rows[b].next.start ||
           (rows[a].next.start == rows[b].next.start && a < b);
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    rows[row].cursor.index = &index;
    search_row(t.block[row], row, text, 0, rows[row], m);
    if (rows[row].live) order.push_back(row);
  }
  std::sort(order.begin(), order.end(), before);
  std::size_t max_end = 0;
  while (!order.empty()) {
    const std::size_t first = order.front();
    const BlockMatch b = rows[first].next;
    search_row(t.block[first], first, text, b.end, rows[first], m);
    if (!rows[first].live) {
      order.erase(order.begin());
    } else {
      std::size_t i = 0;
      for (; i + 1 < order.size() && before(order[i + 1], first); ++i) order[i] = order[i + 1];
      order[i] = first;
    }
    // Everything seen so far starts strictly before b.
    if (max_end > b.end) continue;
    max_end = std::max(max_end, b.end);
    keep(b);
  }
}

}  // namespace

std::string render_blocks(std::string_view text,
                          const std::vector<BlockMatch>& kept) {
  // Inline replacements never lengthen a text, so the inner texts and the
  // wrappers bound the result: one allocation instead of doubling copies.
  std::size_t bound = 0;
  for (const BlockMatch& b : kept) {
    const Wrap& wrap = *row_wraps()[b.row];
    bound += b.group_end - b.group_begin + wrap.prefix.size() + wrap.suffix.size();
  }
  std::string out;
  out.reserve(bound);
  std::string content;
  for (const BlockMatch& b : kept) append_block(out, text, b, content);
  strip(out);
  return out;
}

std::string render_outermost(std::string_view text) {
  std::string out;
  // The tags a block loses outweigh its wrapper almost always, so the
  // input's size bounds the result; should it not, the string grows. Only
  // what is written takes memory.
  out.reserve(text.size() + 64);
  std::string content;
  for_each_outermost(text, [&](const BlockMatch& b) { append_block(out, text, b, content); });
  strip(out);
  return out;
}

Element::Element(std::size_t start, std::size_t end, std::string inner,
                 std::string_view key)
    : start_pos(start),
      end_pos(end),
      content(std::move(inner)),
      tag(markdown_wrap(key).key) {
  parse_inline();
}

void Element::parse_inline() { rewrite_inline(content, tag); }

void Element::render(std::string& out) const {
  const Wrap& w = markdown_wrap(tag);
  out += w.prefix;
  out += content;
  out += w.suffix;
}

namespace {

std::string convert_text(std::string_view input) {
  const std::size_t bad = utf8::invalid_offset(input);
  if (bad != utf8::NPOS) {
    throw std::invalid_argument("invalid UTF-8 at byte " + std::to_string(bad));
  }
  // Inline rewriting of a match that another encloses can never show in
  // the output, so only the kept matches are rendered.
  return render_outermost(input);
}

}  // namespace

std::string Quenlo::markdown() { return convert(html); }

std::string Quenlo::convert(std::string_view input) {
  last_ = convert_text(input);
  return last_;
}

std::string convert(std::string_view input) {
  // Nothing can read a shared converter's last result, so none is kept:
  // that saves a copy of the output.
  return convert_text(input);
}

}  // namespace quenlo
