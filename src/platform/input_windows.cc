// Whole inputs on Windows: read into one buffer through the C library's
// descriptors, in binary mode.

#include "platform/input.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "errors/failure.h"

namespace platform {

using errors::Failure;
namespace {

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};

bool is_file_or_pipe(const struct _stat64& info) {
  return (info.st_mode & _S_IFMT) == _S_IFREG || (info.st_mode & _S_IFMT) == _S_IFIFO;
}

// Reads `fd` to its end into one buffer, filled in place: a regular file
// in one read of its size, a pipe by doubling.
WholeInput read_to_end(int fd, const struct _stat64& info, const std::filesystem::path& path,
                       std::size_t limit) {
  // One byte more than a regular file's size, so that its end shows at
  // once; a file that grows meanwhile is still read to its end. Never more
  // than one byte past the limit.
  const std::size_t most = limit < SIZE_MAX ? limit + 1 : limit;
  std::size_t capacity = (info.st_mode & _S_IFMT) == _S_IFREG && info.st_size > 0
                             ? static_cast<std::size_t>(info.st_size) + 1
                             : std::min(std::size_t{1} << 16, most);
  std::unique_ptr<char, FreeBuffer> data;
  std::size_t size = 0;
  for (;;) {
    if (size == capacity || !data) {
      // The step that reaches the limit goes one byte past it at once.
      if (data) capacity = 2 * capacity >= limit ? most : 2 * capacity;
      char* grown = static_cast<char*>(std::realloc(data.get(), capacity));
      if (grown == nullptr) throw read_failure(Failure::INPUT_TOO_LARGE, path, ENOMEM);
      static_cast<void>(data.release());
      data.reset(grown);
    }
    const int n = _read(fd, data.get() + size,
                        static_cast<unsigned>(std::min<std::size_t>(capacity - size, INT_MAX)));
    if (n == 0) break;
    if (n < 0) throw read_failure(Failure::READ_FAILED, path, errno);
    size += static_cast<std::size_t>(n);
    if (size > limit) throw over_limit(path, limit);
  }
  const std::string_view bytes(data.get(), size);
  return {bytes, std::shared_ptr<char>(data.release(), FreeBuffer())};
}

}  // namespace

WholeInput read_whole_input(const std::filesystem::path& path, std::size_t limit) {
  const bool standard_input = path.empty();
  if (standard_input) _setmode(_fileno(stdin), _O_BINARY);
  const int fd = standard_input ? _fileno(stdin) : _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    const int code = errno;
    // Windows will not open a folder as a file at all.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
      throw read_failure(Failure::INPUT_IS_FOLDER, path);
    }
    throw read_failure(Failure::READ_FAILED, path, code);
  }
  // Closed however the reading ends.
  struct Close {
    int fd;
    bool own;
    ~Close() {
      if (own) _close(fd);
    }
  } closer{fd, !standard_input};
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) throw read_failure(Failure::READ_FAILED, path, errno);
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) throw read_failure(Failure::INPUT_IS_FOLDER, path);
  // The console and NUL are character devices.
  if (!is_file_or_pipe(info) && !(standard_input && (info.st_mode & _S_IFMT) == _S_IFCHR)) {
    throw read_failure(Failure::INPUT_NOT_FILE_OR_PIPE, path);
  }
  if ((info.st_mode & _S_IFMT) == _S_IFREG && static_cast<std::uint64_t>(info.st_size) > limit) {
    throw over_limit(path, limit);
  }
  return read_to_end(fd, info, path, limit);
}

}  // namespace platform
