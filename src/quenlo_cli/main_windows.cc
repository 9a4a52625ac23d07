// quenlo [FILE|-] [-o OUT]: HTML in, Markdown out.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "quenlo_cli/cli.h"
#include "platform/windows_text.h"

// The narrow argv of Windows goes through the ANSI code page and loses
// whatever it cannot hold; take the wide command line and pass UTF-8 on.
int main() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; wargv != nullptr && i < argc; ++i) args.push_back(platform::to_utf8(wargv[i]));
  LocalFree(wargv);
  return quenlo_cli::run_cli(args);
}
