/*
 * Turns command-line arguments into one conversion and an exit status. The arguments are parsed in
 * full first, then the whole input is read, converted in memory and written out, so a bad argument
 * or a failed read or conversion ends the run before the output is touched. Each failure goes
 * through one helper that prints to standard error and hands back the status to return: 2 for
 * misuse of the options, 1 for anything that fails later.
 */
#include "cli.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "adapters/adapters.h"
#include "quenlo.h"

namespace quenlo {

namespace {

constexpr const char* USAGE =
    "usage: quenlo [FILE|-] [-o OUT]\n"
    "Converts an HTML fragment to Markdown.\n"
    "  FILE      HTML input (UTF-8); standard input when absent or \"-\"\n"
    "  -o OUT    write the Markdown to OUT instead of standard output\n"
    "  -h, --help  show this help\n"
    "  --version   print \"quenlo <version>\" and exit\n";

std::filesystem::path utf8_path(const std::string& s) {
  // Going through char8_t makes the path constructor decode the bytes as UTF-8; from a plain
  // std::string it would assume the platform's native narrow encoding.
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

int fail(const std::string& message, int status = 1) {
  std::cerr << "quenlo: " << message << '\n';
  return status;
}

// Writes `data` to `target` in one step (see write_file_atomically): a
// failed write leaves neither a partial file nor a damaged old one, and a
// read-only target stays as it is.
bool write_file(const std::string& target, const std::string& data,
                std::string& error) {
  const adapters::WriteResult result = adapters::write_file_atomically(utf8_path(target), data);
  switch (result.failure) {
    case adapters::WriteFailure::NONE:
      return true;
    case adapters::WriteFailure::READ_ONLY:
      error = "cannot write " + target + ": the file is read-only";
      return false;
    // Any other failure is reported through its system error code; `error` is set only when false
    // is returned.
    default:
      error = "cannot write " + target + ": " + adapters::system_error_text(result.code);
      return false;
  }
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  std::string input_name;
  std::string output_name;
  bool have_input = false;
  bool have_output = false;
  // Arguments act in order, so the first decisive one wins: "--help --bad" prints the help and
  // returns 0, while "--bad --help" returns 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << USAGE;
      return 0;
    }
    if (a == "--version") {
      std::cout << "quenlo " QUENLO_VERSION "\n";
      return 0;
    }
    if (a == "-o") {
      if (i + 1 >= args.size()) return fail("option -o needs a file name", 2);
      if (have_output) return fail("option -o given twice", 2);
      // The next argument is taken unexamined, even if it starts with a dash: "-o -h" names a file
      // "-h".
      output_name = args[++i];
      have_output = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a + " (try --help)", 2);
    } else {
      if (have_input) return fail("more than one input file (try --help)", 2);
      input_name = a;
      have_input = true;
    }
  }

  const bool from_stdin = !have_input || input_name == "-";
  const std::string shown = from_stdin ? std::string("standard input") : input_name;
  adapters::WholeInput html =
      adapters::read_whole_input(from_stdin ? std::filesystem::path() : utf8_path(input_name));
  switch (html.failure) {
    case adapters::ReadFailure::NONE:
      break;
    case adapters::ReadFailure::DIRECTORY:
      return fail(shown + " is a directory, not an HTML file");
    case adapters::ReadFailure::NOT_FILE_OR_PIPE:
      return fail(shown + " is not a regular file or a pipe");
    case adapters::ReadFailure::TOO_LARGE:
      return fail("cannot read " + shown + ": input too large for memory");
    case adapters::ReadFailure::SYSTEM:
      return fail("cannot read " + shown + ": " + std::strerror(html.code));
  }
  adapters::prepare_heap(html.bytes.size());

  // Declared outside the try block because it must outlive it for the writing below.
  std::string markdown;
  try {
    markdown = convert(html.bytes);
  } catch (const std::invalid_argument& e) {
    return fail((from_stdin ? std::string("stdin") : input_name) + ": " + e.what());
  }
  html = adapters::WholeInput();  // its memory goes back before the output is written

  if (have_output) {
    std::string error;
    if (!write_file(output_name, markdown, error)) return fail(error);
    return 0;
  }
  if (!adapters::write_standard_output(markdown)) return fail("cannot write standard output");
  return 0;
}

int run_cli(int argc, char** argv) {
  // Skips argv[0], the program name, so argc must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_cli(args);
}

}  // namespace quenlo
