// A page's bytes as UTF-8: the charset it is in, from its header or its
// own declaration, and the decoding. The table of charsets is shared;
// the decoding is iconv on POSIX (charset_posix.cc) and, on Windows, tables
// read from iconv when the program is built (charset_windows.cc), so a page
// gives the same text on both.
//
//   BodyDecoder d = start_decoding("text/html; charset=gbk");
//   decode_more(d, "\xc4\xe3\xba\xc3") + decode_end(d) == "你好"

#ifndef PAGE_CHARSET_H_
#define PAGE_CHARSET_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace page {

// The charset named by a Content-Type header value, lower-cased; empty
// when none. charset_of_content_type("text/html; Charset=\"GBK\"") == "gbk"
std::string charset_of_content_type(std::string_view content_type);

// The charset declared by a <meta> in the first part of the page; empty
// when none.
std::string charset_of_meta(std::string_view body);

// One decoding: the name iconv knows it by.
struct Charset {
  std::string_view name;
};

// Every decoding of the table, UTF-8 first.
std::vector<Charset> known_charsets();

// The decoding a charset label names, from the one table both platforms
// use; any letter case, blanks around ignored; nullopt for a label the
// table does not hold. GB2312, GBK and their kin name GB18030; Latin-1 and
// ASCII name windows-1252; Big5, Shift_JIS and EUC-KR name the Windows
// supersets (cp950, cp932, cp949).
//
//   find_charset(" GBK ")->name == "GB18030"
//   find_charset("big5")->name == "CP950"
//   find_charset("x-unknown") == std::nullopt
std::optional<Charset> find_charset(std::string_view label);

// Per-OS conversion of `bytes` in `charset` to UTF-8, the same on each: at
// each byte the character iconv reads there, else one U+FFFD and on from
// the next byte. Returns nullopt when the system cannot decode it.
//
//   charset_to_utf8("\xc4\xe3\x81<", {"GB18030"}) == "你\uFFFD<"
std::optional<std::string> charset_to_utf8(std::string_view bytes,
                                           const Charset& charset);

// A body decoded to UTF-8 as it arrives, in pieces: charset of the
// Content-Type header, else the page's own <meta charset> / <meta
// http-equiv> declaration, else UTF-8 (a byte-order mark outranks them
// all). Invalid bytes become U+FFFD. GBK, GB2312 and GB18030 are
// supported on every platform. Line ends become LF, as a browser reads a
// page: CR LF and a CR alone are each one LF, so no CR of the page
// reaches the file. The text of decode_more over every piece, then
// decode_end, is the same however the body is cut into pieces, byte for
// byte. Without a charset in the header the page's
// own declaration decides, so up to its first 4096 bytes are held back
// until they have all come (or the body ended); after that each piece is
// decoded as far as its last byte that no charset of the table uses
// inside a character (ASCII controls, blank and punctuation up to '/',
// and ":;<=>?"), and the rest waits for the next piece.
//
//   BodyDecoder d = start_decoding("text/html; charset=gbk");
//   std::string text = decode_more(d, "<p>\xc4\xe3\xba");  // "<p>"
//   text += decode_more(d, "\xc3\r");                    // "你好\n"
//   text += decode_end(d);                               // ""
struct BodyDecoder {
  std::string content_type;
  std::string held;               // bytes not decoded yet
  bool decided = false;           // the decoding below is chosen
  std::optional<Charset> charset;  // nullopt: UTF-8, checked as such
  bool after_cr = false;          // the text so far ends in a CR made LF
};

BodyDecoder start_decoding(std::string_view content_type);
std::string decode_more(BodyDecoder& decoder, std::string_view bytes);
std::string decode_end(BodyDecoder& decoder);

}  // namespace page

#endif  // PAGE_CHARSET_H_
