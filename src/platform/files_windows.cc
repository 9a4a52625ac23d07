// Writing files on Windows: a temporary file created with CREATE_NEW
// under a random name, then ReplaceFileW over the target (MoveFileExW
// where there is none yet). Every path goes to Windows in its extended
// form ("\\?\C:\..."), so that no path is refused for its length: a deep
// folder takes a name of 255 bytes, and a temporary or probe name beside
// it, as any other does.

#include "platform/files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/console_windows.h"
#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/file_names.h"
#include "platform/windows_text.h"

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
namespace {

// A file that an indexer or a virus scanner has just opened cannot be
// replaced for a moment; nor can one that another writer is replacing.
constexpr int REPLACE_TRIES = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

// ---- Removal of the temporary file on interrupt --------------------------------

// Read by the console control handler, which Windows runs on a thread of
// its own: a fixed buffer, never reallocated while armed.
wchar_t g_path[32768];
volatile LONG g_armed = 0;

BOOL WINAPI on_control(DWORD) {
  // The file is open with FILE_SHARE_DELETE: deleting it while the writer
  // holds it makes it go when the process ends.
  if (InterlockedCompareExchange(&g_armed, 0, 0)) DeleteFileW(g_path);
  return FALSE;  // go on to the default handler, which ends the process
}

void guard_temp_file(const std::wstring& path) {
  if (path.size() >= sizeof g_path / sizeof g_path[0]) return;
  std::copy(path.c_str(), path.c_str() + path.size() + 1, g_path);
  InterlockedExchange(&g_armed, 1);
  SetConsoleCtrlHandler(on_control, TRUE);
}

void release_temp_file() {
  if (!InterlockedExchange(&g_armed, 0)) return;
  SetConsoleCtrlHandler(on_control, FALSE);
}

// ---- Names and paths ---------------------------------------------------------------

constexpr int NAME_TRIES = 100;
// The absolute path with "\" separators and no closing "\" (a drive's
// root keeps its own: "C:\").
std::wstring absolute_text(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  std::wstring text = full.lexically_normal().make_preferred().native();
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

// The extended form, which Windows takes past MAX_PATH.
std::wstring extended(const std::filesystem::path& path) {
  std::wstring text = absolute_text(path);
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

std::wstring joined(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!WriteFile(file, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool read_only(const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `error` of a file made in `folder`, named as POSIX names it where
// Windows says less: a file standing where the path needs a folder is
// ERROR_PATH_NOT_FOUND to Windows, "not a directory" to POSIX.
DWORD path_error(DWORD error, const std::filesystem::path& folder) {
  if (error != ERROR_PATH_NOT_FOUND) return error;
  std::error_code ignored;
  std::filesystem::path part = std::filesystem::absolute(folder, ignored).lexically_normal();
  for (;; part = part.parent_path()) {
    const DWORD attributes = GetFileAttributesW(extended(part).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? error : ERROR_DIRECTORY;
    }
    if (!part.has_relative_path()) return error;
  }
}

bool transient(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The attributes a user sets on a file (Explorer's "hidden", indexing);
// read-only is refused before, and new content is always to be archived.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Puts `temp` in the place of `target`, once; 0 or the error. An existing
// target is replaced with ReplaceFileW, which keeps what the user set on
// it: its attributes, its security (owner and permissions), its creation
// time and streams. Its attributes are given to `temp` beforehand as
// well, for the systems whose ReplaceFileW does not carry them (wine).
DWORD put_in_place(const std::wstring& temp, const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (attributes & KEPT_ATTRIBUTES) {
      SetFileAttributesW(temp.c_str(), (attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE);
    }
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
      return 0;
    }
    const DWORD error = GetLastError();
    // The target is gone (another writer, or without a backup name this
    // failure removed it) and `temp` is whole under its own name: moving
    // it finishes the job.
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_FILE_NOT_FOUND) {
      return error;
    }
  }
  return MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

// put_in_place, waiting out a moment's lock; 0 or the error of the last
// try.
DWORD replace_target(const std::wstring& temp, const std::wstring& target) {
  DWORD error = 0;
  for (int attempt = 0; attempt < REPLACE_TRIES; ++attempt) {
    if (attempt > 0) Sleep(REPLACE_PAUSE_MS);
    error = put_in_place(temp, target);
    if (error == 0 || !transient(error)) break;
    // A target made read-only meanwhile stays refused.
    if (read_only(target)) break;
  }
  return error;
}

Error write_failed(const std::filesystem::path& target, DWORD error) {
  const int code = static_cast<int>(error);
  return failure_error(Failure::WRITE_FAILED, {path_to_utf8(target.filename()), cause_text(code)},
                       code);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::wstring target_path = extended(target);
  const std::string name = path_to_utf8(target.filename());
  if (read_only(target_path)) throw failure_error(Failure::TARGET_READ_ONLY, {name});
  // Windows refuses to replace a folder as a permission (ERROR_ACCESS_DENIED).
  if (is_folder(target_path)) throw write_failed(target, ERROR_DIRECTORY_NOT_SUPPORTED);
  const std::wstring folder = extended(folder_of(target));

  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < NAME_TRIES && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = joined(folder, to_wide(temp_file_name(".tmp")));
    // CREATE_NEW fails on any existing name, a planted link included.
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    throw write_failed(target, path_error(GetLastError(), folder_of(target)));
  }
  guard_temp_file(temp);
  const bool filled = write_all(file, bytes) && FlushFileBuffers(file);
  DWORD error = filled ? 0 : GetLastError();
  CloseHandle(file);
  if (filled) error = replace_target(temp, target_path);
  if (error != 0) DeleteFileW(temp.c_str());
  release_temp_file();
  if (error == 0) return;
  if (filled && error == ERROR_FILENAME_EXCED_RANGE) {
    throw failure_error(Failure::FILE_NAME_TOO_LONG, {name}, static_cast<int>(error));
  }
  if (filled && read_only(target_path)) throw failure_error(Failure::TARGET_READ_ONLY, {name});
  throw write_failed(target, error);
}

void write_output_file(const std::filesystem::path& target, std::string_view bytes) {
  // The name as given, not in the extended form, in which "NUL" is a file
  // of that name rather than the device. What the handle is, not what the
  // name looked like, decides.
  HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      const bool written = write_all(file, bytes);
      const DWORD error = written ? 0 : GetLastError();
      CloseHandle(file);
      if (!written) throw write_failed(target, error);
      return;
    }
    CloseHandle(file);
  }
  write_file_atomically(target, bytes);
}

void write_standard_output(std::string_view bytes) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(console)) {
    std::fflush(stdout);  // whatever the C library holds goes first
    if (!write_text(console, bytes)) {
      const int code = static_cast<int>(GetLastError());
      throw failure_error(Failure::WRITE_FAILED, {errors::STANDARD_OUTPUT, cause_text(code)}, code);
    }
    return;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // no CR added before each LF
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    // The C library keeps errno, which is no Windows code.
    throw failure_error(Failure::WRITE_FAILED, {errors::STANDARD_OUTPUT, cause_text(0)});
  }
}

void write_standard_error(std::string_view text) {
  std::fflush(stderr);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) write_text(error, text);
}

bool file_system_takes(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const auto failed = [&name](DWORD error) {
    const int code = static_cast<int>(error);
    return failure_error(Failure::WRITE_FAILED, {path_to_utf8(name), cause_text(code)}, code);
  };
  const std::wstring parent = extended(folder);
  std::wstring private_folder;
  bool made = false;
  for (int attempt = 0; attempt < NAME_TRIES && !made; ++attempt) {
    private_folder = joined(parent, to_wide(temp_file_name("")));
    made = CreateDirectoryW(private_folder.c_str(), nullptr);
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!made) throw failed(GetLastError());
  const std::wstring probe = joined(private_folder, name.native());
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  const DWORD error = file != INVALID_HANDLE_VALUE ? 0 : GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  RemoveDirectoryW(private_folder.c_str());
  if (error != 0 && error != ERROR_FILENAME_EXCED_RANGE) throw failed(error);
  return error == 0;
}

std::string_view line_break() { return "\r\n"; }

std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(to_wide(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

void check_file_name(std::string_view name) {
  if (windows_reserved_name(name)) throw failure_error(Failure::NAME_RESERVED, {name});
}

}  // namespace platform
