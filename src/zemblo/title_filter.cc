/*
 * Copies the accepted code points' bytes unchanged, so a title with none yields an empty string.
 */
#include "zemblo/title_filter.h"

#include "utf8/utf8.h"

namespace zemblo {
namespace {

bool kept_in_title(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= U'0' && c <= U'9') || c == U'^' || (c >= 0x4E00 && c <= 0x9FA5);
}

}  // namespace

std::string filter_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    const utf8::CodePoint c = utf8::decode(title, i);
    if (c.length == 0) {
      // Length 0 marks a malformed byte; without this one-byte step the loop would never end.
      ++i;
      continue;
    }
    if (kept_in_title(c.value)) out.append(title, i, c.length);
    i += c.length;
  }
  return out;
}

}  // namespace zemblo
