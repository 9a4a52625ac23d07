// File-name rules that are plain logic, compiled on every platform so that
// their tests run everywhere and not only where the rule applies.

#include "platform/file_names.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {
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

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string fitted_file_name(std::string_view stem, std::string_view extension) {
  std::size_t bytes = extension.size();
  // The stem's characters one by one, each taken whole or not at all.
  std::size_t kept = 0;
  while (kept < stem.size()) {
    std::size_t next = kept + 1;
    while (next < stem.size() && continuation_byte(stem[next])) ++next;
    if (bytes + (next - kept) > NAME_MAX_BYTES) break;
    bytes += next - kept;
    kept = next;
  }
  std::string name(stem.substr(0, kept));
  name += extension;
  return name;
}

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

std::string temp_file_name(std::string_view suffix) {
  constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits;
  try {
    std::random_device device;
    bits = (std::uint64_t{device()} << 32) ^ device();
  } catch (const std::exception&) {
    // Without a random source a clock and an address serve: exclusive
    // creation keeps even a guessed name safe.
    static int anchor;
    bits = static_cast<std::uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&anchor);
  }
  std::string name = ".~";
  for (int i = 0; i < 10; ++i) {
    name += LETTERS[bits % LETTERS.size()];
    bits /= LETTERS.size();
  }
  name += suffix;
  return name;
}

}  // namespace platform
