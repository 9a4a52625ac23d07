// The decoding of each charset of the table in charset.cc as data, for
// the platform without glibc's iconv: generated at build time from the
// build machine's iconv by scripts/charset_tables.py, so that a page decodes
// there exactly as the POSIX program decodes it. Each entry holds what one
// byte, a lead byte and its trail, and the longer forms decode to:
//
//   find_charset_table("KOI8-U")->single[0xAE] == u'\u255D'   // "╝"
//   find_charset_table("GB18030")->single[0x81] == MORE_BYTES
//   find_charset_table("GB18030")->single[0x80] == NO_CHARACTER
//   find_charset_table("UTF-8") == nullptr                   // decoded as UTF-8

#ifndef PAGE_CHARSET_TABLE_H_
#define PAGE_CHARSET_TABLE_H_

#include <cstddef>
#include <string_view>

namespace page {

// Values of the tables that are no character.
constexpr char16_t NO_CHARACTER = 0xFFFF;  // these bytes form none: U+FFFD for the first
constexpr char16_t MORE_BYTES = 0xFFFE;    // the start of a longer sequence (a lead byte, or
                                           // the first two bytes of a longer form)
constexpr char16_t ABOVE_BMP = 0xDFFF;     // a pair past U+FFFF: in `above_bmp`

// A pair whose character is past U+FFFF: lead byte << 8 | trail byte.
struct CharsetWide {
  char16_t bytes;
  char32_t code_point;
};

// A character that iconv joins with the byte after it into one (letters
// and their marks in WINDOWS-1258 and WINDOWS-1255), by how many joins
// made that character (0: it is one byte's): WINDOWS-1255 joins a joined
// character again, WINDOWS-1258 does not. Sorted by `joins`, `first`, `next`.
struct CharsetJoin {
  unsigned char joins;
  char16_t first;
  unsigned char next;
  char16_t joined;
};

// GB18030's four-byte form by its pointer, the index of the sequence among
// all of 81-FE 30-39 81-FE 30-39 in order: from `pointer` on, until the
// next run, sequences count up from `code_point`, or form no character
// when it is NO_CODE_POINT.
constexpr char32_t NO_CODE_POINT = 0xFFFFFFFF;
struct FourByteRun {
  unsigned pointer;
  char32_t code_point;
};

struct CharsetTable {
  std::string_view name;  // as in charset.cc's table
  const char16_t* single;  // 256: a byte alone
  // (lead - first_lead) * (last_trail - first_trail + 1) + trail - first_trail;
  // nullptr for a single-byte charset.
  const char16_t* pairs;
  unsigned char first_lead, last_lead, first_trail, last_trail;
  const CharsetWide* above_bmp;
  std::size_t above_bmp_count;
  const CharsetJoin* joins;
  std::size_t join_count;
  // EUC-JP's JIS X 0212: 8F, then two bytes A1-FE, 94 x 94; else nullptr.
  const char16_t* jis_x_0212;
  const FourByteRun* four_byte_runs;  // GB18030; else nullptr
  std::size_t four_byte_run_count;
};

extern const CharsetTable CHARSET_TABLES[];
extern const std::size_t CHARSET_TABLE_COUNT;

// The entry of the charset iconv names `name`; nullptr when none.
const CharsetTable* find_charset_table(std::string_view name);

}  // namespace page

#endif  // PAGE_CHARSET_TABLE_H_
