// Choosing a page's charset and decoding it to UTF-8. The conversion of
// other charsets is per OS (charset_to_utf8); everything else is here.

#include <cstdint>
#include <string>
#include <vector>

#include "page/charset.h"
#include "utf8/utf8.h"

namespace page {
namespace {

// Browsers look for a <meta> charset only near the start; a declaration
// further down comes too late to have been written for them.
constexpr std::size_t META_SCAN_BYTES = 4096;

// Every decoding a page is read in, with the name iconv takes for it and the
// labels pages and servers write for it. A label decodes the same way on
// each platform: POSIX decodes with iconv by this name, Windows with tables
// read from iconv by this name at build time (scripts/charset_tables.py
// reads the names from here). GB2312 and GBK labels take GB18030's decoder,
// a superset, because real "gb2312" pages carry GBK characters; Latin-1 and
// ASCII labels mean windows-1252, as in browsers. Big5, Shift_JIS and EUC-KR
// labels take the supersets Windows and browsers use (CP950, CP932, CP949).
struct CharsetRow {
  Charset charset;
  std::string_view labels;  // separated by one blank
};
constexpr CharsetRow CHARSETS[] = {
    {{"UTF-8"}, "utf-8 utf8 unicode-1-1-utf-8"},  // first: the decoder tests for it
    {{"GB18030"},
     "gb18030 gbk gb2312 x-gbk gb_2312 gb_2312-80 csgb2312 chinese iso-ir-58 "
     "cp936 ms936 windows-936 euc-cn"},
    {{"CP950"}, "big5 big5-hkscs cn-big5 csbig5 x-x-big5 cp950"},
    {{"CP932"},
     "shift_jis shift-jis sjis x-sjis ms_kanji csshiftjis windows-31j cp932"},
    {{"EUC-JP"}, "euc-jp cseucpkdfmtjapanese x-euc-jp"},
    {{"CP949"},
     "euc-kr cseuckr ks_c_5601-1987 ks_c_5601-1989 korean windows-949 cp949"},
    {{"WINDOWS-1252"},
     "windows-1252 cp1252 iso-8859-1 iso8859-1 latin1 l1 us-ascii ascii"},
    {{"WINDOWS-1250"}, "windows-1250 cp1250"},
    {{"WINDOWS-1251"}, "windows-1251 cp1251"},
    {{"WINDOWS-1253"}, "windows-1253 cp1253"},
    {{"WINDOWS-1254"}, "windows-1254 cp1254"},
    {{"WINDOWS-1255"}, "windows-1255 cp1255"},
    {{"WINDOWS-1256"}, "windows-1256 cp1256"},
    {{"WINDOWS-1257"}, "windows-1257 cp1257"},
    {{"WINDOWS-1258"}, "windows-1258 cp1258"},
    {{"CP874"}, "windows-874 tis-620 cp874"},
    {{"ISO-8859-2"}, "iso-8859-2 iso8859-2 latin2"},
    {{"ISO-8859-3"}, "iso-8859-3 iso8859-3 latin3"},
    {{"ISO-8859-4"}, "iso-8859-4 iso8859-4 latin4"},
    {{"ISO-8859-5"}, "iso-8859-5 iso8859-5 cyrillic"},
    {{"ISO-8859-6"}, "iso-8859-6 iso8859-6 arabic"},
    {{"ISO-8859-7"}, "iso-8859-7 iso8859-7 greek"},
    {{"ISO-8859-8"}, "iso-8859-8 iso8859-8 hebrew"},
    {{"ISO-8859-9"}, "iso-8859-9 iso8859-9 latin5"},
    {{"ISO-8859-13"}, "iso-8859-13 iso8859-13"},
    {{"ISO-8859-15"}, "iso-8859-15 iso8859-15 latin-9"},
    {{"KOI8-R"}, "koi8-r koi8 cskoi8r"},
    {{"KOI8-U"}, "koi8-u"},
};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t find_nocase(std::string_view s, std::string_view needle,
                        std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (starts_with_nocase(s.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

// Whether `label` is made of the characters charset names use.
bool is_charset_name(std::string_view label) {
  label = trim(label);
  if (label.empty()) return false;
  for (char c : label) {
    c = lower(c);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool has_label(std::string_view labels, std::string_view label) {
  for (std::size_t at = 0; at <= labels.size();) {
    std::size_t end = labels.find(' ', at);
    if (end == std::string_view::npos) end = labels.size();
    if (labels.substr(at, end - at) == label) return true;
    at = end + 1;
  }
  return false;
}

// The value of attribute `name` in the tag text `tag` (after "<meta"),
// unquoted; nullopt when absent.
std::optional<std::string_view> attribute(std::string_view tag,
                                          std::string_view name) {
  std::size_t pos = 0;
  while (pos < tag.size()) {
    while (pos < tag.size() && (is_space(tag[pos]) || tag[pos] == '/')) ++pos;
    std::size_t start = pos;
    while (pos < tag.size() && !is_space(tag[pos]) && tag[pos] != '=' &&
           tag[pos] != '/') {
      ++pos;
    }
    std::string_view attr = tag.substr(start, pos - start);
    while (pos < tag.size() && is_space(tag[pos])) ++pos;
    std::string_view value;
    if (pos < tag.size() && tag[pos] == '=') {
      ++pos;
      while (pos < tag.size() && is_space(tag[pos])) ++pos;
      if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
        char quote = tag[pos++];
        std::size_t end = tag.find(quote, pos);
        if (end == std::string_view::npos) end = tag.size();
        value = tag.substr(pos, end - pos);
        pos = end + 1;
      } else {
        start = pos;
        while (pos < tag.size() && !is_space(tag[pos])) ++pos;
        value = tag.substr(start, pos - start);
      }
    }
    if (attr.size() == name.size() && starts_with_nocase(attr, name)) {
      return value;
    }
    if (attr.empty()) ++pos;
  }
  return std::nullopt;
}

}  // namespace


std::vector<Charset> known_charsets() {
  std::vector<Charset> charsets;
  for (const CharsetRow& row : CHARSETS) charsets.push_back(row.charset);
  return charsets;
}

std::optional<Charset> find_charset(std::string_view label) {
  std::string name;
  for (char c : trim(label)) name += lower(c);
  for (const CharsetRow& row : CHARSETS) {
    if (has_label(row.labels, name)) return row.charset;
  }
  return std::nullopt;
}

std::string charset_of_content_type(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    std::size_t end = rest.find(';');
    std::string_view param = trim(rest.substr(0, end));
    pos = end == std::string_view::npos ? end : pos + 1 + end;
    if (!starts_with_nocase(param, "charset")) continue;
    param = trim(param.substr(7));
    if (param.empty() || param.front() != '=') continue;
    param = trim(param.substr(1));
    if (!param.empty() && (param.front() == '"' || param.front() == '\'')) {
      char quote = param.front();
      param.remove_prefix(1);
      param = param.substr(0, param.find(quote));
    }
    std::string name;
    for (char c : trim(param)) name += lower(c);
    return name;
  }
  return {};
}

std::string charset_of_meta(std::string_view body) {
  std::string_view head = body.substr(0, META_SCAN_BYTES);
  for (std::size_t pos = find_nocase(head, "<meta", 0);
       pos != std::string_view::npos;
       pos = find_nocase(head, "<meta", pos + 5)) {
    std::size_t end = head.find('>', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view tag = head.substr(pos + 5, end - pos - 5);
    if (tag.empty() || !(is_space(tag.front()) || tag.front() == '/')) {
      continue;
    }
    if (auto charset = attribute(tag, "charset")) {
      std::string name;
      for (char c : trim(*charset)) name += lower(c);
      if (!name.empty()) return name;
    }
    auto equiv = attribute(tag, "http-equiv");
    auto content = attribute(tag, "content");
    if (equiv && content && trim(*equiv).size() == 12 &&
        starts_with_nocase(trim(*equiv), "content-type")) {
      std::string name = charset_of_content_type(*content);
      if (!name.empty()) return name;
    }
  }
  return {};
}

namespace {

// The text as a browser's input stream hands it to the parser: each CR LF
// and each CR alone becomes one LF. In place; the text only shrinks.
std::string lf_line_ends(std::string text) {
  std::size_t to = text.find('\r');
  if (to == std::string::npos) return text;
  for (std::size_t from = to; from < text.size(); ++from) {
    if (text[from] != '\r') {
      text[to++] = text[from];
      continue;
    }
    text[to++] = '\n';
    if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
  }
  text.resize(to);
  return text;
}

// Bytes that stand for themselves in every charset of the table, never
// inside a multi-byte character: a cut after one falls between characters.
// Digits are not among them (GB18030's four-byte forms hold two), nor
// letters (trail bytes of Big5, Shift_JIS and CP949).
bool is_cut_byte(unsigned char c) {
  return c <= 0x2F || (c >= 0x3A && c <= 0x3F);
}

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Chooses the decoding once enough of the body is there; false while it
// has to wait for more. A byte-order mark outranks every declaration, as
// in browsers; a header that names a charset decides, known or not; only
// a header without one lets the page's own declaration speak.
bool decide(BodyDecoder& d, bool at_end) {
  if (d.held.size() < BOM.size() && BOM.substr(0, d.held.size()) == d.held && !at_end) {
    return false;
  }
  if (d.held.substr(0, BOM.size()) == BOM) {
    d.held.erase(0, BOM.size());
    d.decided = true;
    return true;
  }
  const std::string header = charset_of_content_type(d.content_type);
  if (is_charset_name(header)) {
    d.charset = find_charset(header);
  } else {
    if (d.held.size() < META_SCAN_BYTES && !at_end) return false;
    d.charset = find_charset(charset_of_meta(d.held));
  }
  // A charset the system cannot decode falls back to UTF-8, as a whole
  // body does; the answer does not depend on the bytes.
  if (d.charset && (d.charset->name == CHARSETS[0].charset.name ||
                    !charset_to_utf8({}, *d.charset))) {
    d.charset.reset();
  }
  d.decided = true;
  return true;
}

// `text` with its line ends made LF, a CR at the end of one piece and
// an LF at the start of the next taken as one line end.
std::string lf_line_ends(std::string text, bool& after_cr) {
  if (text.empty()) return text;
  const bool joined = after_cr && text[0] == '\n';
  after_cr = text[text.size() - 1] == '\r';
  if (joined) text.erase(0, 1);
  return lf_line_ends(std::move(text));
}

std::string decode_bytes(BodyDecoder& d, std::string_view bytes) {
  std::string text;
  if (d.charset) {
    std::optional<std::string> wide = charset_to_utf8(bytes, *d.charset);
    text = wide ? utf8::valid(*wide) : utf8::valid(bytes);
  } else {
    text = utf8::valid(bytes);
  }
  return lf_line_ends(std::move(text), d.after_cr);
}

}  // namespace

BodyDecoder start_decoding(std::string_view content_type) {
  BodyDecoder decoder;
  decoder.content_type = content_type;
  return decoder;
}

std::string decode_more(BodyDecoder& decoder, std::string_view bytes) {
  // Bytes held after a decoding hold no cut: only the new ones can.
  const std::size_t floor = decoder.decided ? decoder.held.size() : 0;
  decoder.held.append(bytes);
  if (!decoder.decided && !decide(decoder, false)) return {};
  std::size_t cut = decoder.held.size();
  while (cut > floor && !is_cut_byte(static_cast<unsigned char>(decoder.held[cut - 1]))) --cut;
  if (cut == floor) return {};
  std::string text = decode_bytes(decoder, std::string_view(decoder.held).substr(0, cut));
  decoder.held.erase(0, cut);
  return text;
}

std::string decode_end(BodyDecoder& decoder) {
  if (!decoder.decided) decide(decoder, true);
  std::string text = decode_bytes(decoder, decoder.held);
  decoder.held.clear();
  return text;
}

}  // namespace page
