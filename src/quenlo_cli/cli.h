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
// may also be a terminal or the null device. So is input of more than
// INPUT_LIMIT bytes, before it fills the memory: `quenlo < /dev/zero` ends
// after reading 1 GiB.

#ifndef QUENLO_CLI_CLI_H_
#define QUENLO_CLI_CLI_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quenlo_cli {

// The most HTML the command line converts at once. A conversion works in
// about three times its input, so 1 GiB of HTML needs about 3 GiB of
// memory; a page on the web is a thousandth of that.
inline constexpr std::size_t INPUT_LIMIT = std::size_t{1} << 30;

// `args` are the UTF-8 arguments after the program name.
int run_cli(const std::vector<std::string>& args);

// Converts argv (narrow on POSIX) and runs.
int run_cli(int argc, char** argv);

}  // namespace quenlo_cli

#endif  // QUENLO_CLI_CLI_H_
