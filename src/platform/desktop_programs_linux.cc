// The desktop's programs on Linux (and any other Unix desktop): the
// clipboard through Wayland's wl-paste or X's xclip or xsel, the file
// browser through xdg-utils.

#include "platform/desktop_programs.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "errors/failure.h"
#include "platform/clipboard.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace platform {

using errors::Failure;
using errors::failure_error;
namespace {

struct ClipboardProgram {
  const char* name;
  std::vector<const char*> args;
  bool wayland;  // only where a Wayland display is set
};

// Tried in this order; the first one installed is used.
const ClipboardProgram CLIPBOARD_PROGRAMS[] = {
    {"wl-paste", {"--no-newline"}, true},
    {"xclip", {"-selection", "clipboard", "-o"}, false},
    {"xsel", {"--clipboard", "--output"}, false},
};

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

const ClipboardProgram* clipboard_program() {
  bool wayland = env_set("WAYLAND_DISPLAY");
  for (const ClipboardProgram& program : CLIPBOARD_PROGRAMS) {
    if (program.wayland && !wayland) continue;
    if (in_path(program.name)) return &program;
  }
  return nullptr;
}

// The clipboard programs looked for: "xclip、xsel".
std::string programs_looked_for() {
  const bool wayland = env_set("WAYLAND_DISPLAY");
  std::string names;
  for (const ClipboardProgram& program : CLIPBOARD_PROGRAMS) {
    if (program.wayland && !wayland) continue;
    if (!names.empty()) names += errors::LIST_SEPARATOR;
    names += program.name;
  }
  return names;
}

}  // namespace

ClipboardCommand clipboard_command() {
  const ClipboardProgram* program = clipboard_program();
  if (!program) throw failure_error(Failure::CLIPBOARD_NOT_FOUND, {programs_looked_for()});
  ClipboardCommand command;
  command.argv = {program->name};
  command.argv.insert(command.argv.end(), program->args.begin(), program->args.end());
  for (char** e = environ; e && *e; ++e) command.env.emplace_back(*e);
  return command;
}

// Linux users are told what to install.
void check_clipboard() {
  if (!clipboard_program()) throw failure_error(Failure::CLIPBOARD_NO_PROGRAM);
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    throw failure_error(Failure::CLIPBOARD_NO_DESKTOP);
  }
}

extern const char* const FILE_BROWSER = "xdg-open";

errors::Error file_browser_missing() {
  return failure_error(Failure::BROWSER_PACKAGE_MISSING, {FILE_BROWSER, "xdg-utils"});
}

}  // namespace platform
