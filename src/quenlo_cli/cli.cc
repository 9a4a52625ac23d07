#include "quenlo_cli/cli.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "errors/failure.h"
#include "platform/os_errors.h"
#include "platform/files.h"
#include "platform/input.h"
#include "quenlo/quenlo.h"

namespace quenlo_cli {

namespace {

constexpr const char* USAGE =
    "usage: quenlo [FILE|-] [-o OUT]\n"
    "Converts an HTML fragment to Markdown.\n"
    "  FILE      HTML input (UTF-8); standard input when absent or \"-\"\n"
    "  -o OUT    write the Markdown to OUT instead of standard output\n"
    "  -h, --help  show this help\n"
    "  --version   print \"quenlo <version>\" and exit\n";

// On a Windows console too the line reaches the user unchanged (a file
// name in Chinese, say), not through the console's code page.
int fail(const std::string& message, int status = 1) {
  std::cout.flush();
  platform::write_standard_error("quenlo: " + message + "\n");
  return status;
}

// The causes a user can act on, in the words of the C library on Linux,
// so that each reads the same on every platform.
struct EnglishCause {
  errors::Failure cause;
  const char* text;
};
constexpr EnglishCause ENGLISH_CAUSES[] = {
    {errors::Failure::NO_PERMISSION, "Permission denied"},
    {errors::Failure::DISK_FULL, "No space left on device"},
    {errors::Failure::QUOTA_EXCEEDED, "Disk quota exceeded"},
    {errors::Failure::READ_ONLY_FILE_SYSTEM, "Read-only file system"},
    {errors::Failure::FOLDER_IN_THE_WAY, "Is a directory"},
    {errors::Failure::NAME_TOO_LONG, "File name too long"},
    {errors::Failure::NOT_FOUND, "No such file or directory"},
    {errors::Failure::NOT_A_FOLDER, "Not a directory"},
    {errors::Failure::FILE_TOO_BIG, "File too large"},
    {errors::Failure::BUSY, "Device or resource busy"},
    {errors::Failure::IO_ERROR, "Input/output error"},
};

// The English cause of the system error `code` of a write.
std::string english_cause(int code) {
  const errors::Failure cause = platform::cause_of(code);
  for (const EnglishCause& c : ENGLISH_CAUSES) {
    if (c.cause == cause) return c.text;
  }
  return platform::system_error_text(code);
}

// The English line for a failure to read the input `shown`.
std::string read_error(const errors::Error& e, const std::string& shown) {
  switch (e.kind) {
    case errors::Failure::INPUT_IS_FOLDER:
      return shown + " is a directory, not an HTML file";
    case errors::Failure::INPUT_NOT_FILE_OR_PIPE:
      return shown + " is not a regular file or a pipe";
    case errors::Failure::INPUT_TOO_LARGE:
      return "cannot read " + shown + ": input too large for memory";
    case errors::Failure::INPUT_OVER_LIMIT:
      return "cannot read " + shown + ": more than " + errors::amount(INPUT_LIMIT) +
             ", the most quenlo converts at once";
    default:
      return "cannot read " + shown + ": " + std::strerror(e.code);
  }
}

// The English line for a failure to write `target`.
std::string write_error(const errors::Error& e, const std::string& target) {
  if (e.kind == errors::Failure::TARGET_READ_ONLY) {
    return "cannot write " + target + ": the file is read-only";
  }
  if (e.kind == errors::Failure::TARGET_NOT_REGULAR) {
    return "cannot write " + target + ": not a regular file";
  }
  return "cannot write " + target + ": " + english_cause(e.code);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  std::string input_name;
  std::string output_name;
  bool have_input = false;
  bool have_output = false;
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
  platform::WholeInput html;
  try {
    html = platform::read_whole_input(
        from_stdin ? std::filesystem::path() : platform::utf8_path(input_name), INPUT_LIMIT);
  } catch (const errors::Error& e) {
    return fail(read_error(e, shown));
  }
  platform::prepare_heap(html.bytes.size());

  std::string markdown;
  try {
    markdown = quenlo::convert(html.bytes);
  } catch (const std::invalid_argument& e) {
    return fail((from_stdin ? std::string("stdin") : input_name) + ": " + e.what());
  }
  html = platform::WholeInput();  // its memory goes back before the output is written

  // A file is written in one step: a failed write leaves neither a
  // partial file nor a damaged old one, and a read-only target stays as
  // it is. A FIFO or a device is written into, as by "> OUT".
  try {
    if (have_output) {
      platform::write_output_file(platform::utf8_path(output_name), markdown);
    } else {
      platform::write_standard_output(markdown);
    }
  } catch (const errors::Error& e) {
    return fail(have_output ? write_error(e, output_name) : "cannot write standard output");
  }
  return 0;
}

int run_cli(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_cli(args);
}

}  // namespace quenlo_cli
