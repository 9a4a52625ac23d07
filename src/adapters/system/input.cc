// What both platforms' whole-input readers share.

#include "adapters/system/input.h"

#include <cstring>
#include <string>

#include "adapters/system/files.h"
#include "utf8/utf8.h"

namespace adapters {

Error read_failure(Failure kind, const std::filesystem::path& path, int code) {
  std::string name = path.empty() ? std::string("标准输入") : path_to_utf8(path);
  if (kind != Failure::READ_FAILED) return failure_error(kind, {name}, code);
  // Both platforms read through the C library, whose errno this is.
  return failure_error(kind, {name, utf8::valid(std::strerror(code))}, code);
}

Error over_limit(const std::filesystem::path& path, std::size_t limit) {
  Error e = read_failure(Failure::INPUT_OVER_LIMIT, path);
  e.details.push_back(amount(limit));
  return e;
}

}  // namespace adapters
