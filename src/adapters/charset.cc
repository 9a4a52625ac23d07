// Choosing a page's charset and decoding it to UTF-8. The conversion of
// other charsets is per OS (charset_to_utf8); everything else is here.

#include <cstdint>
#include <string>

#include "adapters.h"

namespace adapters {
namespace {

// Browsers look for a <meta> charset only near the start; a declaration
// further down comes too late to have been written for them.
constexpr std::size_t META_SCAN_BYTES = 4096;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Labels that name the same decoding. GB2312 and GBK pages use GB18030's
// decoder, a superset, because real "gb2312" pages carry GBK characters;
// Latin-1 and ASCII labels mean windows-1252, as in browsers.
struct CharsetAlias {
  std::string_view label;
  std::string_view name;
};
constexpr CharsetAlias CHARSET_ALIASES[] = {
    {"utf8", "utf-8"},
    {"unicode-1-1-utf-8", "utf-8"},
    {"gb2312", "gb18030"},
    {"gbk", "gb18030"},
    {"x-gbk", "gb18030"},
    {"gb_2312", "gb18030"},
    {"gb_2312-80", "gb18030"},
    {"csgb2312", "gb18030"},
    {"chinese", "gb18030"},
    {"iso-ir-58", "gb18030"},
    {"cp936", "gb18030"},
    {"windows-936", "gb18030"},
    {"iso-8859-1", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"l1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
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

// A charset label as the canonical name handed to charset_to_utf8; empty
// when it holds characters no charset name has.
std::string canonical_charset(std::string_view label) {
  std::string name;
  for (char c : trim(label)) {
    c = lower(c);
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == ':';
    if (!ok) return {};
    name += c;
  }
  for (const CharsetAlias& alias : CHARSET_ALIASES) {
    if (name == alias.label) return std::string(alias.name);
  }
  return name;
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

// Appends `bytes` to `out`, each maximal ill-formed subsequence replaced
// by U+FFFD (the WHATWG UTF-8 decoder's rule).
void append_valid_utf8(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      std::size_t start = i;
      while (i < n && s[i] < 0x80) ++i;
      out.append(bytes.data() + start, i - start);
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t seen = 0;
    while (seen < need && j < n) {
      unsigned char t = s[j];
      if (t < low || t > high) break;
      low = 0x80;
      high = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == need) {
      out.append(bytes.data() + i, j - i);
    } else {
      out += REPLACEMENT;
    }
    i = j;
  }
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_valid_utf8(bytes, out);
  return out;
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

std::string decode_body(std::string_view body, std::string_view content_type) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  // A byte-order mark outranks every declaration, as in browsers.
  if (body.substr(0, BOM.size()) == BOM) {
    return valid_utf8(body.substr(BOM.size()));
  }
  std::string charset = canonical_charset(charset_of_content_type(content_type));
  if (charset.empty()) {
    charset = canonical_charset(charset_of_meta(body));
    // A page whose <meta> could be read as ASCII is not UTF-16.
    if (charset.rfind("utf-16", 0) == 0) charset = "utf-8";
  }
  if (charset.empty() || charset == "utf-8") return valid_utf8(body);
  std::optional<std::string> text = charset_to_utf8(body, charset);
  if (!text) return valid_utf8(body);
  return valid_utf8(*text);
}

}  // namespace adapters
