// Whole inputs on Linux and macOS: read into one buffer, which for a large
// input is a mapping of its own laid on 2 MiB boundaries.

#include "platform/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "platform/huge_pages.h"

namespace platform {

using errors::Failure;
namespace {

char* align_up(char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + HUGE_PAGE - 1) &
                                 ~(HUGE_PAGE - 1));
}

// The input's bytes. Each 4 KiB page a fresh process touches costs the
// kernel a fault, and under a virtual machine that shadows page tables
// several microseconds more: a 20 MB input in small pages takes longer to
// fault in than to convert. A large buffer is therefore a mapping of its
// own on 2 MiB boundaries that the kernel may back with 2 MiB pages (one
// fault each); a small one comes from malloc.
struct Buffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  void* mapping = nullptr;  // what to unmap, when mapped
  std::size_t mapping_size = 0;
};

void release(Buffer& b) {
  if (b.mapping != nullptr) {
    munmap(b.mapping, b.mapping_size);
  } else {
    std::free(b.data);
  }
  b = Buffer();
}

// Grows `b` to hold at least `capacity` bytes, keeping its first `size`.
bool grow(Buffer& b, std::size_t size, std::size_t capacity) {
  if (capacity < HUGE_PAGE && b.mapping == nullptr) {
    char* grown = static_cast<char*>(std::realloc(b.data, capacity));
    if (grown == nullptr) return false;
    b.data = grown;
    b.capacity = capacity;
    return true;
  }
  const std::size_t rounded = (capacity + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::size_t mapping_size = rounded + HUGE_PAGE;
  void* mapping =
      mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return false;
  char* const data = align_up(static_cast<char*>(mapping));
  advise_huge_pages(data, rounded);
  if (size > 0) std::memcpy(data, b.data, size);
  release(b);
  b = {data, rounded, mapping, mapping_size};
  return true;
}

}  // namespace

WholeInput read_whole_input(const std::filesystem::path& path, std::size_t limit) {
  const bool standard_input = path.empty();
  const int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw read_failure(Failure::READ_FAILED, path, errno);
  struct Close {
    int fd;
    bool own;
    ~Close() {
      if (own) close(fd);
    }
  } closer{fd, !standard_input};
  struct stat info {};
  if (fstat(fd, &info) != 0) throw read_failure(Failure::READ_FAILED, path, errno);
  if (S_ISDIR(info.st_mode)) throw read_failure(Failure::INPUT_IS_FOLDER, path);
  // A socket is a pipe in all but name (some launchers hand one over).
  const bool file_or_pipe =
      S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (!file_or_pipe && !(standard_input && S_ISCHR(info.st_mode))) {
    throw read_failure(Failure::INPUT_NOT_FILE_OR_PIPE, path);
  }
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > limit) {
    throw over_limit(path, limit);
  }
  // Filled in place: a regular file in one read of its size (and one byte
  // more, so that its end shows at once; a file that grows meanwhile is
  // still read to its end), anything else by doubling, up to one byte past
  // the limit.
  const std::size_t most = limit < SIZE_MAX ? limit + 1 : limit;
  std::size_t capacity = S_ISREG(info.st_mode) && info.st_size > 0
                             ? static_cast<std::size_t>(info.st_size) + 1
                             : std::min(std::size_t{1} << 16, most);
  Buffer b;
  std::size_t size = 0;
  for (;;) {
    if (size == b.capacity) {
      // The step that reaches the limit goes one byte past it at once.
      if (b.capacity > 0) capacity = 2 * b.capacity >= limit ? most : 2 * b.capacity;
      if (!grow(b, size, capacity)) {
        release(b);
        throw read_failure(Failure::INPUT_TOO_LARGE, path, ENOMEM);
      }
    }
    const ssize_t n = read(fd, b.data + size, b.capacity - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      release(b);
      throw read_failure(Failure::READ_FAILED, path, code);
    }
    size += static_cast<std::size_t>(n);
    if (size > limit) {
      release(b);
      throw over_limit(path, limit);
    }
  }
  const std::string_view bytes(b.data, size);
  return {bytes, std::shared_ptr<Buffer>(new Buffer(b), [](Buffer* kept) {
            release(*kept);
            delete kept;
          })};
}

}  // namespace platform
