// libFuzzer target: the converter against the step-by-step reference
// converter of the tests (PCRE2 underneath). Any difference in the Markdown
// of valid UTF-8 input is a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "utf8/utf8.h"
#include "quenlo/quenlo.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (utf8::invalid_offset(input) != utf8::NPOS) return 0;
  std::string want;
  try {
    want = quenlo_ref::ref_convert(input);
  } catch (const std::runtime_error&) {
    return 0;  // PCRE2 ran into its match limit: no verdict
  }
  const std::string got = quenlo::convert(input);
  if (got != want) {
    std::fprintf(stderr, "converter and reference differ\n  expected %zu bytes\n  got      %zu bytes\n",
                 want.size(), got.size());
    std::abort();
  }
  return 0;
}
