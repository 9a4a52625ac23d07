// The pieces every failure text shares.

#include "messages.h"

#include <string>

#include "adapters.h"

namespace adapters {

// Control characters become blanks, and valid_utf8 runs last so that ill-formed input bytes are
// replaced too.
std::string one_line(std::string_view text) {
  constexpr std::size_t LIMIT = 200;
  std::string line;
  for (char c : text) {
    line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  }
  if (line.size() > LIMIT) {
    // LIMIT counts bytes. If a three-byte character starts at 199, the cut moves back from 200 to
    // 199 and drops it whole.
    std::size_t cut = LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += "…";
  }
  return valid_utf8(line);
}

std::string amount(std::size_t bytes) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  // Only exact multiples are shortened, so no figure is rounded.
  if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
  return std::to_string(bytes) + " 字节";
}

std::string duration(long ms) {
  // 1500 stays in milliseconds.
  if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
  return std::to_string(ms) + " 毫秒";
}

}  // namespace adapters
