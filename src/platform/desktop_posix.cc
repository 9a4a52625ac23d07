// Clipboard, console and file browser on Linux and macOS.

#include "platform/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "errors/failure.h"
#include "platform/os_errors.h"
#include "utf8/utf8.h"

extern char** environ;

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
using errors::amount;
using errors::duration;
namespace {

#if defined(__APPLE__)
constexpr bool MACOS = true;
#else
constexpr bool MACOS = false;
#endif

// A clipboard program that hangs (an X selection owner that never
// answers) must not hang the tool.
constexpr int CLIPBOARD_TIMEOUT_MS = 2000;
constexpr std::size_t CLIPBOARD_MAX_BYTES = std::size_t{16} << 20;
using Clock = std::chrono::steady_clock;

struct ClipboardProgram {
  const char* name;
  std::vector<const char*> args;
  bool wayland;  // only where a Wayland display is set
};

// Tried in this order; the first one installed is used.
const ClipboardProgram LINUX_CLIPBOARD[] = {
    {"wl-paste", {"--no-newline"}, true},
    {"xclip", {"-selection", "clipboard", "-o"}, false},
    {"xsel", {"--clipboard", "--output"}, false},
};
const ClipboardProgram MACOS_CLIPBOARD = {"pbpaste", {}, false};

const char* FILE_BROWSER = MACOS ? "open" : "xdg-open";

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether `name` is an executable in PATH, as posix_spawnp would find it.
bool in_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir.assign(1, '.');
    std::string file = dir + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

const ClipboardProgram* clipboard_program() {
  if constexpr (MACOS) {
    return in_path(MACOS_CLIPBOARD.name) ? &MACOS_CLIPBOARD : nullptr;
  }
  bool wayland = env_set("WAYLAND_DISPLAY");
  for (const ClipboardProgram& program : LINUX_CLIPBOARD) {
    if (program.wayland && !wayland) continue;
    if (in_path(program.name)) return &program;
  }
  return nullptr;
}

// The environment for the clipboard program: pbpaste writes in the
// locale's encoding, so it is told to use UTF-8.
std::vector<std::string> clipboard_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (MACOS && (entry.rfind("LC_ALL=", 0) == 0 ||
                  entry.rfind("LC_CTYPE=", 0) == 0)) {
      continue;
    }
    env.emplace_back(entry);
  }
  if (MACOS) env.emplace_back("LC_ALL=en_US.UTF-8");
  return env;
}

// Spawn attributes shared by every program started here: its own process
// group (a Ctrl-C meant for the tool does not reach it, and a hung one can
// be killed with its children), default signal handling, nothing blocked.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

void init_spawn(SpawnSetup& setup) {
  posix_spawn_file_actions_init(&setup.actions);
  posix_spawnattr_init(&setup.attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                               POSIX_SPAWN_SETSIGDEF);
}

void free_spawn(SpawnSetup& setup) {
  posix_spawn_file_actions_destroy(&setup.actions);
  posix_spawnattr_destroy(&setup.attributes);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// A clipboard program running with its output on a pipe.
struct Reader {
  std::string program;
  pid_t pid = 0;
  int out = -1;
};

Error clipboard_system_failure(int code) {
  return failure_error(Failure::CLIPBOARD_SYSTEM, {cause_text(code)}, code);
}

Error timed_out(const Reader& reader) {
  return failure_error(Failure::CLIPBOARD_TIMED_OUT,
                       {reader.program, duration(CLIPBOARD_TIMEOUT_MS)});
}

// Starts `argv` with its output on a pipe, its input and errors on
// /dev/null.
Reader start_reader(std::vector<const char*> argv, std::vector<std::string> env) {
  Reader reader{argv[0]};
  int fds[2];
  if (pipe(fds) != 0) throw clipboard_system_failure(errno);
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);

  SpawnSetup setup;
  init_spawn(setup);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&reader.pid, argv[0], &setup.actions, &setup.attributes,
                                   const_cast<char* const*>(argv.data()), envp.data());
  free_spawn(setup);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw failure_error(Failure::CLIPBOARD_NOT_STARTED, {reader.program, cause_text(spawned)},
                        spawned);
  }
  reader.out = fds[0];
  return reader;
}

// Reads the reader's output into `output` until its end, the deadline or
// the size limit, and closes the pipe. Returns the failure that stands
// unless the program then ends in time: none (Failure::NONE) when the
// output came to its end.
Error read_output(Reader& reader, Clock::time_point deadline, std::string& output) {
  Error pending = timed_out(reader);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p = {reader.out, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;
    if (ready < 0) {
      pending = clipboard_system_failure(errno);
      break;
    }
    char buffer[65536];
    const ssize_t n = read(reader.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) pending = clipboard_system_failure(errno);
    if (n == 0) pending = Error();
    if (n <= 0) break;
    if (output.size() + static_cast<std::size_t>(n) > CLIPBOARD_MAX_BYTES) {
      pending = failure_error(Failure::CLIPBOARD_TOO_LARGE, {amount(CLIPBOARD_MAX_BYTES)});
      break;
    }
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(reader.out);
  reader.out = -1;
  return pending;
}

// The reader's wait status once it has ended. A program whose output was
// not complete, or that lingers past the deadline after closing it, is
// killed with its children and `pending` thrown.
int reap(const Reader& reader, Clock::time_point deadline, const Error& pending) {
  const bool complete = pending.kind == Failure::NONE;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(reader.pid, &status, WNOHANG);
    if (done == reader.pid) break;
    if (done == -1 && errno != EINTR) throw clipboard_system_failure(errno);
    if (!complete || Clock::now() >= deadline) {
      kill(-reader.pid, SIGKILL);
      wait_for(reader.pid);
      throw complete ? timed_out(reader) : pending;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Its output cut short, the program may have died of the closed pipe.
  if (!complete) throw pending;
  return status;
}

// The clipboard's text from what its program gave.
std::string clipboard_of(const std::string& program, int status, const std::string& output) {
  if (WIFSIGNALED(status)) {
    throw failure_error(Failure::CLIPBOARD_PROGRAM_KILLED,
                        {program, std::to_string(WTERMSIG(status))});
  }
  // Status 1 without output is how xclip ("target STRING not available")
  // and wl-paste ("Nothing is copied") say that the clipboard holds no
  // text: an everyday state, not a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && output.empty()) return {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw failure_error(Failure::CLIPBOARD_PROGRAM_FAILED,
                        {program, std::to_string(WEXITSTATUS(status))});
  }
  return utf8::valid(output);
}

// Runs `argv` with its output captured as the clipboard's text; throws
// when it cannot be started, fails, or overruns the time limit or the
// size limit.
std::string run_for_output(std::vector<const char*> argv, std::vector<std::string> env) {
  Reader reader = start_reader(std::move(argv), std::move(env));
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(CLIPBOARD_TIMEOUT_MS);
  std::string output;
  const Error pending = read_output(reader, deadline, output);
  const int status = reap(reader, deadline, pending);
  return clipboard_of(reader.program, status, output);
}

// The clipboard programs looked for: "xclip、xsel".
std::string programs_looked_for() {
  if constexpr (MACOS) return MACOS_CLIPBOARD.name;
  const bool wayland = env_set("WAYLAND_DISPLAY");
  std::string names;
  for (const ClipboardProgram& program : LINUX_CLIPBOARD) {
    if (program.wayland && !wayland) continue;
    if (!names.empty()) names += errors::LIST_SEPARATOR;
    names += program.name;
  }
  return names;
}

}  // namespace

// ---- Clipboard ---------------------------------------------------------------

std::string clipboard_text() {
  const ClipboardProgram* program = clipboard_program();
  if (!program) throw failure_error(Failure::CLIPBOARD_NOT_FOUND, {programs_looked_for()});
  std::vector<const char*> argv = {program->name};
  argv.insert(argv.end(), program->args.begin(), program->args.end());
  return run_for_output(std::move(argv), clipboard_environment());
}

void check_clipboard() {
  if (!clipboard_program()) {
    // Linux users are told what to install; macOS comes with pbpaste.
    if constexpr (MACOS) throw failure_error(Failure::CLIPBOARD_NOT_FOUND, {MACOS_CLIPBOARD.name});
    throw failure_error(Failure::CLIPBOARD_NO_PROGRAM);
  }
  if (!MACOS && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    throw failure_error(Failure::CLIPBOARD_NO_DESKTOP);
  }
}

// ---- Console -------------------------------------------------------------------

void console_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void console_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool console_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool console_prompt(std::string_view prompt, std::string& line) {
  std::fwrite(prompt.data(), 1, prompt.size(), stdout);
  std::fflush(stdout);
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t n = getline(&buffer, &capacity, stdin);
  if (n < 0) {
    std::free(buffer);
    return false;
  }
  line.assign(buffer, static_cast<std::size_t>(n));
  std::free(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return true;
}

// ---- File browser ------------------------------------------------------------

void open_file_browser(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path where = std::filesystem::absolute(folder, error);
  if (error) where = folder;
  std::string path = where.string();
  const char* argv[] = {FILE_BROWSER, path.c_str(), nullptr};

  SpawnSetup setup;
  init_spawn(setup);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                     fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, FILE_BROWSER, &setup.actions,
                             &setup.attributes, const_cast<char* const*>(argv),
                             environ);
  free_spawn(setup);
  if (spawned == ENOENT) {
    throw MACOS ? failure_error(Failure::BROWSER_MISSING, {FILE_BROWSER})
                : failure_error(Failure::BROWSER_PACKAGE_MISSING, {FILE_BROWSER, "xdg-utils"});
  }
  if (spawned != 0) {
    throw failure_error(Failure::BROWSER_FAILED, {cause_text(spawned)}, spawned);
  }

  // A waiter of its own reaps this one child, so that no zombie is left
  // and no other child's exit status is taken by a SIGCHLD handler.
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until the tool ends;
    // harmless, and the browser is open.
  }
}

}  // namespace platform
