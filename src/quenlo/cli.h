// The quenlo command line, as a function so that main stays tiny.
//
//   quenlo page.html            Markdown of page.html on standard output
//   quenlo - -o page.md         standard input to page.md
//   quenlo --help               usage
//   quenlo --version            "quenlo 0.1.0"
//
// The Markdown is written byte for byte, no newline added. A bad option,
// an unreadable file or invalid UTF-8 gives one line on standard error and
// exit status 1 (2 for usage errors); no partial output file is left.
// Input that is not a regular file or a pipe (a directory, a device) is
// refused the same way before anything is read or written; standard input
// may also be a terminal or the null device.

#ifndef QUENLO_CLI_H_
#define QUENLO_CLI_H_

#include <string>
#include <vector>

namespace quenlo {

// `args` are the UTF-8 arguments after the program name.
int run_cli(const std::vector<std::string>& args);

// Converts argv (narrow on POSIX) and runs.
int run_cli(int argc, char** argv);

}  // namespace quenlo

#endif  // QUENLO_CLI_H_
