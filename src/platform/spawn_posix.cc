// Starting other programs on Linux and macOS.

#include "platform/spawn_posix.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

void init_spawn(SpawnSetup& setup) {
  posix_spawn_file_actions_init(&setup.actions);
  posix_spawnattr_init(&setup.attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this list a child would inherit
  // whatever the tool ignores.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // Group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  // Each attribute set above takes effect only with its flag here.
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
  // A signal handled meanwhile interrupts the wait, which then starts again; the status returned
  // is raw, for WIFEXITED and its kin.
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool in_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    // For the last entry `end` is npos, and substr cuts the oversized count to the rest.
    std::string dir = dirs.substr(start, end - start);
    // An empty entry means the working folder: "/bin::/usr/bin" tries "./name" second.
    if (dir.empty()) dir.assign(1, '.');
    std::string file = dir + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace platform
