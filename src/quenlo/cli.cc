#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "adapters.h"
#include "quenlo.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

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
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

int fail(const std::string& message, int status = 1) {
  std::cerr << "quenlo: " << message << '\n';
  return status;
}

bool read_all(std::istream& in, std::string& out) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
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

  std::string html;
  if (!have_input || input_name == "-") {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (!read_all(std::cin, html)) return fail("cannot read standard input");
  } else {
    std::ifstream in(utf8_path(input_name), std::ios::binary);
    if (!in) return fail("cannot read " + input_name + ": " + std::strerror(errno));
    if (!read_all(in, html)) return fail("cannot read " + input_name);
  }

  std::string markdown;
  try {
    markdown = convert(html);
  } catch (const std::invalid_argument& e) {
    return fail((have_input && input_name != "-" ? input_name : std::string("stdin")) +
                ": " + e.what());
  }

  if (have_output) {
    std::string error;
    if (!write_file(output_name, markdown, error)) return fail(error);
    return 0;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // no CR added before each LF
#endif
  if (std::fwrite(markdown.data(), 1, markdown.size(), stdout) != markdown.size() ||
      std::fflush(stdout) != 0) {
    return fail("cannot write standard output");
  }
  return 0;
}

int run_cli(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_cli(args);
}

}  // namespace quenlo
