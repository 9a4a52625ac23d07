// Starting other programs on Linux and macOS, for the clipboard's reader
// and the file browser: how they are spawned, looked up and reaped.
//
//   SpawnSetup setup;
//   init_spawn(setup);
//   posix_spawnp(&pid, "xdg-open", &setup.actions, &setup.attributes, argv, environ);
//   free_spawn(setup);

#ifndef PLATFORM_SPAWN_POSIX_H_
#define PLATFORM_SPAWN_POSIX_H_

#include <spawn.h>
#include <sys/types.h>

namespace platform {

// Spawn attributes shared by every program started here: its own process
// group (a Ctrl-C meant for the tool does not reach it, and a hung one can
// be killed with its children), default signal handling, nothing blocked.
// The file actions start empty, for the caller's redirections.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

void init_spawn(SpawnSetup& setup);
void free_spawn(SpawnSetup& setup);

// Waits for the child `pid` to end; its wait status, or -1 when it cannot
// be waited for.
int wait_for(pid_t pid);

// Whether `name` is an executable in PATH, as posix_spawnp would find it
// (PATH unset: "/bin:/usr/bin").
bool in_path(const char* name);

}  // namespace platform

#endif  // PLATFORM_SPAWN_POSIX_H_
