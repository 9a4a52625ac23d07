// Page decoding on Windows, without the system's code pages: those differ
// from glibc's iconv and from one Windows (or wine) to the next (private
// use characters for GB18030's newer ones, C1 controls for windows-1252's
// unassigned bytes, no code page 54936 under wine). The tables decoded
// from here are read from the build machine's iconv (charset_table.h),
// and walked as charset_posix.cc walks iconv: at each byte the character
// that starts there, else one U+FFFD and on from the next byte. So a page
// gives the same text on every platform.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "page/charset.h"
#include "page/charset_table.h"

namespace page {

const CharsetTable* find_charset_table(std::string_view name) {
  for (std::size_t i = 0; i < CHARSET_TABLE_COUNT; ++i) {
    if (CHARSET_TABLES[i].name == name) return &CHARSET_TABLES[i];
  }
  return nullptr;
}

namespace {

// The character at the start of some bytes and how many it takes; size 0
// when they start none.
struct Read {
  char32_t code_point;
  std::size_t size;
};

constexpr Read NONE = {0, 0};

unsigned byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// EUC-JP's JIS X 0212 form: 8F, then two bytes A1-FE.
Read read_jis_x_0212(const CharsetTable& table, std::string_view bytes) {
  if (bytes.size() < 3) return NONE;
  const unsigned row = byte_at(bytes, 1);
  const unsigned cell = byte_at(bytes, 2);
  if (row < 0xA1 || row > 0xFE || cell < 0xA1 || cell > 0xFE) return NONE;
  const char16_t c = table.jis_x_0212[(row - 0xA1) * 94 + (cell - 0xA1)];
  return c == NO_CHARACTER ? NONE : Read{c, 3};
}

// GB18030's four-byte form: 81-FE, 30-39, 81-FE, 30-39, counted through
// runs of sequences whose characters count up alike.
Read read_four_bytes(const CharsetTable& table, std::string_view bytes) {
  if (bytes.size() < 4) return NONE;
  const unsigned b1 = byte_at(bytes, 0), b2 = byte_at(bytes, 1);
  const unsigned b3 = byte_at(bytes, 2), b4 = byte_at(bytes, 3);
  if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return NONE;
  const unsigned pointer =
      (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
  const FourByteRun* end = table.four_byte_runs + table.four_byte_run_count;
  const FourByteRun* run = std::upper_bound(
      table.four_byte_runs, end, pointer,
      [](unsigned p, const FourByteRun& r) { return p < r.pointer; });
  if (run == table.four_byte_runs) return NONE;
  --run;
  if (run->code_point == NO_CODE_POINT) return NONE;
  return {run->code_point + (pointer - run->pointer), 4};
}

Read read_pair(const CharsetTable& table, std::string_view bytes) {
  if (bytes.size() < 2) return NONE;
  const unsigned lead = byte_at(bytes, 0);
  const unsigned trail = byte_at(bytes, 1);
  if (lead < table.first_lead || lead > table.last_lead || trail < table.first_trail ||
      trail > table.last_trail) {
    return NONE;
  }
  const unsigned trails = table.last_trail - table.first_trail + 1u;
  const char16_t c = table.pairs[(lead - table.first_lead) * trails + trail - table.first_trail];
  if (c == NO_CHARACTER) return NONE;
  if (c == MORE_BYTES) {
    return table.jis_x_0212 != nullptr ? read_jis_x_0212(table, bytes)
                                       : read_four_bytes(table, bytes);
  }
  if (c == ABOVE_BMP) {
    const auto key = static_cast<char16_t>(lead << 8 | trail);
    for (std::size_t i = 0; i < table.above_bmp_count; ++i) {
      if (table.above_bmp[i].bytes == key) return {table.above_bmp[i].code_point, 2};
    }
    return NONE;
  }
  return {c, 2};
}

Read read_character(const CharsetTable& table, std::string_view bytes) {
  const char16_t c = table.single[byte_at(bytes, 0)];
  if (c == NO_CHARACTER) return NONE;
  if (c == MORE_BYTES) return read_pair(table, bytes);
  return {c, 1};
}

// The character that `first`, made by `joins` joins, and the byte `next`
// join into; NO_CHARACTER when they stay two.
char16_t joined(const CharsetTable& table, unsigned joins, char32_t first, unsigned next) {
  using Key = std::tuple<unsigned, char32_t, unsigned>;
  const auto key_of = [](const CharsetJoin& j) { return Key(j.joins, j.first, j.next); };
  const Key key(joins, first, next);
  const CharsetJoin* end = table.joins + table.join_count;
  const CharsetJoin* join = std::lower_bound(
      table.joins, end, key, [&](const CharsetJoin& j, const Key& k) { return key_of(j) < k; });
  return join != end && key_of(*join) == key ? join->joined : NO_CHARACTER;
}

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view bytes, const Charset& charset) {
  const CharsetTable* table = find_charset_table(charset.name);
  if (table == nullptr) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t at = 0; at < bytes.size();) {
    Read c = read_character(*table, bytes.substr(at));
    if (c.size == 0) {
      out.append("\xEF\xBF\xBD");
      ++at;
      continue;
    }
    at += c.size;
    for (unsigned joins = 0; table->join_count != 0 && at < bytes.size(); ++joins) {
      const char16_t j = joined(*table, joins, c.code_point, byte_at(bytes, at));
      if (j == NO_CHARACTER) break;
      c.code_point = j;
      ++at;
    }
    append_utf8(out, c.code_point);
  }
  return out;
}

}  // namespace page
