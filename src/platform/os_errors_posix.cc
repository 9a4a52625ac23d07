// errno as the cause of a failure, on Linux and macOS.

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_errors.h"
#include "utf8/utf8.h"

namespace platform {

using errors::Failure;
using errors::failure_text;
namespace {

// The causes errno names that a user can act on; the others keep the C
// library's text.
struct ErrnoCause {
  int code;
  Failure cause;
};
const ErrnoCause ERRNO_CAUSES[] = {
    {EACCES, Failure::NO_PERMISSION},
    {EPERM, Failure::NO_PERMISSION},
    {ENOSPC, Failure::DISK_FULL},
#ifdef EDQUOT
    {EDQUOT, Failure::QUOTA_EXCEEDED},
#endif
    {EROFS, Failure::READ_ONLY_FILE_SYSTEM},
    {EISDIR, Failure::FOLDER_IN_THE_WAY},
    {ENAMETOOLONG, Failure::NAME_TOO_LONG},
    {ENOENT, Failure::NOT_FOUND},
    {ENOTDIR, Failure::NOT_A_FOLDER},
    {EFBIG, Failure::FILE_TOO_BIG},
    {EBUSY, Failure::BUSY},
    {EIO, Failure::IO_ERROR},
};

}  // namespace

Failure cause_of(int code) {
  for (const ErrnoCause& e : ERRNO_CAUSES) {
    if (e.code == code) return e.cause;
  }
  return Failure::NONE;
}

std::string cause_text(int code) {
  if (code == 0) return failure_text(Failure::UNKNOWN_ERROR);
  const Failure cause = cause_of(code);
  if (cause != Failure::NONE) return failure_text(cause);
  return utf8::valid(system_error_text(code));
}

// The tool sets no locale, so the C library speaks English.
std::string system_error_text(int code) { return std::strerror(code); }

}  // namespace platform
