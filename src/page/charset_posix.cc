// Charset conversion on POSIX systems, with iconv. The Windows program
// decodes from tables read from this same iconv (charset_windows.cc); the
// walk below, one U+FFFD and on from the next byte where iconv fails, is
// what those tables are read with, so both give the same text.

#include <algorithm>
#include <cerrno>
#include <string>

#include <iconv.h>

#include "page/charset.h"

namespace page {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// How far one iconv call got: bytes read, and 0 or the errno it stopped on.
struct Pass {
  std::size_t read;
  int error;
};

// Converts `bytes` onto the end of `out` until they end or iconv fails.
// Room is made as the text grows, not for all the bytes left at each call:
// a page with many bad bytes comes here once for each.
Pass convert(iconv_t cd, std::string_view bytes, std::string& out) {
  // iconv's prototype takes char** although it never writes the input.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = out.size();
  out.resize(used + std::min<std::size_t>(bytes.size() * 2 + 16, 256));
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t done = iconv(cd, &in, &in_left, &dst, &dst_left);
    const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    used = out.size() - dst_left;
    if (error == E2BIG) {
      out.resize(out.size() + std::max<std::size_t>(out.size(), in_left * 2 + 16));
      continue;
    }
    out.resize(used);
    return {bytes.size() - in_left, error};
  }
}

// Writes what a stateful charset still holds back (WINDOWS-1258 keeps a
// letter until it has seen whether a tone mark follows) and starts afresh.
void flush(iconv_t cd, std::string& out) {
  std::size_t used = out.size();
  out.resize(used + 16);
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t done = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = out.size() - dst_left;
    if (done == static_cast<std::size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(used);
    return;
  }
}

// Whether `bytes` decode without a failure to exactly `text`; `scratch`
// is room to decode them in.
bool decodes_to(iconv_t cd, std::string_view bytes, std::string_view text,
                std::string& scratch) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  scratch.clear();
  if (convert(cd, bytes, scratch).error != 0) return false;
  flush(cd, scratch);
  return scratch == text;
}

// Where the character that iconv failed on starts, among the `read` bytes
// it took before failing, which gave `text`. Mostly it stops right before
// that character, but glibc's CP949 steps over the bad pair A2 E8 first
// and then reports it (going on after it would lose the byte that follows,
// or read past the page when the pair ends it). The start is the end of the
// longest beginning of the bytes that decodes cleanly to `text`.
std::size_t failure_start(iconv_t cd, std::string_view read, std::string_view text,
                          std::string& scratch) {
  constexpr std::size_t LONGEST_CHARACTER = 4;
  if (read.empty()) return 0;
  for (std::size_t back = 0; back <= LONGEST_CHARACTER && back <= read.size(); ++back) {
    if (decodes_to(cd, read.substr(0, read.size() - back), text, scratch)) {
      return read.size() - back;
    }
  }
  return read.size();
}

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view bytes,
                                           const Charset& charset) {
  iconv_t cd = iconv_open("UTF-8", std::string(charset.name).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

  std::string out;
  out.reserve(bytes.size() * 2 + 16);
  std::string scratch;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t before = out.size();
    const Pass pass = convert(cd, bytes.substr(at), out);
    flush(cd, out);
    if (pass.error == 0) break;
    // A byte that starts no character (EILSEQ), or a character cut off by
    // the end of the page (EINVAL): one replacement character for its
    // first byte, then go on from the byte after that one, which may well
    // start a character ("<" after a stray lead byte). Any other error
    // ends the text the same way.
    std::size_t bad = at + pass.read;
    if (pass.error == EILSEQ || pass.error == EINVAL) {
      const std::string_view text = std::string_view(out).substr(before);
      bad = at + failure_start(cd, bytes.substr(at, pass.read), text, scratch);
    }
    out.append(REPLACEMENT);
    if (pass.error != EILSEQ && pass.error != EINVAL) break;
    at = bad + 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace page
