#include "quenlo/blocks.h"

#include <algorithm>
#include <cstring>

#include "quenlo/inline.h"
#include "quenlo/quenlo.h"
#include "quenlo/rules.h"

namespace quenlo {

const BlockTables& block_tables() {
  static const BlockTables t = [] {
    BlockTables t;
    for (const Row& r : rules::BlOCK_ELEMENTS) {
      t.rows.push_back(compile_chain(r.pattern, {true, true}));
      add_tag_keys(t.rows.back(), t.keys);
      t.wraps[t.rows.size() - 1] = &markdown_wrap(r.key);
    }
    for (std::string_view p : rules::DELETE_ELEMENTS) {
      t.strip.push_back(compile_chain(p, {false, false}));
    }
    return t;
  }();
  return t;
}

BlockMatch block_match(const ChainMatch& m, std::size_t row) {
  BlockMatch b{m.begin, m.end, row, m.end, m.end};
  if (!m.group_begin.empty()) {
    b.group_begin = m.group_begin[0];
    b.group_end = m.group_end[0];
  }
  return b;
}

// Removal only shrinks the text and every search runs ahead of what is
// kept, so the kept text moves down within the same buffer: no second
// copy.
void apply_strip_list(std::string& text) {
  const BlockTables& t = block_tables();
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

namespace {

// A rewritten block from this size on, larger than all that was written
// before it, takes the result's place rather than being copied into it.
constexpr std::size_t MOVED_BLOCK_BYTES = 1 << 20;

}  // namespace

// An inner text that no inline row touches goes straight from the input
// to the result; the others are rewritten into `content`, a reused buffer.
// A block that is most of a large input (one paragraph of 100 MB) would
// stand in memory twice, in `content` and copied into `out`: the result
// so far is put in front of it instead, and its buffer becomes the result.
void append_block(std::string& out, std::string_view text, const BlockMatch& b,
                  std::string& content) {
  const Wrap& wrap = *block_tables().wraps[b.row];
  const std::string_view inner = text.substr(b.group_begin, b.group_end - b.group_begin);
  out += wrap.prefix;
  const InlineRows present = inline_rows_present(inner);
  if (!rewrite_present_rows(inner, content, wrap.key, present)) {
    out += inner;
  } else if (content.size() >= MOVED_BLOCK_BYTES && content.size() > out.size()) {
    content.insert(0, out);
    out.swap(content);
  } else {
    out += content;
  }
  out += wrap.suffix;
}

namespace {

// One block row searched ahead of the others: its next match, if any.
struct RowSearch {
  ChainCursor cursor;
  BlockMatch next;
  bool live = false;
};

void search_row(const Chain& chain, std::size_t row, std::string_view text, std::size_t from,
                RowSearch& search, ChainMatch& m) {
  search.live = find_chain(chain, text, from, search.cursor, m);
  if (search.live) search.next = block_match(m, row);
}

// Calls keep(b) for each match that no other strictly encloses, by start,
// without ever holding all matches. The rows are searched side by side,
// each one match ahead; a row's matches are the same whenever it is asked
// for them, and of equal starts the earlier row goes first, as a stable
// sort of all rows' matches by start would have them.
template <typename Keep>
void for_each_outermost(std::string_view text, Keep keep) {
  const BlockTables& t = block_tables();
  const TagIndex index = build_tag_index(text, t.keys);
  std::vector<RowSearch> rows(t.rows.size());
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
    search_row(t.rows[row], row, text, 0, rows[row], m);
    if (rows[row].live) order.push_back(row);
  }
  std::sort(order.begin(), order.end(), before);
  std::size_t max_end = 0;
  while (!order.empty()) {
    const std::size_t first = order.front();
    const BlockMatch b = rows[first].next;
    search_row(t.rows[first], first, text, b.end, rows[first], m);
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

std::string render_outermost(std::string_view text) {
  std::string out;
  // The tags a block loses outweigh its wrapper almost always, so the
  // input's size bounds the result; should it not, the string grows. Only
  // what is written takes memory.
  out.reserve(text.size() + 64);
  std::string content;
  for_each_outermost(text, [&](const BlockMatch& b) { append_block(out, text, b, content); });
  apply_strip_list(out);
  return out;
}

}  // namespace quenlo
