#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "adapters/adapters.h"
#include "quenlo.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace quenlo {

namespace {

constexpr const char* USAGE =
    "usage: quenlo [FILE|-] [-o OUT]\n"
    "Converts an HTML fragment to Markdown.\n"
    "  FILE      HTML input (UTF-8); standard input when absent or \"-\"\n"
    "  -o OUT    write the Markdown to OUT instead of standard output\n"
    "  -h, --help  show this help\n"
    "  --version   print \"quenlo <version>\" and exit\n";

std::filesystem::path utf8_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

int fail(const std::string& message, int status = 1) {
  std::cerr << "quenlo: " << message << '\n';
  return status;
}

#ifdef _WIN32
using Stat = struct _stat64;
int stat_of(int fd, Stat& st) { return _fstat64(fd, &st); }
long long read_some(int fd, char* to, std::size_t n) {
  return _read(fd, to, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
}
int close_input(int fd) { return _close(fd); }
int open_input(const std::string& name) {
  return _wopen(utf8_path(name).c_str(), _O_RDONLY | _O_BINARY);
}
bool is_directory(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool is_character_device(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFCHR; }
bool is_file_or_pipe(const Stat& st) {
  return (st.st_mode & _S_IFMT) == _S_IFREG || (st.st_mode & _S_IFMT) == _S_IFIFO;
}
#else
using Stat = struct stat;
int stat_of(int fd, Stat& st) { return fstat(fd, &st); }
long long read_some(int fd, char* to, std::size_t n) { return read(fd, to, n); }
int close_input(int fd) { return close(fd); }
int open_input(const std::string& name) { return open(name.c_str(), O_RDONLY | O_CLOEXEC); }
bool is_directory(const Stat& st) { return S_ISDIR(st.st_mode); }
bool is_character_device(const Stat& st) { return S_ISCHR(st.st_mode); }
// A socket is a pipe in all but name (some launchers hand one over).
bool is_file_or_pipe(const Stat& st) {
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}
#endif

// The conversion's working memory is touched once, fresh: in a new process
// each 4 KiB page of it costs the kernel a fault, which all told takes
// about as long as converting. Growing the heap at once by what a
// conversion of `input_size` bytes uses, and letting the kernel back it
// with huge pages, takes that cost away; elsewhere this does nothing.
void prepare_heap(std::size_t input_size) {
#ifdef __linux__
  const std::size_t bytes = 4 * input_size + (std::size_t{16} << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest: big strings from the heap too
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, INT_MAX)));
  mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX / 2)));
  void* first = std::malloc(1 << 20);  // grows the heap by the pad
  char* const begin = static_cast<char*>(first);
  char* const end = static_cast<char*>(sbrk(0));
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  char* const aligned = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(begin) + huge - 1) & ~(huge - 1));
  // Only when the block came from the heap just grown (another allocator,
  // a sanitizer's for one, keeps its blocks elsewhere).
  if (first != nullptr && aligned < end &&
      static_cast<std::size_t>(end - begin) <= bytes + (std::size_t{4} << 20)) {
    madvise(aligned, end - aligned, MADV_HUGEPAGE);
  }
  std::free(first);
#else
  (void)input_size;
#endif
}

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};

// The whole input in one buffer, filled in place: a regular file in one
// read of its size, a pipe by doubling the buffer (realloc moves large
// blocks by remapping, not copying). No zero-filling, no second copy.
struct Input {
  std::unique_ptr<char, FreeBuffer> data;
  std::size_t size = 0;
};

// Reads `fd` whole, refusing anything that is not a regular file or a pipe
// (a directory, a device) before reading a byte of it. Standard input may
// also be a terminal or /dev/null: someone typing HTML ends it with the
// end-of-file key, and a script may hand over nothing.
// `error` is one line naming `name`.
bool read_input(int fd, const std::string& name, bool standard_input, Input& input,
                std::string& error) {
  Stat st{};
  if (stat_of(fd, st) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (is_directory(st)) {
    error = name + " is a directory, not an HTML file";
    return false;
  }
  if (!is_file_or_pipe(st) && !(standard_input && is_character_device(st))) {
    error = name + " is not a regular file or a pipe";
    return false;
  }
  // One byte more than a regular file's size, so that its end shows at
  // once; a file that grows meanwhile is still read to its end.
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  prepare_heap(capacity);
  for (;;) {
    if (input.size == capacity || !input.data) {
      if (input.data) capacity *= 2;
      char* grown = static_cast<char*>(std::realloc(input.data.get(), capacity));
      if (grown == nullptr) {
        error = "cannot read " + name + ": input too large for memory";
        return false;
      }
      input.data.release();
      input.data.reset(grown);
    }
    const long long n = read_some(fd, input.data.get() + input.size, capacity - input.size);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
    input.size += static_cast<std::size_t>(n);
  }
}

// Writes all of `data` to standard output in as few calls as the system
// allows.
bool write_stdout(std::string_view data) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // no CR added before each LF
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() &&
         std::fflush(stdout) == 0;
#else
  std::fflush(stdout);
  while (!data.empty()) {
    const ssize_t n = write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
#endif
}

// Writes `data` to `target` in one step (see write_file_atomically): a
// failed write leaves neither a partial file nor a damaged old one, and a
// read-only target stays as it is.
bool write_file(const std::string& target, const std::string& data,
                std::string& error) {
  const adapters::WriteResult result = adapters::write_file_atomically(utf8_path(target), data);
  switch (result.failure) {
    case adapters::WriteFailure::NONE:
      return true;
    case adapters::WriteFailure::READ_ONLY:
      error = "cannot write " + target + ": the file is read-only";
      return false;
    default:
      error = "cannot write " + target + ": " + adapters::system_error_text(result.code);
      return false;
  }
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  std::string input_name;
  std::string output_name;
  bool have_input = false;
  bool have_output = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << USAGE;
      return 0;
    }
    if (a == "--version") {
      std::cout << "quenlo " QUENLO_VERSION "\n";
      return 0;
    }
    if (a == "-o") {
      if (i + 1 >= args.size()) return fail("option -o needs a file name", 2);
      if (have_output) return fail("option -o given twice", 2);
      output_name = args[++i];
      have_output = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a + " (try --help)", 2);
    } else {
      if (have_input) return fail("more than one input file (try --help)", 2);
      input_name = a;
      have_input = true;
    }
  }

  const bool from_stdin = !have_input || input_name == "-";
  const std::string shown = from_stdin ? std::string("standard input") : input_name;
  Input html;
  std::string read_error;
  if (from_stdin) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (!read_input(0, shown, true, html, read_error)) return fail(read_error);
  } else {
    const int fd = open_input(input_name);
    if (fd < 0) return fail("cannot read " + input_name + ": " + std::strerror(errno));
    const bool ok = read_input(fd, shown, false, html, read_error);
    close_input(fd);
    if (!ok) return fail(read_error);
  }

  std::string markdown;
  try {
    markdown = convert(std::string_view(html.data.get(), html.size));
    html = Input();  // its memory goes back before the output is written
  } catch (const std::invalid_argument& e) {
    return fail((have_input && input_name != "-" ? input_name : std::string("stdin")) +
                ": " + e.what());
  }

  if (have_output) {
    std::string error;
    if (!write_file(output_name, markdown, error)) return fail(error);
    return 0;
  }
  if (!write_stdout(markdown)) return fail("cannot write standard output");
  return 0;
}

int run_cli(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_cli(args);
}

}  // namespace quenlo
