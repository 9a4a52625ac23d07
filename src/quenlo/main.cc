// quenlo [FILE|-] [-o OUT]: HTML in, Markdown out.

#include "cli.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The narrow argv of Windows goes through the ANSI code page and loses
// whatever it cannot hold; take the wide command line and pass UTF-8 on.
int main() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; wargv != nullptr && i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), n, nullptr, nullptr);
    args.push_back(std::move(s));
  }
  LocalFree(wargv);
  return quenlo::run_cli(args);
}
#else
int main(int argc, char** argv) { return quenlo::run_cli(argc, argv); }
#endif
