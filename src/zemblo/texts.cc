/*
 * Fills the "{}" blanks of a message, left to right.
 */
#include "zemblo/texts.h"

namespace zemblo {

std::string filled(std::string_view text, std::initializer_list<std::string_view> words) {
  constexpr std::string_view BLANK = "{}";
  std::string out;
  auto word = words.begin();
  std::size_t copied = 0;
  // Searches only the template, so "{}" inside a word stays; spare blanks stay too.
  for (std::size_t i = text.find(BLANK); i != std::string_view::npos && word != words.end();
       i = text.find(BLANK, copied)) {
    out.append(text, copied, i - copied);
    out += *word++;
    copied = i + BLANK.size();
  }
  out.append(text, copied);
  return out;
}

}  // namespace zemblo
