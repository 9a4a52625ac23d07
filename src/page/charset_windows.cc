// Page decoding on Windows: the system's own code pages through
// MultiByteToWideChar, so no iconv has to be shipped. The code page comes
// from the charset table shared with POSIX; a page that decodes cleanly is converted in one
// call, and only a page with invalid bytes is walked character by
// character so that each bad byte becomes U+FFFD (MultiByteToWideChar
// itself would put "?" or a code page's own default character there).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "page/charset.h"
#include "platform/windows_text.h"

namespace page {
namespace {

// Not a Windows code page: GB18030 decoded here, GBK's part by code page
// 936, for systems without code page 54936.
constexpr UINT GB18030_BY_HAND = 0x7FFF0000;

// GB18030's four-byte forms of BMP characters, as runs: pointer (the
// sequence's index among all four-byte sequences) and the code point of
// the run's first sequence. Used only where the system has no code page
// 54936 (wine); Windows itself decodes GB18030 completely.
struct Gb18030Range {
  unsigned pointer;
  char32_t code_point;
};
constexpr Gb18030Range GB18030_RANGES[] = {
    {0, 0x0080}, {36, 0x00A5}, {38, 0x00A9}, {45, 0x00B2}, {50, 0x00B8}, {81, 0x00D8},
    {89, 0x00E2}, {95, 0x00EB}, {96, 0x00EE}, {100, 0x00F4}, {103, 0x00F8}, {104, 0x00FB},
    {105, 0x00FD}, {109, 0x0102}, {126, 0x0114}, {133, 0x011C}, {148, 0x012C}, {172, 0x0145},
    {175, 0x0149}, {179, 0x014E}, {208, 0x016C}, {306, 0x01CF}, {307, 0x01D1}, {308, 0x01D3},
    {309, 0x01D5}, {310, 0x01D7}, {311, 0x01D9}, {312, 0x01DB}, {313, 0x01DD}, {341, 0x01FA},
    {428, 0x0252}, {443, 0x0262}, {544, 0x02C8}, {545, 0x02CC}, {558, 0x02DA}, {741, 0x03A2},
    {742, 0x03AA}, {749, 0x03C2}, {750, 0x03CA}, {805, 0x0402}, {819, 0x0450}, {820, 0x0452},
    {7922, 0x2011}, {7924, 0x2017}, {7925, 0x201A}, {7927, 0x201E}, {7934, 0x2027},
    {7943, 0x2031}, {7944, 0x2034}, {7945, 0x2036}, {7950, 0x203C}, {8062, 0x20AD},
    {8148, 0x2104}, {8149, 0x2106}, {8152, 0x210A}, {8164, 0x2117}, {8174, 0x2122},
    {8236, 0x216C}, {8240, 0x217A}, {8262, 0x2194}, {8264, 0x219A}, {8374, 0x2209},
    {8380, 0x2210}, {8381, 0x2212}, {8384, 0x2216}, {8388, 0x221B}, {8390, 0x2221},
    {8392, 0x2224}, {8393, 0x2226}, {8394, 0x222C}, {8396, 0x222F}, {8401, 0x2238},
    {8406, 0x223E}, {8416, 0x2249}, {8419, 0x224D}, {8424, 0x2253}, {8437, 0x2262},
    {8439, 0x2268}, {8445, 0x2270}, {8482, 0x2296}, {8485, 0x229A}, {8496, 0x22A6},
    {8521, 0x22C0}, {8603, 0x2313}, {8936, 0x246A}, {8946, 0x249C}, {9046, 0x254C},
    {9050, 0x2574}, {9063, 0x2590}, {9066, 0x2596}, {9076, 0x25A2}, {9092, 0x25B4},
    {9100, 0x25BE}, {9108, 0x25C8}, {9111, 0x25CC}, {9113, 0x25D0}, {9131, 0x25E6},
    {9162, 0x2607}, {9164, 0x260A}, {9218, 0x2641}, {9219, 0x2643}, {11329, 0x2E82},
    {11331, 0x2E85}, {11334, 0x2E89}, {11336, 0x2E8D}, {11346, 0x2E98}, {11361, 0x2EA8},
    {11363, 0x2EAB}, {11366, 0x2EAF}, {11370, 0x2EB4}, {11372, 0x2EB8}, {11375, 0x2EBC},
    {11389, 0x2ECB}, {11682, 0x2FFC}, {11686, 0x3004}, {11687, 0x3018}, {11692, 0x301F},
    {11694, 0x302A}, {11714, 0x303F}, {11716, 0x3094}, {11723, 0x309F}, {11725, 0x30F7},
    {11730, 0x30FF}, {11736, 0x312A}, {11982, 0x322A}, {11989, 0x3232}, {12102, 0x32A4},
    {12336, 0x3390}, {12348, 0x339F}, {12350, 0x33A2}, {12384, 0x33C5}, {12393, 0x33CF},
    {12395, 0x33D3}, {12397, 0x33D6}, {12510, 0x3448}, {12553, 0x3474}, {12851, 0x359F},
    {12962, 0x360F}, {12973, 0x361B}, {13738, 0x3919}, {13823, 0x396F}, {13919, 0x39D1},
    {13933, 0x39E0}, {14080, 0x3A74}, {14298, 0x3B4F}, {14585, 0x3C6F}, {14698, 0x3CE1},
    {15583, 0x4057}, {15847, 0x4160}, {16318, 0x4338}, {16434, 0x43AD}, {16438, 0x43B2},
    {16481, 0x43DE}, {16729, 0x44D7}, {17102, 0x464D}, {17122, 0x4662}, {17315, 0x4724},
    {17320, 0x472A}, {17402, 0x477D}, {17418, 0x478E}, {17859, 0x4948}, {17909, 0x497B},
    {17911, 0x497E}, {17915, 0x4984}, {17916, 0x4987}, {17936, 0x499C}, {17939, 0x49A0},
    {17961, 0x49B8}, {18664, 0x4C78}, {18703, 0x4CA4}, {18814, 0x4D1A}, {18962, 0x4DAF},
    {19043, 0x9FA6}, {33469, 0xE76C}, {33470, 0xE7C8}, {33471, 0xE7E7}, {33484, 0xE815},
    {33485, 0xE819}, {33490, 0xE81F}, {33497, 0xE827}, {33501, 0xE82D}, {33505, 0xE833},
    {33513, 0xE83C}, {33520, 0xE844}, {33536, 0xE856}, {33550, 0xE865}, {37845, 0xF92D},
    {37921, 0xF97A}, {37948, 0xF996}, {38029, 0xF9E8}, {38038, 0xF9F2}, {38064, 0xFA10},
    {38065, 0xFA12}, {38066, 0xFA15}, {38069, 0xFA19}, {38075, 0xFA22}, {38076, 0xFA25},
    {38078, 0xFA2A}, {39108, 0xFE32}, {39109, 0xFE45}, {39113, 0xFE53}, {39114, 0xFE58},
    {39115, 0xFE67}, {39116, 0xFE6C}, {39265, 0xFF5F}, {39394, 0xFFE6},
};

void append_code_point(std::wstring& wide, char32_t c) {
  if (c < 0x10000) {
    wide.push_back(static_cast<wchar_t>(c));
  } else {
    c -= 0x10000;
    wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The code point of a four-byte GB18030 sequence; 0 when it names none.
char32_t gb18030_four_bytes(std::string_view bytes) {
  const auto b1 = static_cast<unsigned char>(bytes[0]);
  const auto b2 = static_cast<unsigned char>(bytes[1]);
  const auto b3 = static_cast<unsigned char>(bytes[2]);
  const auto b4 = static_cast<unsigned char>(bytes[3]);
  if (b1 < 0x81 || b1 > 0xFE || b2 < 0x30 || b2 > 0x39 || b3 < 0x81 || b3 > 0xFE ||
      b4 < 0x30 || b4 > 0x39) {
    return 0;
  }
  const unsigned pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 +
                           (b4 - 0x30);
  if (pointer >= 189000 && pointer <= 1237575) return 0x10000 + (pointer - 189000);
  if (pointer == 7457) return 0xE7C7;
  if (pointer > 39419) return 0;
  const Gb18030Range* range = &GB18030_RANGES[0];
  for (const Gb18030Range& candidate : GB18030_RANGES) {
    if (candidate.pointer > pointer) break;
    range = &candidate;
  }
  return range->code_point + (pointer - range->pointer);
}

// How many bytes the character starting at `bytes[0]` takes in a
// multi-byte code page (1 for a single-byte one). UTF-8 never comes here:
// decode_body keeps it for the shared decoder.
std::size_t sequence_length(UINT code_page, std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (code_page == 54936 || code_page == GB18030_BY_HAND) {
    // GB18030: four bytes when the second is a digit, else two.
    if (lead < 0x81 || lead == 0xFF) return 1;
    if (bytes.size() > 1 && bytes[1] >= '0' && bytes[1] <= '9') return 4;
    return 2;
  }
  if (code_page == 20932) {
    if (lead == 0x8F) return 3;
    return lead >= 0x8E ? 2 : 1;
  }
  return IsDBCSLeadByteEx(code_page, lead) ? 2 : 1;
}

int decode_strict(UINT code_page, std::string_view bytes, wchar_t* out, int room) {
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                             static_cast<int>(bytes.size()), out, room);
}

// The slow way, for text that did not decode in one piece: one character
// at a time, U+FFFD for a byte that starts no valid character. A bad byte
// takes only itself, so the "<" after a stray lead byte survives.
std::wstring decode_each(UINT code_page, std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {  // ASCII in every code page above
      wide.push_back(static_cast<wchar_t>(byte));
      ++at;
      continue;
    }
    const std::size_t length =
        std::min(sequence_length(code_page, bytes.substr(at)), bytes.size() - at);
    if (code_page == GB18030_BY_HAND) {
      // Two-byte forms are GBK's; four-byte ones are computed.
      const char32_t c = length == 4 ? gb18030_four_bytes(bytes.substr(at, 4)) : 0;
      if (c != 0) {
        append_code_point(wide, c);
        at += 4;
        continue;
      }
      wchar_t out[2];
      if (length == 2 && decode_strict(936, bytes.substr(at, 2), out, 2) > 0) {
        wide.append(out, 1);
        at += 2;
        continue;
      }
      wide.push_back(L'\uFFFD');
      ++at;
      continue;
    }
    wchar_t out[4];
    const int count = decode_strict(code_page, bytes.substr(at, length), out, 4);
    if (count > 0) {
      wide.append(out, static_cast<std::size_t>(count));
      at += length;
    } else {
      wide.push_back(L'\uFFFD');
      ++at;
    }
  }
  return wide;
}

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view bytes, const Charset& charset) {
  UINT code_page = charset.code_page;
  if (code_page == 54936 && !IsValidCodePage(54936)) code_page = GB18030_BY_HAND;
  if (code_page != GB18030_BY_HAND && !IsValidCodePage(code_page)) return std::nullopt;
  if (bytes.empty()) return std::string();
  // Checked by the caller's size limit, but the Windows call takes an int.
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;

  std::wstring wide;
  // A GB18030 page without four-byte forms is plain GBK, decoded at once,
  // unless it holds a byte 0x80: code page 936 takes that alone as "€",
  // GB18030 as no character, which the walk below gives. Decided on the
  // bytes alone, so a page decodes the same whole or in pieces.
  const UINT whole = code_page == GB18030_BY_HAND ? 936 : code_page;
  const bool maybe_euro =
      code_page == GB18030_BY_HAND && bytes.find('\x80') != std::string_view::npos;
  const int count = maybe_euro ? 0 : decode_strict(whole, bytes, nullptr, 0);
  if (count > 0) {
    wide.resize(static_cast<std::size_t>(count));
    decode_strict(whole, bytes, wide.data(), count);
  } else {
    wide = decode_each(code_page, bytes);
  }
  return platform::to_utf8(wide);
}

}  // namespace page
