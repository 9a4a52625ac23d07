#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "whole_page.h"
#include "page/charset.h"

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(DecodeBody, PicksTheCharsetAndDecodes) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    std::string text;
  };
  const Case CASES[] = {
      {"UTF-8 by header", "你好", "text/html; charset=utf-8", "你好"},
      {"no charset anywhere: UTF-8", "你好", "text/html", "你好"},
      {"GBK by header", "\xc4\xe3\xba\xc3", "text/html; charset=gbk", "你好"},
      {"header parameter quoted, any case", "\xc4\xe3\xba\xc3",
       "text/html;Charset=\"GBK\"", "你好"},
      {"gb2312 label decodes GBK characters", "\xe9\x46",
       "text/html; charset=gb2312", "镕"},
      {"gbk label decodes GB18030 four-byte characters", "\x94\x39\xfc\x36",
       "text/html; charset=gbk", "😀"},
      {"GBK by meta charset",
       "<meta charset=\"gbk\"><p>\xc4\xe3\xba\xc3</p>", "text/html",
       "<meta charset=\"gbk\"><p>你好</p>"},
      {"GB2312 by meta http-equiv",
       "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=GB2312'>"
       "\xb1\xea\xcc\xe2",
       "", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; "
           "charset=GB2312'>标题"},
      {"header wins over meta", "<meta charset=\"gbk\">你好",
       "text/html; charset=utf-8", "<meta charset=\"gbk\">你好"},
      {"unknown charset: UTF-8", "你好", "text/html; charset=no-such-thing",
       "你好"},
      {"unknown charset: invalid bytes still replaced", "a\xff",
       "text/html; charset=no-such-thing", "a" + FFFD},
      {"Latin-1 label", "caf\xe9", "text/html; charset=ISO-8859-1", "café"},
      {"byte-order mark outranks the header", "\xEF\xBB\xBF你好",
       "text/html; charset=gbk", "你好"},
      {"invalid UTF-8 byte", "a\xff" "b", "", "a" + FFFD + "b"},
      {"UTF-8 cut off at the end", "a\xe4\xbd", "", "a" + FFFD},
      {"UTF-8 surrogate", "\xed\xa0\x80", "", FFFD + FFFD + FFFD},
      {"UTF-8 overlong", "\xc0\xaf", "", FFFD + FFFD},
      {"invalid GBK byte", "\xc4\xe3\xff" "a", "text/html; charset=gbk",
       "你" + FFFD + "a"},
      {"GBK cut off at the end", "\xc4\xe3\xba", "text/html; charset=gbk",
       "你" + FFFD},
      // Code page 936 alone takes it as the euro sign.
      {"GBK's lone 0x80 byte", "a\x80<b", "text/html; charset=gbk", "a" + FFFD + "<b"},
      {"empty body", "", "text/html; charset=gbk", ""},
      // Line ends as a browser's input stream gives them to the parser.
      {"CR LF and a CR alone become LF", "a\r\nb\rc\r\r\nd\n\re\r",
       "text/html", "a\nb\nc\n\nd\n\ne\n"},
      {"CR LF decoded from GBK", "\xc4\xe3\r\n\xba\xc3\r", "text/html; charset=gbk",
       "你\n好\n"},
      {"CR LF after a byte-order mark", "\xEF\xBB\xBF<pre>a\r\nb</pre>", "",
       "<pre>a\nb</pre>"},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(fixtures::decode_body(c.body, c.content_type), c.text) << c.name;
  }
}

// Every decoding through its labels, on every platform: iconv on POSIX and
// the tables read from iconv on Windows (this test runs under wine too)
// must give each label the same text.
TEST(DecodeBody, EachLabelDecodesAlikeOnEveryPlatform) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const Case CASES[] = {
      {"gbk", "\xc4\xe3\xba\xc3", "你好"},
      {"gb18030", "<p>\xc4\xe3\xba\xc3</p>", "<p>你好</p>"},
      {"gb18030", "\x81\x30\x81\x30", "\u0080"},  // four-byte form
      {"GB2312", "\xc4\xe3", "你"},
      {"euc-cn", "\xe9\x46", "镕"},  // a GBK character outside GB2312
      {"cp936", "\xc4\xe3", "你"},
      {"big5", "\xa4\xa4\xa4\xe5", "中文"},
      {"shift_jis", "\x82\xa0", "あ"},
      {"windows-31j", "\x82\xa0", "あ"},
      {"euc-jp", "\xa4\xa2", "あ"},
      {"euc-kr", "\xc7\xd1\xb1\xb9", "한국"},
      {"windows-1252", "\x80\xe9", "€é"},
      {"us-ascii", "\x80", "€"},
      {"windows-1251", "\xcf\xf0\xe8", "При"},
      {"iso-8859-2", "\xb1", "ą"},
      {"iso-8859-15", "\xa4", "€"},
      {"tis-620", "\xa1", "ก"},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
      {"utf8", "\xe4\xbd\xa0", "你"},
      // A bad byte takes only itself, so the "<" after a stray lead byte
      // survives; a character cut off at the end is one U+FFFD.
      {"gbk", "\xc4\xe3\x81<p>", "你" + FFFD + "<p>"},
      {"gbk", "a\xff", "a" + FFFD},
      {"gb18030", "\xc4\xe3\x81", "你" + FFFD},
      {"shift_jis", "\x82\xa0\x82", "あ" + FFFD},
      // Where the Windows code pages (or wine's) read otherwise: GB18030's
      // characters that left the private use area, unassigned bytes, the
      // user-defined areas of Big5 and CP949, KOI8-U (not KOI8-RU), EUC-JP's
      // JIS X 0212 form.
      {"gbk", "\xa6\xd9\xa9\x93\xa2\xe3", "\uFE10\u2FF9€"},
      {"windows-1252", "\x81\x8d\x9d", FFFD + FFFD + FFFD},
      {"windows-1250", "\x81", FFFD},
      {"windows-1251", "\x98", FFFD},
      {"windows-1253", "\x81", FFFD},
      {"windows-874", "\x81", FFFD},
      {"big5", "\x81\x40", FFFD + "@"},
      {"big5", "\xfe\xfe", FFFD + FFFD},
      {"euc-kr", "\x80", FFFD},
      {"euc-kr", "\xc9\xa1", FFFD + FFFD},
      {"euc-kr", "\xfe\xfe", FFFD + FFFD},
      {"shift_jis", "\x80", FFFD},
      {"koi8-u", "\xae", "╝"},
      {"euc-jp", "\x8f\xb0\xa1\x8f\xa2\xaf", "丂˘"},
      // iconv steps over this bad pair before it reports it; the byte
      // after it is read all the same, and nothing past the page.
      {"euc-kr", "\xa2\xe8<", FFFD + FFFD + "<"},
      {"euc-kr", "\xa2\xe8", FFFD + FFFD},
      // WINDOWS-1258 joins a letter and its tone mark; a letter before a
      // bad byte is kept.
      {"windows-1258", "a\xec", "á"},
      {"windows-1258", "a\x81<", "a" + FFFD + "<"},
      // Labels the table does not know read as UTF-8 everywhere.
      {"utf-16", "你", "你"},
      {"x-no-such-charset", "a\xff", "a" + FFFD},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(fixtures::decode_body(c.bytes, std::string("text/html; charset=") + c.label),
              c.text)
        << c.label << ": " << c.text;
  }
}

TEST(FindCharset, LabelsInAnyCaseWithBlanks) {
  ASSERT_TRUE(page::find_charset(" GBK ").has_value());
  EXPECT_EQ(page::find_charset(" GBK ")->name, "GB18030");
  EXPECT_EQ(page::find_charset("Shift_JIS")->name, "CP932");
  EXPECT_FALSE(page::find_charset("").has_value());
  EXPECT_FALSE(page::find_charset("gbk utf-8").has_value());
}

TEST(CharsetOf, ContentTypeHeader) {
  struct Case {
    const char* header;
    const char* charset;
  };
  const Case CASES[] = {
      {"text/html; charset=UTF-8", "utf-8"},
      {"text/html; foo=bar; charset = 'gbk' ", "gbk"},
      {"text/html;charset=\"GB2312\";q=1", "gb2312"},
      {"text/html; xcharset=gbk", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(page::charset_of_content_type(c.header), c.charset)
        << c.header;
  }
}

TEST(CharsetOf, MetaDeclaration) {
  struct Case {
    std::string page;
    const char* charset;
  };
  const Case CASES[] = {
      {"<meta charset=gbk>", "gbk"},
      {"<head><META Charset = \"GBK\" /></head>", "gbk"},
      {"<meta name=x content=\"text/html; charset=gbk\">", ""},
      {"<meta http-equiv=content-type content=\"text/html; charset=Big5\">",
       "big5"},
      {"<meta content='text/html; charset=gbk' http-equiv='Content-Type'>",
       "gbk"},
      {"<metadata charset=gbk>", ""},
      {"<meta name=viewport><meta charset=utf-8>", "utf-8"},
      {std::string(5000, ' ') + "<meta charset=gbk>", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(page::charset_of_meta(c.page), c.charset) << c.page;
  }
}

// ---- Decoding in pieces --------------------------------------------------

// The body decoded piece by piece, cut where `next_size` says.
template <typename NextSize>
std::string decoded_in_pieces(const std::string& body, const std::string& content_type,
                              NextSize next_size) {
  page::BodyDecoder decoder = page::start_decoding(content_type);
  std::string text;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t size = next_size();
    text += page::decode_more(decoder, std::string_view(body).substr(at, size));
    at += size;
  }
  return text + page::decode_end(decoder);
}

// Random bodies of what breaks a decoder cut in the wrong place: lead
// bytes cut from their trail, trail bytes alone, GB18030's digits, CR at
// the end of a piece and LF at the start of the next, a byte-order mark,
// a <meta> declaration before or past the first 4096 bytes.
std::string random_body(std::mt19937& random) {
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  static const char* const PARTS[] = {
      "<", ">", "\r", "\n", "\r\n", " ", "a", "Z", "0", "9", "<p>", "\xc4\xe3", "\xba\xc3",
      "\x94\x39\xfc\x36", "\x81\x30", "\x81", "\xa4\x40", "\x82\xa0", "\xa4\xa2",
      "\xe4\xbd\xa0", "\xe4\xbd", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc0\xaf", "\xff",
      "\x80", "\x8e\xa1", "\x8f\xa2\xaf", "\xb0\xa1", "\x00", "\x1b$B", ";", "?", "@"};
  static const char* const HEADS[] = {
      "", "", "\xEF\xBB\xBF", "\xEF\xBB", "<meta charset=\"gbk\">", "<meta charset=big5>",
      "<meta http-equiv=Content-Type content='text/html; charset=shift_jis'>",
      "<meta charset=euc-jp>", "<meta charset=koi8-r>", "<meta charset=utf-8>"};
  std::string body = HEADS[below(std::size(HEADS))];
  const int parts = below(4) == 0 ? 2500 : below(60);
  for (int i = 0; i < parts; ++i) body += PARTS[below(std::size(PARTS))];
  if (below(8) == 0) body += "<meta charset=\"gbk\">\xc4\xe3";  // perhaps past 4096 bytes
  return body;
}

TEST(DecodeInPieces, GivesTheWholeBodysText) {
  const char* const TYPES[] = {
      "",
      "text/html",
      "text/html; charset=utf-8",
      "text/html; charset=gbk",
      "text/html; charset=gb18030",
      "text/html; charset=big5",
      "text/html; charset=shift_jis",
      "text/html; charset=euc-jp",
      "text/html; charset=euc-kr",
      "text/html; charset=windows-1252",
      "text/html; charset=koi8-r",
      "text/html; charset=iso-8859-7",
      "text/html; charset=no-such-thing",
  };
  std::mt19937 random(7);
  for (int i = 0; i < 600; ++i) {
    const std::string body = random_body(random);
    const char* type = TYPES[i % std::size(TYPES)];
    const std::string whole = fixtures::decode_body(body, type);
    const std::size_t largest = 1 + i % 64;
    const bool one = decoded_in_pieces(body, type, [] { return 1; }) == whole;
    const std::string random_cut = decoded_in_pieces(body, type, [&] {
      return std::uniform_int_distribution<std::size_t>(1, largest)(random);
    });
    ASSERT_TRUE(one) << "body " << i << " (" << type << ") byte by byte";
    ASSERT_EQ(random_cut, whole) << "body " << i << " (" << type << ") in pieces up to "
                                 << largest << " bytes";
  }
}

// WINDOWS-1258 and WINDOWS-1255 join a letter and the marks after it into
// one character: a cut between pieces must never fall inside a join.
TEST(DecodeInPieces, KeepsLettersWithTheirMarks) {
  struct Case {
    const char* type;
    std::string bytes;  // letters, marks, cut bytes, a bad byte
  };
  const Case CASES[] = {
      {"text/html; charset=windows-1258", "aAoOuUeE\xc2\xd4\xdd\xec\xcc\xde\xd2\xf2 .-<\x81"},
      {"text/html; charset=windows-1255", "\xf9\xe0\xe1\xd6\xcc\xd1\xd2\xc7\xc8 .-<\xff"},
  };
  std::mt19937 random(11);
  for (const Case& c : CASES) {
    for (int i = 0; i < 300; ++i) {
      std::string body;
      for (int n = std::uniform_int_distribution<int>(1, 40)(random); n > 0; --n) {
        body += c.bytes[std::uniform_int_distribution<std::size_t>(0, c.bytes.size() - 1)(random)];
      }
      const std::string whole = fixtures::decode_body(body, c.type);
      const std::size_t largest = 1 + i % 8;
      ASSERT_EQ(decoded_in_pieces(body, c.type, [&] {
                  return std::uniform_int_distribution<std::size_t>(1, largest)(random);
                }),
                whole)
          << c.type << ", body " << i;
    }
  }
}

TEST(DecodeInPieces, HoldsTheStartBackUntilTheDeclarationIsKnown) {
  page::BodyDecoder decoder = page::start_decoding("text/html");
  const std::string head = "<meta charset=gbk>" + std::string(4000, ' ');
  EXPECT_EQ(page::decode_more(decoder, head), "");
  // The 4096th byte arrives: the declaration stands, and GBK decodes.
  EXPECT_EQ(page::decode_more(decoder, std::string(78, ' ') + "\xc4\xe3<"),
            head + std::string(78, ' ') + "你<");
  EXPECT_EQ(page::decode_more(decoder, "\xba"), "");
  EXPECT_EQ(page::decode_end(decoder), FFFD);

  // A header charset decides at once.
  decoder = page::start_decoding("text/html; charset=gbk");
  EXPECT_EQ(page::decode_more(decoder, "\xc4\xe3\r"), "你\n");
  EXPECT_EQ(page::decode_more(decoder, "\nb"), "");
  EXPECT_EQ(page::decode_end(decoder), "b");
}

}  // namespace
