// GetLastError() as the cause of a failure, on Windows.

#include <windows.h>

#include <string>

#include "platform/os_errors.h"
#include "platform/windows_text.h"

namespace platform {

using errors::Failure;
using errors::failure_text;
namespace {

// The causes Windows names that a user can act on; the others keep the
// system's own text.
struct ErrorCause {
  DWORD code;
  Failure cause;
};
const ErrorCause ERROR_CAUSES[] = {
    {ERROR_ACCESS_DENIED, Failure::NO_PERMISSION},
    {ERROR_DISK_FULL, Failure::DISK_FULL},
    {ERROR_HANDLE_DISK_FULL, Failure::DISK_FULL},
    {1295, Failure::QUOTA_EXCEEDED},  // ERROR_DISK_QUOTA_EXCEEDED, unnamed in mingw-w64
    {ERROR_WRITE_PROTECT, Failure::READ_ONLY_FILE_SYSTEM},
    {ERROR_FILENAME_EXCED_RANGE, Failure::NAME_TOO_LONG},
    {ERROR_FILE_NOT_FOUND, Failure::NOT_FOUND},
    {ERROR_PATH_NOT_FOUND, Failure::NOT_FOUND},
    {ERROR_DIRECTORY, Failure::NOT_A_FOLDER},
    // What a write reports for a folder in the target's place (Windows
    // itself says ERROR_ACCESS_DENIED, which reads as a permission).
    {ERROR_DIRECTORY_NOT_SUPPORTED, Failure::FOLDER_IN_THE_WAY},
    {ERROR_FILE_TOO_LARGE, Failure::FILE_TOO_BIG},
    {ERROR_SHARING_VIOLATION, Failure::BUSY},
    {ERROR_LOCK_VIOLATION, Failure::BUSY},
    {ERROR_IO_DEVICE, Failure::IO_ERROR},
};

}  // namespace

Failure cause_of(int code) {
  for (const ErrorCause& e : ERROR_CAUSES) {
    if (e.code == static_cast<DWORD>(code)) return e.cause;
  }
  return Failure::NONE;
}

std::string cause_text(int code) {
  if (code == 0) return failure_text(Failure::UNKNOWN_ERROR);
  const DWORD error = static_cast<DWORD>(code);
  const Failure cause = cause_of(code);
  if (cause != Failure::NONE) return failure_text(cause);
  // In the user's language: a Chinese Windows says it in Chinese.
  std::string text = system_message(error);
  return text.empty() ? failure_text(Failure::ERROR_CODE, {std::to_string(error)}) : text;
}

std::string system_error_text(int code) {
  const DWORD error = static_cast<DWORD>(code);
  const std::string text =
      system_message(error, nullptr, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // Without the English messages installed, the number says it.
  if (text.empty()) return "Windows error " + std::to_string(error);
  return text;
}

}  // namespace platform
