// The desktop's programs on macOS, which come with the system: pbpaste
// for the clipboard, open for the file browser.

#include "platform/desktop_programs.h"

#include <string>
#include <string_view>
#include <vector>

#include "errors/failure.h"
#include "platform/clipboard.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace platform {

using errors::Failure;
using errors::failure_error;
namespace {

constexpr const char* CLIPBOARD_PROGRAM = "pbpaste";

}  // namespace

// pbpaste writes in the locale's encoding, so it is told to use UTF-8.
ClipboardCommand clipboard_command() {
  if (!in_path(CLIPBOARD_PROGRAM)) {
    throw failure_error(Failure::CLIPBOARD_NOT_FOUND, {CLIPBOARD_PROGRAM});
  }
  ClipboardCommand command;
  command.argv = {CLIPBOARD_PROGRAM};
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0) continue;
    command.env.emplace_back(entry);
  }
  command.env.emplace_back("LC_ALL=en_US.UTF-8");
  return command;
}

// macOS comes with pbpaste: there is nothing to install, only the
// program to name.
void check_clipboard() {
  if (!in_path(CLIPBOARD_PROGRAM)) {
    throw failure_error(Failure::CLIPBOARD_NOT_FOUND, {CLIPBOARD_PROGRAM});
  }
}

extern const char* const FILE_BROWSER = "open";

errors::Error file_browser_missing() {
  return failure_error(Failure::BROWSER_MISSING, {FILE_BROWSER});
}

}  // namespace platform
