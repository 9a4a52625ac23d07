// The clipboard on Linux and macOS, read by running the desktop's
// clipboard program (desktop_programs.h) with its output on a pipe.

#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "errors/failure.h"
#include "platform/desktop_programs.h"
#include "platform/os_errors.h"
#include "platform/spawn_posix.h"
#include "utf8/utf8.h"

namespace platform {

using errors::Error;
using errors::Failure;
using errors::failure_error;
using errors::amount;
using errors::duration;
namespace {

// A clipboard program that hangs (an X selection owner that never
// answers) must not hang the tool.
constexpr int CLIPBOARD_TIMEOUT_MS = 2000;
constexpr std::size_t CLIPBOARD_MAX_BYTES = std::size_t{16} << 20;
using Clock = std::chrono::steady_clock;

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

}  // namespace

std::string clipboard_text() {
  ClipboardCommand command = clipboard_command();
  return run_for_output(std::move(command.argv), std::move(command.env));
}

}  // namespace platform
