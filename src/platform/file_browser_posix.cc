// The file browser on Linux and macOS: the desktop's opener
// (desktop_programs.h), started in a process group of its own and
// reaped on a thread of its own.

#include "platform/file_browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "errors/failure.h"
#include "platform/desktop_programs.h"
#include "platform/os_errors.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace platform {

using errors::Failure;
using errors::failure_error;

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
  if (spawned == ENOENT) throw file_browser_missing();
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
