/*
 * Checks how a response body becomes UTF-8 text: which charset is chosen, how its bytes are
 * decoded, and what replaces bytes that are invalid. The first two tests go through decode_body as
 * a whole. The others take the steps on their own: looking up a label, and reading a charset from
 * a Content-Type header or from a meta element.
 */
#include <string>

#include <gtest/gtest.h>

#include "adapters/page/charset.h"

namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string FFFD = "\xEF\xBF\xBD";

TEST(DecodeBody, PicksTheCharsetAndDecodes) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    std::string text;
  };
  // The order of precedence is byte-order mark, header, meta element, then UTF-8, and the mark
  // itself is dropped. Invalid UTF-8 is replaced byte by byte, so ED A0 80 gives three U+FFFD, but
  // a character cut off at the end (E4 BD) gives one. For line ends, "c\r\r\nd" becomes "c\n\nd":
  // the lone CR and the CR LF pair each give one LF. A literal split as "\xff" "b" keeps the b
  // from being read as a further hex digit.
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
    EXPECT_EQ(adapters::decode_body(c.body, c.content_type), c.text) << c.name;
  }
}

// Every decoding through its labels, on every platform: iconv on POSIX and
// the Windows code pages (this test runs under wine too) read their names
// from one table, so each label must give the same text on both.
TEST(DecodeBody, EachLabelDecodesAlikeOnEveryPlatform) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  // Several labels stand for a wider charset than their name says: us-ascii decodes 0x80 as the
  // euro sign, as windows-1252 does, and euc-cn accepts a character outside GB2312.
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
      // Labels the table does not know read as UTF-8 everywhere.
      {"utf-16", "你", "你"},
      {"x-no-such-charset", "a\xff", "a" + FFFD},
  };
  for (const Case& c : CASES) {
    // The label is passed in the header, which outranks any meta element, so the label alone
    // selects the decoder.
    EXPECT_EQ(adapters::decode_body(c.bytes, std::string("text/html; charset=") + c.label),
              c.text)
        << c.label << ": " << c.text;
  }
}

TEST(FindCharset, LabelsInAnyCaseWithBlanks) {
  // ASSERT guards the dereference on the next line, which is undefined on an empty optional.
  ASSERT_TRUE(adapters::find_charset(" GBK ").has_value());
  // The gbk label resolves to GB18030, which extends GBK with four-byte characters.
  EXPECT_EQ(adapters::find_charset(" GBK ")->name, "GB18030");
  // The Windows code page number for Shift_JIS.
  EXPECT_EQ(adapters::find_charset("Shift_JIS")->code_page, 932u);
  EXPECT_FALSE(adapters::find_charset("").has_value());
  // Blanks are ignored only around a label. One inside makes the whole string unknown, even if
  // each word is a valid label.
  EXPECT_FALSE(adapters::find_charset("gbk utf-8").has_value());
}

TEST(CharsetOf, ContentTypeHeader) {
  struct Case {
    const char* header;
    const char* charset;
  };
  // The value comes back in lower case, without quotes or blanks, and ends at the next ";". The
  // parameter name must match whole, so xcharset does not count. An empty string means that none
  // was given.
  const Case CASES[] = {
      {"text/html; charset=UTF-8", "utf-8"},
      {"text/html; foo=bar; charset = 'gbk' ", "gbk"},
      {"text/html;charset=\"GB2312\";q=1", "gb2312"},
      {"text/html; xcharset=gbk", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(adapters::charset_of_content_type(c.header), c.charset)
        << c.header;
  }
}

TEST(CharsetOf, MetaDeclaration) {
  struct Case {
    std::string page;
    const char* charset;
  };
  // A content attribute counts only together with http-equiv, in either order, and the tag name
  // must be exactly "meta". The page that starts with 5000 blanks shows that only the beginning is
  // searched: a declaration that far in is ignored.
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
    // As with the header, the label is returned in lower case and not mapped to a decoder, so Big5
    // gives "big5".
    EXPECT_EQ(adapters::charset_of_meta(c.page), c.charset) << c.page;
  }
}

}  // namespace
