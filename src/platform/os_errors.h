// The system's error codes (errno on POSIX, GetLastError() on Windows) as
// the cause in a failure text. os_errors_posix.cc, os_errors_windows.cc.
//
//   errors::failure_text(errors::Failure::WRITE_FAILED, {"a.md", platform::cause_text(ENOSPC)})

#ifndef PLATFORM_OS_ERRORS_H_
#define PLATFORM_OS_ERRORS_H_

#include <string>

#include "errors/failure.h"

namespace platform {

// A system error code (errno on POSIX, GetLastError() on Windows) as the
// cause in a Chinese failure text: the text of the kind it names where a
// user can act on it, else the system's own text; UNKNOWN_ERROR for 0.
//
//   cause_text(ENOSPC) == errors::failure_text(errors::Failure::DISK_FULL)           (POSIX)
//   cause_text(ERROR_DISK_FULL) == errors::failure_text(errors::Failure::DISK_FULL)  (Windows)
std::string cause_text(int code);

// The kind a system error code names where a user can act on it, the
// same kind on every platform; NONE for the others (and for 0).
//
//   cause_of(EISDIR) == errors::Failure::FOLDER_IN_THE_WAY                     (POSIX)
//   cause_of(ERROR_DIRECTORY_NOT_SUPPORTED) == errors::Failure::FOLDER_IN_THE_WAY
//                                                                    (Windows)
errors::Failure cause_of(int code);

// The system's own English text for such a code, one line, for the
// converter's command line.
//
//   system_error_text(ENOSPC) == "No space left on device"           (POSIX)
std::string system_error_text(int code);

}  // namespace platform

#endif  // PLATFORM_OS_ERRORS_H_
