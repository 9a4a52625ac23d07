#include "quenlo/chain.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utf8/utf8.h"

namespace quenlo {

namespace {

[[noreturn]] void bad_pattern(std::string_view pattern, const char* why) {
  throw std::logic_error("not a chain pattern (" + std::string(why) +
                         "): " + std::string(pattern));
}

constexpr bool is_ascii_letter(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// First i >= from with text[i] == a and text[i + 1] == b, or NPOS.
std::size_t find_pair(std::string_view text, std::size_t from, char a, char b) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // Tags are dense in HTML: testing both bytes sixteen positions at a time
  // beats stopping at every "<" to look at the byte after it.
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (i + 17 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i + 1 < n) {
    const void* hit = std::memchr(s + i, a, n - 1 - i);
    if (hit == nullptr) return NPOS;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    if (s[i + 1] == b) return i;
    ++i;
  }
  return NPOS;
}

// First position >= from where the piece's first two bytes (or its one
// byte) occur, or NPOS; the caller verifies the rest of the piece.
std::size_t find_lead(const Piece& piece, std::string_view text,
                      std::size_t from) {
  if (from >= text.size()) return NPOS;
  const std::string& lead = piece.lead;
  if (lead.empty()) return from;
  if (lead.size() >= 2) return find_pair(text, from, lead[0], lead[1]);
  const void* hit = std::memchr(text.data() + from, lead[0], text.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : NPOS;
}

constexpr int lower_byte(unsigned char c) { return is_ascii_letter(c) ? (c | 0x20) : c; }

// A matcher that stands for exactly one ASCII byte up to letter case, and
// so for one index key; -1 for the letters whose case folding reaches
// beyond ASCII (k, s) and for anything else.
int key_byte(const CharMatcher& m) {
  if (m.kind == CharMatcher::SPACE) return -1;
  const unsigned char c = static_cast<unsigned char>(m.byte);
  if (c >= 0x80) return -1;
  if (m.kind == CharMatcher::FOLDED_LETTER && (c == 'k' || c == 's')) return -1;
  return lower_byte(c);
}

// Whether the matcher may take a byte whose lower case is the ASCII `y`.
// Letters beyond ASCII case and spaces beyond ASCII begin with bytes of
// 0x80 and up.
bool may_take(const CharMatcher& m, int y) {
  switch (m.kind) {
    case CharMatcher::SPACE:
      return y == ' ' || (y >= 0x09 && y <= 0x0D);
    case CharMatcher::FOLDED_LETTER:
      return y == static_cast<unsigned char>(m.byte);
    default:
      return lower_byte(static_cast<unsigned char>(m.byte)) == y;
  }
}

void set_tag_key(Piece& piece) {
  const auto& ch = piece.chars;
  for (std::size_t j = 0; j + 1 < ch.size(); ++j) {
    if (ch[j].kind != CharMatcher::BYTE || ch[j].byte != '<') continue;
    const int x = key_byte(ch[j + 1]);
    if (x < 0) continue;
    const int y = j + 2 < ch.size() ? key_byte(ch[j + 2]) : -1;
    piece.tag_key = y < 0 ? x : 256 + 256 * x + y;
    piece.tag_offset = j;
    return;
  }
}

void set_quick_compare(Piece& piece) {
  bool folds_beyond_ascii = false;
  std::size_t len = 0;
  for (const CharMatcher& m : piece.chars) {
    if (len == 8 || m.kind == CharMatcher::SPACE) break;
    const unsigned char c = static_cast<unsigned char>(m.byte);
    if (c >= 0x80) break;
    // Little-endian byte order: byte j of the text is bits 8j..8j+7.
    const unsigned shift = static_cast<unsigned>(8 * len);
    std::uint64_t mask = 0xFF, value = c;
    if (m.kind == CharMatcher::FOLDED_LETTER) {
      mask = 0xDF;  // either case of an ASCII letter
      value = c & 0xDF;
      folds_beyond_ascii = folds_beyond_ascii || c == 'k' || c == 's';
    }
    piece.quick_mask |= mask << shift;
    piece.quick_value |= value << shift;
    ++len;
  }
  piece.quick_len = len;
  piece.quick_all = len == piece.chars.size() && !folds_beyond_ascii;
  piece.quick_exact = !folds_beyond_ascii;
  if (std::endian::native != std::endian::little) piece.quick_len = 0;
}

// The search aids of a parsed piece: its leading run of plain bytes for
// memchr, its key in a tag index, and its first bytes as one compare.
void prepare_piece(Piece& piece) {
  for (const CharMatcher& m : piece.chars) {
    if (m.kind != CharMatcher::BYTE) break;
    piece.lead.push_back(m.byte);
  }
  set_tag_key(piece);
  set_quick_compare(piece);
}

// A gap ends the piece before it and opens the next one; a piece left
// empty would give the search nothing to find.
void start_gap(Chain& chain, std::string_view pattern, Gap gap) {
  if (chain.pieces.back().chars.empty()) bad_pattern(pattern, "gap without a piece before it");
  chain.pieces.emplace_back();
  chain.gaps.push_back(gap);
}

// The gap "[^x]*?" or "[^x]*" at pattern[i]; returns the index after it.
// Both forms are searched the lazy way, so a greedy one is taken only
// where that gives the same match.
std::size_t add_class_gap(Chain& chain, std::string_view pattern, std::size_t i) {
  const std::size_t n = pattern.size();
  if (i + 5 > n || pattern[i + 1] != '^' || pattern[i + 3] != ']' ||
      pattern[i + 4] != '*') {
    bad_pattern(pattern, "unsupported class");
  }
  const char excluded = pattern[i + 2];
  i += 5;
  const bool lazy = i < n && pattern[i] == '?';
  if (lazy) ++i;
  start_gap(chain, pattern, {Gap::NOT_BYTE, excluded});
  if (!lazy) {
    // A greedy gap equals a lazy one only when the next piece must
    // begin with the excluded byte: then one end is possible.
    const std::size_t after = i + (i < n && pattern[i] == ')' ? 1 : 0);
    if (after >= n || pattern[after] != excluded) {
      bad_pattern(pattern, "greedy gap not closed by its excluded byte");
    }
  }
  return i;
}

// The "(" at pattern[i]; returns the index after it. A group is exactly
// one gap, so a match reports it as the span between two pieces.
std::size_t open_group(Chain& chain, std::string_view pattern, std::size_t i,
                       bool& in_group) {
  if (in_group) bad_pattern(pattern, "nested group");
  in_group = true;
  ++i;
  const std::size_t gap_count = chain.gaps.size();
  if (i >= pattern.size() || (pattern.substr(i, 3) != ".*?" && pattern[i] != '[')) {
    bad_pattern(pattern, "group must hold one gap");
  }
  chain.group_gap.push_back(gap_count);  // the gap about to be added
  return i;
}

// The ")" at pattern[i], right after the group's one gap; returns the
// index after it.
std::size_t close_group(Chain& chain, std::string_view pattern, std::size_t i,
                        bool& in_group) {
  if (!in_group || chain.gaps.size() != chain.group_gap.back() + 1 ||
      !chain.pieces.back().chars.empty()) {
    bad_pattern(pattern, "group must hold one gap");
  }
  in_group = false;
  return i + 1;
}

// Operators outside the chain form: refused rather than taken literally,
// so a table entry never silently matches something else.
constexpr bool is_unsupported_operator(char c) {
  return c == '.' || c == '*' || c == '?' || c == ']' || c == '|' ||
         c == '+' || c == '{' || c == '^' || c == '$';
}

// A literal byte of the pattern. Under case folding a non-ASCII byte is
// refused: a matcher folds ASCII letters only (and the two non-ASCII
// forms that fold to k and s).
void add_literal(Piece& piece, std::string_view pattern, char c, ChainOptions options) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (options.ignore_case && u >= 0x80) bad_pattern(pattern, "non-ASCII letter under case folding");
  if (options.ignore_case && is_ascii_letter(u)) {
    piece.chars.push_back({CharMatcher::FOLDED_LETTER, static_cast<char>(u | 0x20)});
  } else {
    piece.chars.push_back({CharMatcher::BYTE, c});
  }
}

// First candidate position >= from for the piece: from the tag index when
// there is one for its key, else where its first byte occurs.
std::size_t find_candidate(const Piece& piece, std::string_view text,
                           const ChainCursor& cursor, ChainCursor::Level& level,
                           std::size_t from) {
  const TagIndex* index = cursor.index;
  if (index != nullptr && piece.tag_key >= 0 && !index->positions.empty()) {
    const int slot = index->keys->slot[piece.tag_key];
    if (slot < 0) return find_lead(piece, text, from);
    const auto& list = index->positions[slot];
    const std::size_t want = from + piece.tag_offset;
    std::size_t& at = level.list_at;
    if (at > list.size() || (at > 0 && list[at - 1] >= want)) {
      at = static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), want) - list.begin());
    }
    // Queries ascend, so the walk along the list is linear overall.
    while (at < list.size() && list[at] < want) ++at;
    return at == list.size() ? NPOS : list[at] - piece.tag_offset;
  }
  return find_lead(piece, text, from);
}

// First byte at or after `from` that the gap cannot take, or NPOS.
std::size_t next_bad(const Gap& gap, ChainCursor::Level& level,
                     std::string_view text, std::size_t from) {
  char stop;
  switch (gap.kind) {
    case Gap::NO_LINE_FEED: stop = '\n'; break;
    case Gap::NOT_BYTE: stop = gap.excluded; break;
    default: return NPOS;
  }
  if (level.bad_asked != NPOS && from >= level.bad_asked &&
      from <= level.bad_answer) {
    return level.bad_answer;
  }
  level.bad_asked = from;
  const void* hit = from < text.size()
                        ? std::memchr(text.data() + from, stop, text.size() - from)
                        : nullptr;
  level.bad_answer =
      hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
          : NPOS;
  return level.bad_answer;
}

std::size_t search_good(const Chain& chain, std::string_view text,
                        ChainCursor& cursor, std::size_t k, std::size_t from);

// First position >= from where piece k starts a good tail (see chain.h).
// Most queries are answered by the level's cache; only the rest pay for
// a call of the search.
inline std::size_t next_good(const Chain& chain, std::string_view text,
                             ChainCursor& cursor, std::size_t k, std::size_t from) {
  const ChainCursor::Level& level = cursor.levels[k];
  if (level.asked != NPOS && from >= level.asked && from <= level.answer) {
    return level.answer;
  }
  return search_good(chain, text, cursor, k, from);
}

std::size_t search_good(const Chain& chain, std::string_view text,
                        ChainCursor& cursor, std::size_t k, std::size_t from) {
  ChainCursor::Level& level = cursor.levels[k];
  level.asked = from;
  level.answer = NPOS;
  const Piece& piece = chain.pieces[k];
  const bool last = k + 1 == chain.pieces.size();
  std::size_t x = from;
  while ((x = find_candidate(piece, text, cursor, level, x)) != NPOS) {
    ++cursor.work;
    const std::size_t z = piece_end(piece, text, x);
    if (z != NPOS) {
      if (last) {
        level.answer = x;
        level.answer_end = z;
        return x;
      }
      const std::size_t y = next_good(chain, text, cursor, k + 1, z);
      // Nothing good at or after z means nothing good after any later z.
      if (y == NPOS) return NPOS;
      if (y <= next_bad(chain.gaps[k + 1], cursor.levels[k + 1], text, z)) {
        level.answer = x;
        level.answer_end = z;
        return x;
      }
    }
    ++x;
  }
  return NPOS;
}

}  // namespace

std::size_t piece_end(const Piece& piece, std::string_view text,
                      std::size_t at) {
  const std::size_t n = text.size();
  if (piece.quick_len > 0 && at + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + at, 8);
    if ((w & piece.quick_mask) == piece.quick_value) {
      if (piece.quick_all) return at + piece.quick_len;
    } else if (piece.quick_exact) {
      return NPOS;
    }
  }
  std::size_t i = at;
  for (const CharMatcher& m : piece.chars) {
    if (i >= n) return NPOS;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (m.kind) {
      case CharMatcher::BYTE:
        if (c != static_cast<unsigned char>(m.byte)) return NPOS;
        ++i;
        break;
      case CharMatcher::FOLDED_LETTER:
        if ((c | 0x20) == static_cast<unsigned char>(m.byte)) {
          ++i;
        } else if (m.byte == 'k' && text.substr(i, 3) == "\xE2\x84\xAA") {
          i += 3;  // U+212A KELVIN SIGN
        } else if (m.byte == 's' && text.substr(i, 2) == "\xC5\xBF") {
          i += 2;  // U+017F LATIN SMALL LETTER LONG S
        } else {
          return NPOS;
        }
        break;
      case CharMatcher::SPACE: {
        const std::size_t len = utf8::space_at(text, i);
        if (len == 0) return NPOS;
        i += len;
        break;
      }
    }
  }
  return i;
}

Chain compile_chain(std::string_view pattern, ChainOptions options) {
  Chain chain;
  chain.pieces.emplace_back();
  chain.gaps.emplace_back();
  bool in_group = false;
  std::size_t i = 0;
  const std::size_t n = pattern.size();
  while (i < n) {
    const char c = pattern[i];
    if (pattern.substr(i, 3) == ".*?") {
      start_gap(chain, pattern, {options.dot_all ? Gap::ANY : Gap::NO_LINE_FEED, 0});
      i += 3;
    } else if (c == '[') {
      i = add_class_gap(chain, pattern, i);
    } else if (c == '(') {
      i = open_group(chain, pattern, i, in_group);
    } else if (c == ')') {
      i = close_group(chain, pattern, i, in_group);
    } else if (c == '\\') {
      if (i + 1 >= n || pattern[i + 1] != 's') bad_pattern(pattern, "escape");
      chain.pieces.back().chars.push_back({CharMatcher::SPACE, 0});
      i += 2;
    } else if (is_unsupported_operator(c)) {
      bad_pattern(pattern, "unsupported operator");
    } else {
      add_literal(chain.pieces.back(), pattern, c, options);
      ++i;
    }
  }
  if (in_group) bad_pattern(pattern, "unclosed group");
  if (chain.pieces.back().chars.empty()) bad_pattern(pattern, "ends with a gap");
  for (Piece& piece : chain.pieces) prepare_piece(piece);
  return chain;
}

void add_tag_keys(const Chain& chain, TagKeys& keys) {
  for (const Piece& piece : chain.pieces) {
    const int key = piece.tag_key;
    if (key < 0) continue;
    if (std::find(keys.wanted.begin(), keys.wanted.end(), key) == keys.wanted.end()) {
      keys.wanted.push_back(key);
    }
    if (key >= 256) continue;
    const std::size_t next = piece.tag_offset + 2;
    for (int y = 0; y < 128; ++y) {
      if (next >= piece.chars.size() || may_take(piece.chars[next], y)) keys.after[key].set(y);
    }
  }
  // Numbered afresh, as a key added now may change which pairs share.
  for (int key : keys.wanted) keys.slot[key] = -1;
  keys.key.clear();
  keys.count = 0;
  const auto add_slot = [&keys](int key) {
    keys.slot[key] = static_cast<std::int16_t>(keys.count++);
    keys.key.push_back(key);
  };
  for (int key : keys.wanted) {
    if (key < 256) add_slot(key);
  }
  for (int key : keys.wanted) {
    if (key < 256) continue;
    const int x = (key - 256) / 256;
    const int y = (key - 256) % 256;
    if (keys.slot[x] >= 0 && y < 128 && keys.after[x][y]) {
      keys.slot[key] = keys.slot[x];
    } else {
      add_slot(key);
    }
  }
}

namespace {

constexpr std::array<unsigned char, 256> LOWER = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(lower_byte(static_cast<unsigned char>(c)));
  return t;
}();

// Calls add(s, i) for each "<" at text[i], begin <= i < end, with a
// wanted key, s being the slot that lists it; end <= text.size() - 2, so
// both bytes after it exist.
template <class Add>
void for_each_keyed_tag(std::string_view text, std::size_t begin, std::size_t end,
                        const std::int16_t* slot, Add&& add) {
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  for_each_byte(text.substr(begin, end - begin), '<', [&](std::size_t j) __attribute__((always_inline)) {
    const std::size_t i = begin + j;
    const int x = LOWER[base[i + 1]];
    // Under its pair when that is wanted, else under "<x" (TagKeys).
    if (const int s = slot[256 + 256 * x + LOWER[base[i + 2]]]; s >= 0) {
      add(s, i);
    } else if (const int s1 = slot[x]; s1 >= 0) {
      add(s1, i);
    }
  });
}

// Texts below this size keep their lists growing as they come: the
// copies a doubling list leaves behind are small beside the text.
constexpr std::size_t SAMPLED_FROM = std::size_t{1} << 20;
// Slices sampled, evenly spread; together a 32nd of the text.
constexpr std::size_t SAMPLES = 16;

// Gives each list room for the entries that samples of the text promise,
// and an eighth more. A doubling list leaves each smaller copy behind in
// the heap, as much again as the list; a list that is given its room at
// once leaves none, and what it does not fill is never written, so it
// takes address space but no memory. Should a list outgrow its room
// (tags crowding where no sample looked), it doubles as before; should
// the address space be refused, it grows as it comes.
void reserve_sampled(TagIndex& index, const TagKeys& keys, std::string_view text) {
  const std::size_t n = text.size();
  if (n < SAMPLED_FROM) return;
  const std::size_t slice = n / (32 * SAMPLES);
  std::vector<std::size_t> seen(keys.count);
  for (std::size_t k = 0; k < SAMPLES; ++k) {
    const std::size_t begin = k * (n / SAMPLES);
    for_each_keyed_tag(text, begin, begin + slice, keys.slot.data(),
                       [&](int s, std::size_t) { ++seen[s]; });
  }
  for (int s = 0; s < keys.count; ++s) {
    if (seen[s] == 0) continue;  // left to grow as it comes
    const std::size_t expected = seen[s] * n / (slice * SAMPLES);
    const std::size_t room = std::min(expected + expected / 8 + 64, most_tag_entries(keys.key[s], n));
    try {
      index.positions[s].reserve(room);
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace

std::size_t most_tag_entries(int key, std::size_t size) {
  const bool pair = key >= 256;
  const int x = pair ? (key - 256) / 256 : key;
  const int y = pair ? (key - 256) % 256 : 0;
  if (x == '<' || (pair && y == '<')) return size;
  return size / (pair ? 3 : 2);
}

TagIndex build_tag_index(std::string_view text, const TagKeys& keys) {
  TagIndex index;
  index.keys = &keys;
  if (text.size() >= UINT32_MAX) return index;
  index.positions.resize(keys.count);
  const std::size_t n = text.size();
  if (n < 2) return index;
  reserve_sampled(index, keys, text);
  std::vector<std::uint32_t>* lists = index.positions.data();
  // A "<" two bytes from the end has one byte after it, the last byte
  // none: only the rest are looked at with both keys.
  for_each_keyed_tag(text, 0, n - 2, keys.slot.data(), [&](int s, std::size_t i) __attribute__((always_inline)) {
    lists[s].push_back(static_cast<std::uint32_t>(i));
  });
  if (text[n - 2] == '<') {
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    if (const int s = keys.slot[LOWER[base[n - 1]]]; s >= 0) lists[s].push_back(static_cast<std::uint32_t>(n - 2));
  }
  return index;
}

bool find_chain(const Chain& chain, std::string_view text, std::size_t from,
                ChainCursor& cursor, ChainMatch& match) {
  if (cursor.levels.size() != chain.pieces.size()) {
    cursor.levels.assign(chain.pieces.size(), {});
  }
  const std::size_t begin = next_good(chain, text, cursor, 0, from);
  if (begin == NPOS) return false;
  // Walk the good tail: each level's cached answer for the end of the
  // previous piece is where the next piece stands.
  const std::size_t count = chain.pieces.size();
  match.begin = begin;
  match.group_begin.resize(chain.group_gap.size());
  match.group_end.resize(chain.group_gap.size());
  std::size_t end = cursor.levels[0].answer_end;
  std::size_t g = 0;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t at = next_good(chain, text, cursor, k, end);
    if (g < chain.group_gap.size() && chain.group_gap[g] == k) {
      match.group_begin[g] = end;
      match.group_end[g] = at;
      ++g;
    }
    end = cursor.levels[k].answer_end;
  }
  match.end = end;
  return true;
}

}  // namespace quenlo
