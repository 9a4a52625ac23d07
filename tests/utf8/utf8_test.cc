// The one UTF-8 module: its bounds agree with themselves (decode, validate,
// replace), and the white-space set is exactly Unicode's White_Space.

#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Picks the sequence length from the value alone: one byte below 0x80, two below 0x800, three
// below 0x10000, else four. U+00A0 gives 0xC0 | 2 and 0x80 | 0x20, so C2 A0. Surrogates and values
// past U+10FFFF are not refused here, which is why the test that decodes bytes checks for them
// itself.
std::string encode(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The loop variable is unsigned so that bytes from 0x80 up cannot give a negative index into the
// digits: 0xE4 becomes "e4".
std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

// Every first and second byte, with third and fourth bytes at the edges of
// the continuation range: decode, invalid_offset and valid must all call
// the same sequences well formed, and a decoded value must encode back to
// the same bytes.
TEST(Utf8, DecodeValidateAndReplaceAgree) {
  // 0x80 and 0xBF are the first and last continuation bytes, 0x7F and 0xC0 their neighbours
  // outside. With all first and second bytes that makes 256 * 256 * 16 = 1,048,576 texts.
  const unsigned char EDGES[] = {0x7F, 0x80, 0xBF, 0xC0};
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (unsigned char c : EDGES) {
        for (unsigned char d : EDGES) {
          const char bytes[] = {static_cast<char>(a), static_cast<char>(b),
                                static_cast<char>(c), static_cast<char>(d)};
          const std::string_view text(bytes, 4);
          const utf8::CodePoint first = utf8::decode(text, 0);
          // A length of 0 is how decode reports an ill-formed start, so it must come exactly when
          // the first invalid offset is 0.
          ASSERT_EQ(first.length == 0, utf8::invalid_offset(text) == 0) << hex(text);
          if (first.length == 0) continue;
          // Since encode writes the shortest form, an overlong sequence taken as good fails here:
          // C0 AF read as U+002F would come back as the single byte 2F.
          ASSERT_EQ(encode(first.value), text.substr(0, first.length)) << hex(text);
          ASSERT_FALSE(first.value >= 0xD800 && first.value <= 0xDFFF) << hex(text);
          ASSERT_LE(first.value, 0x10FFFFu) << hex(text);
          // The bytes after the first character may still be ill formed. 41 80 80 80 decodes one
          // byte at 0 but is invalid at 1, so valid() must then return a changed text.
          const bool valid = utf8::invalid_offset(text) == utf8::NPOS;
          ASSERT_EQ(utf8::valid(text) == text, valid) << hex(text);
        }
      }
    }
  }
}

TEST(Utf8, ReplacementFollowsTheMaximalSubpartRule) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::string R(utf8::REPLACEMENT);
  // Some literals are split because a hex escape takes every hex digit after it: "\x80b" would be
  // one escape. E4 BD begins a good three-byte sequence and so is replaced once, while A0 may not
  // follow ED, so those three bytes are replaced one by one.
  const Case CASES[] = {
      {"lone continuation", "a\x80" "b", "a" + R + "b"},
      {"cut-off sequence is one replacement", "\xE4\xBD" "a", R + "a"},
      {"surrogate: each byte", "\xED\xA0\x80", R + R + R},
      {"overlong: each byte", "\xC0\xAF", R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"a byte that cannot continue starts afresh", "\xE4<p>", R + "<p>"},
  };
  for (const Case& c : CASES) EXPECT_EQ(utf8::valid(c.bytes), c.text) << c.name;
}

TEST(Utf8, WhiteSpaceSet) {
  const char32_t SPACES[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t OTHERS[] = {0x08, 0x1C, 0x1F, 0x21, 0x84, 0xA1, 0x180E, 0x200B,
                             0x200C, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
  for (char32_t c : SPACES) {
    // space_at gives the byte length of the white space found, 3 for U+3000, and 0 for none. For
    // one-byte spaces the cut text is empty, which checks a position at the end.
    const std::string s = encode(c);
    EXPECT_EQ(utf8::space_at(s, 0), s.size()) << "U+" << std::hex << static_cast<unsigned>(c);
    // Cut short, it is no character and so no space.
    EXPECT_EQ(utf8::space_at(s.substr(0, s.size() - 1), 0), 0u)
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : OTHERS) {
    EXPECT_EQ(utf8::space_at(encode(c), 0), 0u) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Utf8, VisibleCountLeavesOutWhiteSpaceOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
  };
  // Stray bytes count singly here, so E4 BD is two, although valid() turns the same cut-off pair
  // into one replacement.
  const Case CASES[] = {
      {"characters, not bytes", "第一 行\n", 3},
      {"every white space", "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2028\u202f\u205f\u3000", 0},
      {"a character beyond U+FFFF is one", "a\U0001F600", 2},
      {"each stray byte is one", "a\xFF\xE4\xBD", 4},
      {"zero-width and punctuation are seen", "\u200b\u3001。", 3},
      {"empty", "", 0},
  };
  for (const Case& c : CASES) EXPECT_EQ(utf8::visible_count(c.text), c.count) << c.name;
}

TEST(Utf8, ShownControlsAreThoseATerminalActsOn) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The row with a NUL passes its length, 7, since the literal alone would end at once. A 9B byte
  // is escaped only as part of C2 9B, which is U+009B; on its own it is ill formed and stays.
  const Case CASES[] = {
      {"title and clear screen", "\x1b]0;t\x07\x1b[2J", "\\x1b]0;t\\x07\\x1b[2J"},
      {"line breaks and tabs stay", "a\nb\r\nc\td", "a\nb\r\nc\td"},
      {"a CR that ends no line", "a\rb\r", "a\\x0db\\x0d"},
      {"the other C0 controls and DEL", std::string("\0\x01\x08\x0b\x0c\x1f\x7f", 7),
       "\\x00\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
      {"C1 controls", "\u0080\u0085\u009b\u009f", "\\x80\\x85\\x9b\\x9f"},
      {"next to C1: shown as it is", "\u00a0é字\U0001F600", "\u00a0é字\U0001F600"},
      {"ill-formed bytes stay", "\xC2\xFF\x9b\xC2", "\xC2\xFF\x9b\xC2"},
      {"a backslash stays", "\\x1b", "\\x1b"},
  };
  for (const Case& c : CASES) EXPECT_EQ(utf8::shown_controls(c.text), c.shown) << c.name;
}

}  // namespace
