// The matcher behind the converter's tables.
//
// Every pattern of the tables is a chain: pieces of one-character matchers
// (literal characters, "\s") joined by gaps (".*?", "[^x]*?", "[^x]*"),
// each gap optionally a capture group:
//
//   "<h1.*?>(.*?)</h1>"  =  piece "<h1", gap, piece ">", (gap), piece "</h1>"
//
// The match of such a chain is found without backtracking. Let good(k, x)
// say that the chain's tail from piece k matches with piece k at x. Then
// good(k, x) holds iff piece k matches at x, ending at z, and the first y
// >= z with good(k + 1, y) comes no later than the first character at or
// after z that gap k + 1 cannot take. That first y is exactly the one a
// backtracking engine settles on: a lazy gap tries the nearest end first,
// and a greedy "[^x]*" can only end where the next piece's leading x is.
//
// Each level keeps a cursor "the first good position at or after q". All
// queries to one level come in ascending order within one search, so each
// level walks the text once and a whole search-all is linear in the text
// times the number of pieces.
//
//   Chain c = compile_chain("<b>(.*?)</b>", {});
//   ChainMatch m;
//   ChainCursor cur;
//   find_chain(c, "x <b>y</b>", 0, cur, m);   // m.begin 2, m.end 10,
//                                               // group 1 = [5, 6)

#ifndef QUENLO_CHAIN_H_
#define QUENLO_CHAIN_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlo {

inline constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

struct ChainOptions {
  bool ignore_case = false;  // Unicode simple case folding
  bool dot_all = false;      // "." takes U+000A too
};

// One character of a piece.
struct CharMatcher {
  enum Kind : std::uint8_t { BYTE, FOLDED_LETTER, SPACE };
  Kind kind = BYTE;
  char byte = 0;  // BYTE: the byte; FOLDED_LETTER: the lower-case letter
};

struct Piece {
  std::vector<CharMatcher> chars;
  std::string lead;  // the leading run of BYTE matchers
  // Where a TagIndex can find this piece: chars[tag_offset] is the "<" of
  // a tag whose index key is tag_key; -1 when the piece has no such tag.
  int tag_key = -1;
  std::size_t tag_offset = 0;
  // The first `quick_len` bytes (at most 8) as one masked 64-bit compare:
  // (load & quick_mask) == quick_value. Covers the leading ASCII bytes and
  // letters up to the first "\s"; `quick_all` when that is the whole piece
  // and no letter folds beyond ASCII.
  std::uint64_t quick_mask = 0;
  std::uint64_t quick_value = 0;
  std::size_t quick_len = 0;
  bool quick_all = false;
  bool quick_exact = false;  // a failed quick compare means no match
};

// Index keys of a tag "<xy...": lower(x), and 256 + 256 * lower(x) +
// lower(y) for the first two bytes; a closing tag "</x..." has x == '/'.
inline constexpr int TAG_KEYS = 256 + 256 * 256;

// The keys some piece searches by, each with its slot in a TagIndex.
// Each tag is listed once: under its pair "<xy" when that is wanted, else
// under "<x". So a pair whose tags a piece searching by "<x" may start
// shares the slot of "<x" ("<p" followed by a letter k beside "<pk");
// any other pair keeps its tags out of the list of "<x" ("<p>" and
// "<pre" beside "<p\s"), which thus holds no tag twice and walks past
// none that cannot match.
struct TagKeys {
  std::vector<std::int16_t> slot = std::vector<std::int16_t>(TAG_KEYS, -1);
  std::vector<int> key;     // by slot: the key whose tags the slot lists
  std::vector<int> wanted;  // every key added, in order
  // By key "<x": the ASCII bytes y, in lower case, that a piece
  // searching by it may take after "<x".
  std::vector<std::bitset<128>> after = std::vector<std::bitset<128>>(256);
  int count = 0;
};

// The positions of the "<" of every tag with a wanted key, ascending, by
// slot (TagKeys says which). Built in one pass, it lets every block row visit only the tags
// that can start its pieces instead of scanning the text again.
struct TagIndex {
  const TagKeys* keys = nullptr;
  std::vector<std::vector<std::uint32_t>> positions;
};

// Calls visit(i) for each i with text[i] == c, ascending. Sixteen bytes
// are compared at a time: tags are dense in HTML, and a library call per
// "<" costs more than the work done at it.
//
//   for_each_byte("a<b<", '<', f);   // f(1), f(3)
template <class Visit>
void for_each_byte(std::string_view text, char c, Visit&& visit) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i vc = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vc)));
    while (mask != 0) {
      visit(i + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == c) visit(i);
  }
}

// Index of `text` for `keys`. Texts of 4 GiB or more get an empty index,
// which makes searches fall back to scanning. From 1 MiB on, each list
// is first given the room that samples of the text (a 32nd of it, in 16
// slices) promise, and an eighth more: a list that doubles as it comes
// leaves its smaller copies behind in the heap, as much again as itself.
// A 100 MB input of "<p>a</p>" thus takes its two lists, 100 MB ("<p>"
// and "</p"), and no copies of them.
TagIndex build_tag_index(std::string_view text, const TagKeys& keys);

// The most entries the list of `key` can get from a text of `size` bytes:
// its "<" positions are distinct, and two of them lie at least the key's
// length plus one apart unless the key itself holds a "<". No list is
// given more room than this, whatever its samples promise.
//
//   most_tag_entries('p', 9)                    // 4: "<p<p<p<p<"
//   most_tag_entries(256 + 256 * 'h' + '2', 9)  // 3: "<h2<h2<h2"
std::size_t most_tag_entries(int key, std::size_t size);

// The gap before a piece: which characters it may take.
struct Gap {
  enum Kind : std::uint8_t { NONE, ANY, NO_LINE_FEED, NOT_BYTE };
  Kind kind = NONE;
  char excluded = 0;  // NOT_BYTE
};

// pieces[0], gaps[1], pieces[1], ..., gaps[n-1], pieces[n-1]; gaps[0] is
// NONE. Group g (1-based) spans gap group_gap[g - 1].
struct Chain {
  std::vector<Piece> pieces;
  std::vector<Gap> gaps;
  std::vector<std::size_t> group_gap;
};

// Adds the index keys that the chain's pieces search by.
void add_tag_keys(const Chain& chain, TagKeys& keys);

// Compiles one table pattern. Throws std::logic_error for anything that is
// not a chain (the tables are fixed; a unit test compiles them all).
Chain compile_chain(std::string_view pattern, ChainOptions options);

struct ChainMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  // group_begin[g], group_end[g] for g = 0 .. group_gap.size() - 1.
  std::vector<std::size_t> group_begin;
  std::vector<std::size_t> group_end;
};

// Search state for one chain over one text. Reuse it for successive
// searches from ascending positions (search-all); start a fresh one for a
// new text.
struct ChainCursor {
  struct Level {
    // No piece starts a good tail in [asked, answer); answer is good, its
    // piece ending at answer_end. answer == NPOS: none at or after asked.
    std::size_t asked = NPOS;
    std::size_t answer = NPOS;
    std::size_t answer_end = 0;
    // The gap before this piece: its first untakeable byte at or after
    // bad_asked is bad_answer (NPOS: none).
    std::size_t bad_asked = NPOS;
    std::size_t bad_answer = NPOS;
    std::size_t list_at = 0;  // next entry of this piece's TagIndex list
  };
  std::vector<Level> levels;
  const TagIndex* index = nullptr;  // optional; must be built over the same text
  std::size_t work = 0;  // candidate positions tried; tests check it grows linearly
};

// Finds the leftmost match starting at or after `from`. Returns false when
// there is none.
bool find_chain(const Chain& chain, std::string_view text, std::size_t from,
                ChainCursor& cursor, ChainMatch& match);

// End of `piece` matched at text[at], or NPOS.
std::size_t piece_end(const Piece& piece, std::string_view text, std::size_t at);

}  // namespace quenlo

#endif  // QUENLO_CHAIN_H_
