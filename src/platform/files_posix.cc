// Writing files on Linux and macOS: a temporary file created with
// O_EXCL | O_NOFOLLOW under a random name, then rename(2) over the target.

#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/file_names.h"

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
namespace {

// ---- Removal of the temporary file on interrupt --------------------------------

constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: a fixed buffer, never reallocated while armed.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;
struct sigaction g_previous[SIGNALS.size()];

void on_interrupt(int sig) {
  if (g_armed) unlink(g_path);
  // Let the signal do what it would have done without us (normally: end
  // the process with the signal's status).
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (SIGNALS[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  raise(sig);
}

// Arms removal of `path` on interrupt until release_temp_file(). One path
// at a time; the handler only calls async-signal-safe functions.
void guard_temp_file(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // A path too long for the buffer is not guarded; its name still says
  // what it is.
  if (text.size() >= sizeof g_path) return;
  std::memcpy(g_path, text.c_str(), text.size() + 1);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : SIGNALS) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    sigaction(SIGNALS[i], &action, &g_previous[i]);
  }
  g_armed = 1;
}

void release_temp_file() {
  if (!g_armed) return;
  g_armed = 0;
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    sigaction(SIGNALS[i], &g_previous[i], nullptr);
  }
}

// ---- Temporary names ---------------------------------------------------------------

// Another name is drawn when one is taken; this many taken in a row means
// something else is wrong.
constexpr int NAME_TRIES = 100;
std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// A new file in `folder` under a random name, never one that existed (a
// planted symbolic link included). Returns the descriptor or -1 (errno).
int create_temp(const std::filesystem::path& folder, mode_t mode, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    temp = folder / temp_file_name(".tmp");
    const int fd =
        open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ---- What the user set on the file replaced ------------------------------------

// As many links as the kernel follows in one path.
constexpr int MAX_LINKS = 40;

// The file a write of `target` replaces: where the user's own symbolic
// links finally lead, so that a link stays a link, as an editor saving
// through it leaves it. A link someone else owns is not followed: it is
// replaced itself, so that a link planted in a shared folder cannot
// point a write at the user's files. Relative links count from their own
// folder. Empty (errno) when the links do not end.
std::filesystem::path replaced_file(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  for (int links = 0; links <= MAX_LINKS; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || info.st_uid != geteuid()) {
      return path;
    }
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) {
      errno = error.value();
      return {};
    }
    path = next.is_absolute() ? next : folder_of(path) / next;
  }
  errno = ELOOP;
  return {};
}

// Gives the new file `fd` what the user set on the file it replaces: its
// permission bits, and its owner and group where this process may set
// them (root may; a user may name a group of their own). Set-user-ID and
// set-group-ID are not carried over to new content. False (errno) when
// the permission bits cannot be set: the file is then not put in place,
// rather than shown to more users than before.
bool keep_what_the_user_set(int fd, const struct stat& replaced) {
  if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  return fchmod(fd, replaced.st_mode & 01777) == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether `target` is an existing file this user may not write. Checked
// before the rename, which would otherwise replace it without asking: the
// mode bits protect a file's content, not its name.
bool read_only(const std::filesystem::path& target) {
  struct stat info {};
  if (stat(target.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return access(target.c_str(), W_OK) != 0 && errno == EACCES;
}

Error write_failed(const std::filesystem::path& target, int code) {
  return failure_error(Failure::WRITE_FAILED, {path_to_utf8(target.filename()), cause_text(code)},
                       code);
}

// Whether `file` exists and is a FIFO, a device or a socket: anything
// but a regular file, a folder, or a link (one not followed).
bool special(const std::filesystem::path& file) {
  struct stat info {};
  return lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) &&
         !S_ISLNK(info.st_mode);
}

// `file` opened for writing if it is a FIFO or a device, told by the
// descriptor opened, so that a file swapped in meanwhile is not taken
// for one; -1 for anything else. Opened without waiting first, since a
// FIFO without a reader holds a plain open; a FIFO then waits for its
// reader as a shell's redirection does. Throws where a shell's would
// fail (a socket).
int open_special(const std::filesystem::path& target, const std::filesystem::path& file) {
  constexpr int FLAGS = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(file.c_str(), FLAGS | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0) return -1;
    if (S_ISSOCK(info.st_mode)) throw write_failed(target, ENXIO);
    if (S_ISFIFO(info.st_mode)) {
      do {
        fd = open(file.c_str(), FLAGS);
      } while (fd < 0 && errno == EINTR);
    }
  }
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    const int code = errno;
    close(fd);
    throw write_failed(target, code);
  }
  return fd;
}

// Writes `bytes` into the new file `fd` and closes it; errno when false.
bool fill_and_close(int fd, std::string_view bytes) {
  // No fsync: the rename is what makes the file appear whole or not at
  // all, and Linux file systems write the data of a file renamed over
  // another before the rename (ext4's auto_da_alloc, XFS, Btrfs). Syncing
  // as well would cost each capture several milliseconds of disk wait,
  // more than the whole conversion, for durability across a power cut.
  const bool written = write_all(fd, bytes);
  const int write_error = errno;
  if (close(fd) != 0 && written) return false;
  errno = write_error;
  return written;
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path replaced = replaced_file(target);
  if (replaced.empty()) throw write_failed(target, errno);
  if (special(replaced)) {
    throw failure_error(Failure::TARGET_NOT_REGULAR, {path_to_utf8(target.filename())});
  }
  if (read_only(replaced)) {
    throw failure_error(Failure::TARGET_READ_ONLY, {path_to_utf8(target.filename())});
  }
  struct stat old_file {};
  const bool replacing = lstat(replaced.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
  std::filesystem::path temp;
  // No interrupt between creating the file and arming its removal.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int sig : SIGNALS) sigaddset(&blocked, sig);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // Private until it has the old file's permission bits.
  int fd = create_temp(folder_of(replaced), replacing ? 0600 : 0666, temp);
  int create_error = errno;
  if (fd >= 0) guard_temp_file(temp);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd >= 0 && replacing && !keep_what_the_user_set(fd, old_file)) {
    create_error = errno;
    close(fd);
    unlink(temp.c_str());
    release_temp_file();
    fd = -1;
  }
  if (fd < 0) throw write_failed(target, create_error);
  const bool filled = fill_and_close(fd, bytes);
  const int code = !filled || rename(temp.c_str(), replaced.c_str()) != 0 ? errno : 0;
  if (code != 0) unlink(temp.c_str());
  release_temp_file();
  // Only the rename puts the target's own name to the file system.
  if (filled && code == ENAMETOOLONG) {
    throw failure_error(Failure::FILE_NAME_TOO_LONG, {path_to_utf8(target.filename())}, code);
  }
  if (code != 0) throw write_failed(target, code);
}

void write_output_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path file = replaced_file(target);
  const int fd = file.empty() ? -1 : open_special(target, file);
  if (fd < 0) {
    write_file_atomically(target, bytes);
    return;
  }
  const bool written = write_all(fd, bytes);
  const int code = errno;
  if (close(fd) != 0 && written && errno != EINTR) throw write_failed(target, errno);
  if (!written) throw write_failed(target, code);
}

void write_standard_output(std::string_view bytes) {
  std::fflush(stdout);  // whatever the C library holds goes first
  if (!write_all(STDOUT_FILENO, bytes)) {
    const int code = errno;
    throw failure_error(Failure::WRITE_FAILED, {errors::STANDARD_OUTPUT, cause_text(code)}, code);
  }
}

void write_standard_error(std::string_view text) {
  std::fflush(stderr);
  write_all(STDERR_FILENO, text);
}

bool file_system_takes(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const auto failed = [&name](int code) {
    return failure_error(Failure::WRITE_FAILED, {path_to_utf8(name), cause_text(code)}, code);
  };
  std::string private_folder = (folder / ".~XXXXXX").string();
  if (mkdtemp(private_folder.data()) == nullptr) throw failed(errno);
  const std::filesystem::path probe = std::filesystem::path(private_folder) / name;
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int code = fd >= 0 ? 0 : errno;
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
  }
  rmdir(private_folder.c_str());
  if (code != 0 && code != ENAMETOOLONG) throw failed(code);
  return code == 0;
}

std::string_view line_break() { return "\n"; }

std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

void check_file_name(std::string_view name) {
  if (name == "." || name == "..") throw failure_error(Failure::NAME_DOTS);
  if (name.find('/') != std::string_view::npos) throw failure_error(Failure::NAME_SLASH);
  if (name.find('\0') != std::string_view::npos) throw failure_error(Failure::NAME_NUL);
}

}  // namespace platform
