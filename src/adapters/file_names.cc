// File-name rules that are plain logic, compiled on every platform so that
// their tests run everywhere and not only where the rule applies.

#include <array>
#include <cstddef>
#include <string_view>

#include "adapters.h"

namespace adapters {
namespace {

constexpr std::array<std::string_view, 4> RESERVED_DEVICES = {"CON", "PRN", "AUX",
                                                              "NUL"};
constexpr std::array<std::string_view, 2> NUMBERED_DEVICES = {"COM", "LPT"};
// Windows also takes the superscript digits as port numbers.
constexpr std::array<std::string_view, 12> PORT_NUMBERS = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00b9", "\u00b2", "\u00b3"};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

bool windows_reserved_name(std::string_view name) {
  // The device is named by what stands before the first dot, and Windows
  // drops blanks at its end: "nul .md" is the device too.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : RESERVED_DEVICES) {
    if (same_letters(base, device)) return true;
  }
  if (base.size() < 4) return false;
  for (std::string_view device : NUMBERED_DEVICES) {
    if (!same_letters(base.substr(0, 3), device)) continue;
    for (std::string_view number : PORT_NUMBERS) {
      if (base.substr(3) == number) return true;
    }
  }
  return false;
}

}  // namespace adapters
