#include "quenlo/inline.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "quenlo/chain.h"
#include "quenlo/rules.h"

namespace quenlo {

namespace {

struct InlineRule {
  Chain chain;
  Replace replace;
  const Wrap* wrap;  // its MARKDOWN row
};

// Longest first piece of an inline row, in bytes ("<strong"; "<a" or "<p"
// and a three-byte space).
constexpr std::size_t LONGEST_FIRST_PIECE = 8;

// The most bytes `piece` can match: a "\s" (or a folded letter) takes up
// to three.
std::size_t longest_match(const Piece& piece) {
  std::size_t n = 0;
  for (const CharMatcher& c : piece.chars) n += c.kind == CharMatcher::BYTE ? 1 : 3;
  return n;
}

// The inline rows compiled, by row of INLINE_ELEMENTS.
struct Tables {
  std::vector<InlineRule> inline_rules;
  // Inline rows whose first piece can start at "<" followed by this byte.
  std::array<InlineRows, 256> inline_rows_by_byte{};
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (const Row& r : rules::INLINE_ELEMENTS) {
      t.inline_rules.push_back({compile_chain(r.pattern, {false, false}),
                                replacement_of(r.key), &markdown_wrap(r.key)});
      const auto& first = t.inline_rules.back().chain.pieces[0].chars;
      if (first.size() < 2 || first[0].byte != '<' || first[1].kind != CharMatcher::BYTE) {
        throw std::logic_error("inline row must begin with '<' and a byte: " +
                               std::string(r.pattern));
      }
      // joins_tag looks back this far for a first piece that text joined
      // together may have formed.
      if (longest_match(t.inline_rules.back().chain.pieces[0]) > LONGEST_FIRST_PIECE) {
        throw std::logic_error("inline row's first piece longer than LONGEST_FIRST_PIECE: " +
                               std::string(r.pattern));
      }
      const std::size_t row = t.inline_rules.size() - 1;
      t.inline_rows_by_byte[static_cast<unsigned char>(first[1].byte)] |= InlineRows{1} << row;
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
InlineRows rows_present(const Tables& t, std::string_view s) {
  InlineRows rows = 0;
  const char* base = s.data();
  if (s.size() < 2) return rows;
  for_each_byte(s.substr(0, s.size() - 1), '<', [&](std::size_t i) {
    InlineRows maybe =
        t.inline_rows_by_byte[static_cast<unsigned char>(base[i + 1])] & ~rows;
    while (maybe != 0) {
      const int row = __builtin_ctz(maybe);
      maybe &= maybe - 1;
      if (piece_end(t.inline_rules[row].chain.pieces[0], s, i) != NPOS) {
        rows |= InlineRows{1} << row;
      }
    }
  });
  return rows;
}

// What a pass did to the text.
enum class Pass { UNCHANGED, CHANGED, JOINED };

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

// Replaces every match of `rule` in `text`, one left-to-right pass; a
// changed text goes to `result` (which `text` may be). JOINED says that a
// replacement put text together around a "<", so a row's first piece may
// now occur where it did not.
Pass replace_row(const Tables& t, std::string_view text, std::string& result,
                 const InlineRule& rule, std::string_view prefix) {
  thread_local PassBuffers buffers;
  std::string& out = buffers.out;
  out.clear();
  ChainCursor& cursor = buffers.cursor;
  cursor.levels.assign(rule.chain.pieces.size(), {});
  cursor.work = 0;
  ChainMatch& m = buffers.match;
  std::size_t done = 0;
  bool joined = false;
  auto put = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (!joined && !out.empty()) joined = joins_tag(t, out, out.size());
    out += piece;
  };
  while (find_chain(rule.chain, text, done, cursor, m)) {
    if (out.empty()) out.reserve(text.size());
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
  result.swap(out);
  if (out.capacity() > KEPT_BUFFER_BYTES) std::string().swap(out);
  return joined ? Pass::JOINED : Pass::CHANGED;
}

}  // namespace

InlineRows inline_rows_present(std::string_view s) { return rows_present(tables(), s); }

bool rewrite_present_rows(std::string_view text, std::string& rewritten, std::string_view tag,
                          InlineRows present) {
  const bool row_element = is_row_element(tag);
  if (present == 0 && !row_element) return false;
  const Tables& t = tables();
  bool held = false;  // whether the text now stands in `rewritten`
  for (std::size_t i = 0; i < rules::INLINE_ELEMENTS.size(); ++i) {
    const std::string_view key = rules::INLINE_ELEMENTS[i].key;
    if (row_element && joins_lines_before(tag, key)) {
      // This happens whether or not the row matches. Joining lines can
      // bring a tag's pieces together.
      if (!held) rewritten.assign(text);
      held = true;
      if (erase_line_feeds(rewritten)) present = rows_present(t, rewritten);
    }
    if ((present >> i & 1) == 0) continue;
    const InlineRule& rule = t.inline_rules[i];
    const std::string_view prefix = item_prefix(tag, key, rule.wrap->prefix);
    const Pass pass =
        replace_row(t, held ? std::string_view(rewritten) : text, rewritten, rule, prefix);
    if (pass != Pass::UNCHANGED) held = true;
    // A replacement can join text into a new tag ("<" + "li>" once the
    // cell between them is gone): then look again.
    if (pass == Pass::JOINED) present |= rows_present(t, rewritten);
  }
  return held;
}

void rewrite_inline(std::string& content, std::string_view tag) {
  std::string rewritten;
  if (rewrite_present_rows(content, rewritten, tag, inline_rows_present(content))) {
    content.swap(rewritten);
  }
}

}  // namespace quenlo
