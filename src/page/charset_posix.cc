// Charset conversion on POSIX systems, with iconv.

#include <cerrno>
#include <cstring>
#include <string>

#include <iconv.h>

#include "page/charset.h"

namespace page {

std::optional<std::string> charset_to_utf8(std::string_view bytes,
                                           const Charset& charset) {
  iconv_t cd = iconv_open("UTF-8", std::string(charset.name).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

  std::string out(bytes.size() * 2 + 16, '\0');
  std::size_t used = 0;
  auto make_room = [&out, &used](std::size_t n) {
    if (out.size() - used < n) out.resize(out.size() * 2 + n);
  };
  // iconv's prototype takes char** although it never writes the input.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t done = iconv(cd, &in, &in_left, &dst, &dst_left);
    int error = errno;
    used = out.size() - dst_left;
    if (done != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) {
      make_room(out.size());
      continue;
    }
    // A byte that starts no character (EILSEQ), or a character cut off by
    // the end of the page (EINVAL): one replacement character, then go on
    // after that byte. Any other error ends the text the same way.
    make_room(3);
    std::memcpy(out.data() + used, "\xEF\xBF\xBD", 3);
    used += 3;
    if (error != EILSEQ && error != EINVAL) break;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful charsets may still owe their final bytes.
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t done = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    int error = errno;
    used = out.size() - dst_left;
    if (done == static_cast<std::size_t>(-1) && error == E2BIG) {
      make_room(out.size());
      continue;
    }
    break;
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

}  // namespace page
