// libFuzzer target for the whole conversion.
//
// Invalid UTF-8 must be rejected with std::invalid_argument and nothing
// else; valid input must convert without any exception, the same way every
// time and through either entry point, into valid UTF-8 of bounded size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "utf8/utf8.h"
#include "quenlo/quenlo.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = utf8::invalid_offset(input) == utf8::NPOS;
  std::string first;
  try {
    first = quenlo::convert(input);
  } catch (const std::invalid_argument&) {
    require(!valid);
    return 0;
  }
  require(valid);
  require(quenlo::convert(input) == first);
  quenlo::Quenlo converter{std::string(input)};
  require(converter.markdown() == first);
  require(converter.html == input);
  // Matches begin and end at ASCII pieces, so the output never splits a
  // character.
  require(utf8::invalid_offset(first) == utf8::NPOS);
  // Every byte lies in at most one match per block row, and no rendering
  // adds more than it takes away: output grows at most linearly.
  require(first.size() <= 20 * size + 16);
  return 0;
}
