// UTF-8 for the converter, the tool and the platform layer: one set of
// bounds for what a well-formed sequence is, and the one white-space set
// that "\s" stands for. Header only and free of dependencies, so that the
// converter library stays self-contained.
//
//   utf8::decode("字", 0)            == {U'字', 3}
//   utf8::decode("\xC0\xAF", 0)      == {0, 0}      (overlong: not a character)
//   utf8::invalid_offset("ab\xFF")   == 2
//   utf8::invalid_offset("你好")     == utf8::NPOS
//   utf8::space_at("a\u3000", 1)     == 3           (ideographic space)
//   utf8::valid("a\xFF" "b")         == "a\uFFFDb"

#ifndef UTF8_UTF8_H_
#define UTF8_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr std::size_t NPOS = std::string_view::npos;

// What a lead byte promises: the sequence's length and the bounds of its
// second byte, which rule out overlong forms (E0, F0), surrogates (ED) and
// code points past U+10FFFF (F4). Length 0 for a byte that leads nothing.
struct Lead {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0x80, 0xBF};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // 0: the bytes at that offset form no character
};

// The character whose sequence starts at text[i].
inline CodePoint decode(std::string_view text, std::size_t i) {
  if (i >= text.size()) return {};
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  const Lead lead = lead_of(c);
  if (lead.length == 1) return {c, 1};
  if (lead.length == 0 || text.size() - i < lead.length) return {};
  if (byte(i + 1) < lead.low || byte(i + 1) > lead.high) return {};
  char32_t value = c & (0x7F >> lead.length);
  for (std::size_t k = 1; k < lead.length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  return {value, lead.length};
}

// Offset of the first byte of the first ill-formed sequence, or NPOS.
inline std::size_t invalid_offset(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII are the common case: test eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = lead_of(s[i]);
    if (lead.length == 0 || n - i < lead.length) return i;
    if (s[i + 1] < lead.low || s[i + 1] > lead.high) return i;
    for (std::size_t k = 2; k < lead.length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
    }
    i += lead.length;
  }
  return NPOS;
}

// Length in bytes of the character at text[i] if it is white space, else
// 0. The set is Unicode's White_Space property: U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000.
inline std::size_t space_at(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (i >= n) return 0;
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  if (c == 0xC2 && i + 1 < n) {
    const unsigned char d = static_cast<unsigned char>(text[i + 1]);
    return (d == 0x85 || d == 0xA0) ? 2 : 0;
  }
  if (i + 2 >= n) return 0;
  const unsigned char d = static_cast<unsigned char>(text[i + 1]);
  const unsigned char e = static_cast<unsigned char>(text[i + 2]);
  switch (c) {
    case 0xE1:  // U+1680
      return (d == 0x9A && e == 0x80) ? 3 : 0;
    case 0xE2:
      if (d == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF) ? 3 : 0;
      }
      return (d == 0x81 && e == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return (d == 0x80 && e == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

// The characters of `text` that are not white space (space_at), as a
// reader counts what a text holds; each byte that forms no character
// counts as one.
//
//   visible_count(" 第一 行\n") == 3
inline std::size_t visible_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t space = space_at(text, i)) {
      i += space;
      continue;
    }
    const std::size_t length = decode(text, i).length;
    i += length == 0 ? 1 : length;
    ++count;
  }
  return count;
}

inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Appends `bytes` to `out`, each maximal ill-formed subsequence replaced by
// U+FFFD (the WHATWG decoder's rule: a sequence cut short by a byte that
// cannot continue it is one U+FFFD, and that byte starts afresh).
inline void append_valid(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      const std::size_t start = i;
      while (i < n && s[i] < 0x80) ++i;
      out.append(bytes.data() + start, i - start);
      continue;
    }
    const Lead lead = lead_of(s[i]);
    if (lead.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    unsigned char low = lead.low, high = lead.high;
    while (j < i + lead.length && j < n && s[j] >= low && s[j] <= high) {
      low = 0x80;
      high = 0xBF;
      ++j;
    }
    if (j == i + lead.length) {
      out.append(bytes.data() + i, j - i);
    } else {
      out += REPLACEMENT;
    }
    i = j;
  }
}

// `bytes` with every ill-formed sequence replaced by U+FFFD.
inline std::string valid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_valid(bytes, out);
  return out;
}

// `text` as it may be echoed to a terminal: the controls a terminal would
// act on instead of showing (a clipboard holding "ESC ]0;...BEL" would
// set the console's title, "ESC [2J" clear the screen, a lone CR write
// over the line) are shown as "\x" and the two lowercase hex digits of
// their code point, as Python writes them: C0 controls other than LF and
// tab, a CR that does not end a line (before an LF), DEL, and the C1
// controls U+0080..U+009F. Everything else, ill-formed bytes included,
// stays byte for byte.
//
//   shown_controls("\x1b]0;t\x07")    == "\\x1b]0;t\\x07"
//   shown_controls("a\r\nb\tc")       == "a\r\nb\tc"       (unchanged)
//   shown_controls("a\rb")            == "a\\x0db"
//   shown_controls("\u009b2J")        == "\\x9b2J"
inline std::string shown_controls(std::string_view text) {
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;  // none
    std::size_t length = 1;
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') code = c;
    } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(text[i + 1]);
      length = 2;
    }
    if (code == 0x100) {
      out += text[i];
      continue;
    }
    out += "\\x";
    out += HEX[code >> 4];
    out += HEX[code & 0xF];
    i += length - 1;
  }
  return out;
}

}  // namespace utf8

#endif  // UTF8_UTF8_H_
