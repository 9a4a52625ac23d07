// What both platforms' whole-input readers share.

#include "platform/input.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "utf8/utf8.h"

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
using errors::amount;

Error read_failure(Failure kind, const std::filesystem::path& path, int code) {
  std::string name = path.empty() ? std::string(errors::STANDARD_INPUT) : path_to_utf8(path);
  if (kind != Failure::READ_FAILED) return failure_error(kind, {name}, code);
  // Both platforms read through the C library, whose errno this is.
  return failure_error(kind, {name, utf8::valid(std::strerror(code))}, code);
}

Error over_limit(const std::filesystem::path& path, std::size_t limit) {
  Error e = read_failure(Failure::INPUT_OVER_LIMIT, path);
  e.details.push_back(amount(limit));
  return e;
}

}  // namespace platform
