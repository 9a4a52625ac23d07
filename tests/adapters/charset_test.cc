/*
 * Checks how a page's bytes become UTF-8 text, through three tables of inputs and expected
 * results. The first runs the whole decode, where a byte-order mark outranks the header and the
 * header outranks a meta tag. The other two check the label lookups separately, with an empty
 * string expected when no charset is declared. EXPECT_EQ lets the remaining cases run after one
 * fails, and the streamed text tells which it was.
 */
#include <string>

#include <gtest/gtest.h>

#include "adapters.h"

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(DecodeBody, PicksTheCharsetAndDecodes) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    std::string text;
  };
  // A sequence cut short, such as e4 bd, yields one FFFD, while ed a0 80 and c0 af yield one for
  // each byte, since no valid sequence begins that way. Literals such as "a\xff" "b" are split
  // because the hex escape would otherwise take the next letter as another digit.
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
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(adapters::decode_body(c.body, c.content_type), c.text) << c.name;
  }
}

TEST(CharsetOf, ContentTypeHeader) {
  struct Case {
    const char* header;
    const char* charset;
  };
  // Labels are expected in lower case, without their quotes or blanks; a parameter that merely
  // ends in "charset" must not match.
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
  // A content attribute counts only beside http-equiv, in either order, and "metadata" must not
  // pass for "meta". The last page opens with 5000 spaces: a declaration that far in is expected
  // to go unfound.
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
    EXPECT_EQ(adapters::charset_of_meta(c.page), c.charset) << c.page;
  }
}

}  // namespace
