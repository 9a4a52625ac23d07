// Every charset of the table decodes every one- and two-byte sequence,
// EUC-JP's three-byte and GB18030's four-byte forms, exactly as glibc's
// iconv does on Linux: the reference (charset_reference.txt) was written
// there once by scripts/charset_tables.py, and this test runs on every
// platform, the Windows program's tables under wine included.
//
// The reference, one line per row of sequences, after a "charset NAME":
//   1 TOKENS          each byte alone
//   2 XX TOKENS       XX, then each byte
//   3 XX TOKENS       EUC-JP: 8F XX, then each byte
//   4 TOKENS          GB18030: every 81-FE 30-39 81-FE 30-39, in order
//   j HEX X TOKENS    the bytes HEX, which give the one character X, then
//                     each byte (characters that join the next byte)
//   s HEX TEXT        one longer sequence and its text
// TOKENS give the texts of the row in order: "=N" for N texts that are the
// row's usual one (what the bytes give apart: XX's text then the byte's,
// U+FFFD then the rest where the first byte fails), "X+N" for N texts of
// one character each counting up from U+X, else one text as its code
// points joined by "." ("-" when empty).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/charset.h"
#include "utf8/utf8.h"

namespace {

using Text = std::u32string;
constexpr char32_t FFFD = 0xFFFD;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string utf8_of(const Text& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

// "U+4E02 U+0041"; a byte that is no UTF-8 as "\xNN".
std::string shown(std::string_view utf8) {
  std::string out;
  char buffer[16];
  for (std::size_t i = 0; i < utf8.size();) {
    const utf8::CodePoint c = utf8::decode(utf8, i);
    if (c.length == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X ", static_cast<unsigned char>(utf8[i]));
      ++i;
    } else {
      std::snprintf(buffer, sizeof buffer, "U+%04X ", static_cast<unsigned>(c.value));
      i += c.length;
    }
    out += buffer;
  }
  return out.empty() ? "(nothing)" : out.substr(0, out.size() - 1);
}

std::string hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(b));
    out += buffer;
  }
  return out.substr(0, out.size() - 1);
}

std::string bytes_of(const std::string& hex_text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex_text.size(); i += 2) {
    out += static_cast<char>(std::stoul(hex_text.substr(i, 2), nullptr, 16));
  }
  return out;
}

Text text_of(const std::string& token) {
  Text text;
  if (token == "-") return text;
  std::istringstream in(token);
  for (std::string point; std::getline(in, point, '.');) {
    text += static_cast<char32_t>(std::stoul(point, nullptr, 16));
  }
  return text;
}

// The `count` texts that the tokens from `first` on stand for.
std::vector<Text> row_texts(const std::vector<std::string>& tokens, std::size_t first,
                            std::size_t count, const std::function<Text(std::size_t)>& usual) {
  std::vector<Text> texts;
  texts.reserve(count);
  for (std::size_t i = first; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::size_t plus = token.find('+');
    if (token[0] == '=') {
      for (std::size_t n = std::stoul(token.substr(1)); n > 0; --n) {
        texts.push_back(usual(texts.size()));
      }
    } else if (plus != std::string::npos) {
      const auto start = static_cast<char32_t>(std::stoul(token.substr(0, plus), nullptr, 16));
      const std::size_t n = std::stoul(token.substr(plus + 1));
      for (std::size_t k = 0; k < n; ++k) texts.push_back(Text(1, start + k));
    } else {
      texts.push_back(text_of(token));
    }
  }
  EXPECT_EQ(texts.size(), count) << "a row of the reference holds the wrong number of texts";
  texts.resize(count);
  return texts;
}

// One charset's sequences checked against their texts, each failure told
// with the charset, the bytes and both texts (up to a screenful).
class Checker {
 public:
  explicit Checker(const std::string& name) : name_(name) {
    std::string label;
    for (char c : name) label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto charset = page::find_charset(label);
    if (!charset || charset->name != name) {
      ADD_FAILURE() << name << ": in the reference, not in the table of charsets";
      return;
    }
    charset_ = *charset;
  }

  // Each of `sequences` decoded alone must give its text. They are decoded
  // in one call, each followed by a line feed, which stands alone in every
  // charset of the table (the reference holds that too); those that hold a
  // line feed themselves are decoded alone.
  void check(const std::vector<std::string>& sequences, const std::vector<Text>& texts) {
    if (!charset_) return;
    std::string joined;
    for (const std::string& s : sequences) {
      if (s.find('\n') == std::string::npos) joined += s + '\n';
    }
    const std::string decoded = page::charset_to_utf8(joined, *charset_).value_or("");
    std::size_t at = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      std::string text;
      const std::size_t end = decoded.find('\n', at);
      if (sequences[i].find('\n') != std::string::npos || end == std::string::npos) {
        text = page::charset_to_utf8(sequences[i], *charset_).value_or("(no decoding)");
      } else {
        text = decoded.substr(at, end - at);
        at = end + 1;
      }
      compare(sequences[i], texts[i], text);
    }
  }

  int failures() const { return failures_; }

 private:
  void compare(const std::string& bytes, const Text& want, const std::string& got) {
    const std::string want_utf8 = utf8_of(want);
    if (got == want_utf8) return;
    if (++failures_ <= 20) {
      ADD_FAILURE() << name_ << ": " << hex(bytes) << " gives " << shown(got)
                    << ", on Linux " << shown(want_utf8);
    }
  }

  std::string name_;
  std::optional<page::Charset> charset_;
  int failures_ = 0;
};

std::string byte_string(std::initializer_list<unsigned> bytes) {
  std::string out;
  for (unsigned b : bytes) out += static_cast<char>(b);
  return out;
}

// What one charset's rows hold, as far as later rows need it.
struct Rows {
  std::vector<Text> single;
  std::vector<Text> pairs = std::vector<Text>(256 * 256);
};

void check_row(Checker& checker, Rows& rows, const std::vector<std::string>& w) {
  const std::string& kind = w[0];
  std::vector<std::string> sequences;
  if (kind == "1") {
    rows.single = row_texts(w, 1, 256, [](std::size_t) { return Text(); });
    for (unsigned b = 0; b < 256; ++b) sequences.push_back(byte_string({b}));
    checker.check(sequences, rows.single);
  } else if (kind == "2") {
    const unsigned lead = std::stoul(w[1], nullptr, 16);
    const auto texts = row_texts(w, 2, 256, [&](std::size_t t) {
      return rows.single[lead] + rows.single[t];
    });
    for (unsigned t = 0; t < 256; ++t) {
      sequences.push_back(byte_string({lead, t}));
      rows.pairs[lead * 256 + t] = texts[t];
    }
    checker.check(sequences, texts);
  } else if (kind == "3") {
    const unsigned row = std::stoul(w[1], nullptr, 16);
    const auto texts = row_texts(w, 2, 256, [&](std::size_t y) {
      return FFFD + rows.pairs[row * 256 + y];
    });
    for (unsigned y = 0; y < 256; ++y) sequences.push_back(byte_string({0x8F, row, y}));
    checker.check(sequences, texts);
  } else if (kind == "j") {
    const std::string start = bytes_of(w[1]);
    const auto first = static_cast<char32_t>(std::stoul(w[2], nullptr, 16));
    const auto texts = row_texts(w, 3, 256, [&](std::size_t t) {
      return first + rows.single[t];
    });
    for (unsigned t = 0; t < 256; ++t) sequences.push_back(start + byte_string({t}));
    checker.check(sequences, texts);
  } else if (kind == "s") {
    checker.check({bytes_of(w[1])}, {text_of(w[2])});
  }
}

// GB18030's four-byte form, every sequence, by its pointer (its index in
// the order of the row); one call for each first two bytes.
void check_four_bytes(Checker& checker, const Rows& rows, const std::vector<std::string>& w) {
  const auto sequence = [](std::size_t pointer) {
    const auto p = static_cast<unsigned>(pointer);
    return byte_string(
        {0x81 + p / 12600, 0x30 + p / 1260 % 10, 0x81 + p / 10 % 126, 0x30 + p % 10});
  };
  const auto texts = row_texts(w, 1, 126 * 10 * 126 * 10, [&](std::size_t p) {
    const std::string s = sequence(p);
    return FFFD + rows.single[static_cast<unsigned char>(s[1])] +
           rows.pairs[static_cast<unsigned char>(s[2]) * 256 + static_cast<unsigned char>(s[3])];
  });
  for (std::size_t from = 0; from < texts.size(); from += 1260) {
    std::vector<std::string> sequences;
    for (std::size_t p = from; p < from + 1260; ++p) sequences.push_back(sequence(p));
    checker.check(sequences,
                  std::vector<Text>(texts.begin() + from, texts.begin() + from + 1260));
  }
}

TEST(CharsetReference, EverySequenceDecodesAsIconvDoesOnLinux) {
  std::ifstream in(ZEMBLO_CHARSET_REFERENCE, std::ios::binary);
  ASSERT_TRUE(in) << "no reference at " << ZEMBLO_CHARSET_REFERENCE;
  std::vector<std::string> seen;
  std::optional<Checker> checker;
  Rows rows;
  const auto finish = [&] {
    if (checker && checker->failures() > 0) {
      ADD_FAILURE() << seen.back() << ": " << checker->failures() << " sequences differ";
    }
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> w = words(line);
    if (w[0] == "charset") {
      finish();
      seen.push_back(w[1]);
      checker.emplace(w[1]);
      rows = Rows();
    } else if (checker && w[0] == "4") {
      check_four_bytes(*checker, rows, w);
    } else if (checker) {
      check_row(*checker, rows, w);
    }
  }
  finish();
  // Every charset of the table is in the reference, UTF-8 aside (the
  // program's own UTF-8 reader decodes it).
  for (const page::Charset& charset : page::known_charsets()) {
    if (charset.name == "UTF-8") continue;
    EXPECT_NE(std::find(seen.begin(), seen.end(), charset.name), seen.end())
        << charset.name << " is not in the reference: regenerate it (see "
                           "scripts/charset_tables.py)";
  }
}

}  // namespace
