// Converter benchmark: prints throughput against a one-pass tag tokenizer
// over the same bytes, on whole pages and on article bodies as the capture
// hands them over; the command line against the in-process conversion of
// the same bodies; the growth on adversarial inputs against a benign
// article of the same size, and the peak memory of one conversion.
//
//   quenlo_bench [DIR...]     corpus folders (default: the HTML documentation
//                             of python3-doc and debian-reference-zh-cn)
//   QUENLO_PROGRAM=PATH       the command line measured (default: this build's)
//   QUENLO_BODIES=PATH        also leaves the joined bodies at PATH, to
//                             profile the command line on them
//
// Targets: converter throughput >= 25 % of the tokenizer's on both
// corpora; the command line within 1.3x the in-process conversion; every
// adversarial family at 2 MB within 3x the benign article's time; peak
// memory <= 4x input + 10 MB; the command line's peak memory <= 3x its
// input. It reports; it does not assert.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "whole_page.h"
#include "peak.h"

#include "page/html.h"
#include "pathological_inputs.h"
#include "utf8/utf8.h"
#include "quenlo/quenlo.h"
#include "zemblo/pre_clean.h"
#include "zemblo/sites.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time (user and system) of this process so far: on a shared
// machine the fair measure, as waiting for a processor is not counted.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Median processor time of `reps` runs of `f`.
double median_seconds_of(const std::function<void()>& f, int reps) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const double t0 = cpu_seconds();
    f();
    times.push_back(cpu_seconds() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double seconds_of(const std::function<void()>& f, int reps) {
  double best = 1e100;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// A one-pass HTML tag tokenizer: text runs, tags with their names and
// attributes (quoted values honoured), comments. Counts tokens so the
// work cannot be optimised away.
std::size_t tokenize(std::string_view s) {
  enum State { TEXT, TAG_OPEN, TAG_NAME, ATTRS, QUOTED, COMMENT };
  State st = TEXT;
  char quote = 0;
  std::size_t tokens = 0, name_hash = 0;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    switch (st) {
      case TEXT:
        if (c == '<') {
          st = TAG_OPEN;
          ++tokens;
        }
        break;
      case TAG_OPEN:
        if (c == '!' && s.substr(i, 3) == "!--") {
          st = COMMENT;
          i += 2;
        } else if (c == '/' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
          st = TAG_NAME;
          name_hash = name_hash * 31 + (c | 0x20);
        } else {
          st = TEXT;
        }
        break;
      case TAG_NAME:
        if (c == '>') {
          st = TEXT;
          ++tokens;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
          st = ATTRS;
        } else {
          name_hash = name_hash * 31 + (c | 0x20);
        }
        break;
      case ATTRS:
        if (c == '>') {
          st = TEXT;
          ++tokens;
        } else if (c == '"' || c == '\'') {
          st = QUOTED;
          quote = c;
        }
        break;
      case QUOTED:
        if (c == quote) st = ATTRS;
        break;
      case COMMENT:
        if (c == '-' && s.substr(i, 3) == "-->") {
          st = TEXT;
          i += 2;
        }
        break;
    }
  }
  return tokens + (name_hash & 1);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream b;
  b << in.rdbuf();
  return std::move(b).str();
}

using pathological::benign_article;
using pathological::repeat_to;

// The "address" and "html" strings of the capture test pages (a JSON
// array of flat objects).
std::vector<std::pair<std::string, std::string>> test_pages(const std::string& json) {
  const auto string_at = [&](std::size_t at) {
    std::string out;
    for (; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] != '\\') {
        out += json[at];
        continue;
      }
      const char c = json[++at];
      if (c == 'u') {
        const unsigned u = std::stoul(json.substr(at + 1, 4), nullptr, 16);
        at += 4;
        if (u < 0x80) out += static_cast<char>(u);
        else if (u < 0x800) out += {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
        else out += {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (u & 0x3F))};
      } else {
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (std::size_t at = json.find("{"); at != std::string::npos; at = json.find("{", at + 1)) {
    const std::size_t end = json.find("\n }", at);
    const std::size_t address = json.find("\"address\": \"", at);
    const std::size_t html = json.find("\"html\": \"", at);
    if (address > end || html > end) continue;
    pages.emplace_back(string_at(address + 12), string_at(html + 9));
  }
  return pages;
}

// The body the capture would hand over: first element of `css`, pre-cleaned.
std::string body_of(const std::string& page, std::string_view css) {
  const page::HtmlDocument doc = fixtures::parse_html(page);
  std::optional<std::string> body = fixtures::first_html(doc, css);
  return body ? zemblo::pre_clean(*body) : std::string();
}

// Article bodies: those of the test pages, each through its site's
// selector, repeated to 4 MB; then the main part of each documentation
// page (".body" of Sphinx, ".chapter" of DocBook) until `size` bytes.
std::vector<std::string> body_corpus(const std::vector<std::string>& pages, std::size_t size) {
  std::vector<std::string> bodies;
  std::string site_bodies;
  std::ifstream in(ZEMBLO_TEST_PAGES, std::ios::binary);
  std::ostringstream json;
  json << in.rdbuf();
  for (const auto& [address, html] : test_pages(json.str())) {
    if (const zemblo::SiteRule* rule = zemblo::find_site(address)) {
      site_bodies += body_of(html, rule->css_text);
    }
  }
  std::size_t total = 0;
  if (!site_bodies.empty()) {
    bodies.push_back(repeat_to(site_bodies, 4'000'000));
    total = bodies.back().size();
  }
  for (const std::string& page : pages) {
    if (total >= size) break;
    for (const char* css : {".body", ".chapter"}) {
      std::string body = body_of(page, css);
      if (body.empty() || utf8::invalid_offset(body) != utf8::NPOS) continue;
      total += body.size();
      bodies.push_back(std::move(body));
      break;
    }
  }
  return bodies;
}

struct Times {
  double wall = 0, cpu = 0;
  long peak_kb = 0;  // the process's largest resident size
};

// The program measured: QUENLO_PROGRAM in the environment measures another
// build of it.
std::string quenlo_program() {
  const char* program = std::getenv("QUENLO_PROGRAM");
  return program != nullptr ? program : QUENLO_PROGRAM;
}

// Wall and processor time of `quenlo INPUT > OUTPUT`, a whole process from
// spawn to exit.
Times command_line_times(const std::string& input, const std::string& output) {
  const bench::ProcessRun run = bench::run_process({quenlo_program(), input}, output);
  if (run.peak_kb < 0) std::fprintf(stderr, "quenlo failed on %s\n", input.c_str());
  return {run.wall_ms / 1e3, run.cpu_ms / 1e3, run.peak_kb};
}

// The command line's peak memory against its input: the body corpus, and
// 100 MB of it and of the smallest blocks, where the converter keeps the
// most per byte of input, and one paragraph as large, every part of which
// the inline rows rewrite.
void command_line_memory(const bench::PeakLauncher& launcher, const std::string& bodies,
                         const std::string& folder) {
  struct Input {
    const char* name;
    std::string text;
  };
  std::string body_100;
  while (body_100.size() < 100'000'000) body_100 += bodies;
  const Input inputs[] = {
      {"article bodies", bodies},
      {"article bodies, 100 MB", std::move(body_100)},
      {"\"<p>a</p>\" x 12.5 M (100 MB)", repeat_to("<p>a</p>", 100'000'000)},
      {"\"<h2>x</h2>\" x 10 M (100 MB)", repeat_to("<h2>x</h2>", 100'000'000)},
      // One block whose inline rows rewrite all of it.
      {"one paragraph of \"ab <b>c</b> \" (91 MB)",
       "<p>" + repeat_to("ab <b>c</b> ", 91'000'000) + "</p>"},
  };
  std::printf("command line peak memory / input (target <= 3):\n");
  const std::string input = folder + "/memory.html";
  for (const Input& in : inputs) {
    std::ofstream(input, std::ios::binary | std::ios::trunc) << in.text;
    const long kb = bench::peak_kb(launcher, {quenlo_program(), input}, input + ".md");
    std::printf("  %-42s %7.1f MB  peak %7.1f MB  %5.2fx\n", in.name, in.text.size() / 1e6,
                kb * 1024 / 1e6, kb * 1024.0 / in.text.size());
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The adversarial families the pathological test checks for linear work;
// here each is timed at 2 MB against the benign article.
using pathological::Family;
using pathological::FAMILIES;

long peak_kb_of_conversion(const std::string& input) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::string out = quenlo::convert(input);
    std::_Exit(out.size() == static_cast<std::size_t>(-1) ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

long baseline_kb() {
  const pid_t pid = fork();
  if (pid == 0) std::_Exit(0);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::PeakLauncher launcher = bench::start_peak_launcher();
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) dirs.emplace_back(argv[i]);
  if (dirs.empty()) {
    dirs = {"/usr/share/doc/python3-doc/html", "/usr/share/debian-reference"};
  }

  // 1. Throughput on real HTML: whole pages, then article bodies.
  std::vector<std::string> corpus;
  std::size_t corpus_bytes = 0;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::follow_directory_symlink, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".html") continue;
      const auto size = it->file_size();
      if (size < 20 * 1024 || size > 2 * 1024 * 1024) continue;
      std::string text = read_file(it->path());
      if (utf8::invalid_offset(text) != utf8::NPOS) continue;
      corpus_bytes += text.size();
      corpus.push_back(std::move(text));
    }
  }
  const auto throughput = [](const char* name, const std::vector<std::string>& pages) {
    std::size_t bytes = 0, sink = 0;
    for (const auto& page : pages) bytes += page.size();
    const double t_conv = median_seconds_of([&] {
      for (const auto& page : pages) sink += quenlo::convert(page).size();
    }, 3);
    const double t_tok = median_seconds_of([&] {
      for (const auto& page : pages) sink += tokenize(page);
    }, 3);
    const double mb = bytes / 1e6;
    std::printf("%s: %zu inputs, %.1f MB (processor time, median of 3)\n", name,
                pages.size(), mb);
    std::printf("  converter  %8.1f MB/s  (%.3f s)\n", mb / t_conv, t_conv);
    std::printf("  tokenizer  %8.1f MB/s  (%.3f s)\n", mb / t_tok, t_tok);
    std::printf("  ratio converter/tokenizer: %.0f %%  (target >= 25 %%)   [sink %zu]\n",
                100.0 * t_tok / t_conv, sink % 10);
  };
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus found (install python3-doc and debian-reference-zh-cn, "
                         "or name folders of .html files)\n");
  } else {
    throughput("whole pages (20 KB - 2 MB each)", corpus);
  }

  // Article bodies, and the command line against the conversion in process.
  std::vector<std::string> bodies = body_corpus(corpus, 20'000'000);
  corpus.clear();
  corpus.shrink_to_fit();
  throughput("article bodies (test pages x4 MB, then documentation)", bodies);
  std::string joined;
  for (const std::string& body : bodies) joined += body;
  bodies.clear();
  bodies.shrink_to_fit();
  const std::string folder = std::filesystem::temp_directory_path() /
                             ("quenlo_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string input = folder + "/bodies.html", output = folder + "/bodies.md";
  std::ofstream(input, std::ios::binary) << joined;
  if (const char* keep = std::getenv("QUENLO_BODIES")) {
    std::ofstream(keep, std::ios::binary) << joined;
  }
  std::size_t sink = 0;
  // Both sides run on the processor this one runs on now (the program
  // inherits the mask): on a shared virtual machine one processor can be
  // a third slower than another for minutes at a time.
  cpu_set_t one_cpu;
  CPU_ZERO(&one_cpu);
  CPU_SET(sched_getcpu(), &one_cpu);
  sched_setaffinity(0, sizeof one_cpu, &one_cpu);
  command_line_times(input, output);  // page cache, program loaded
  std::vector<double> in_wall, in_cpu, cli_wall, cli_cpu;
  // Five turns each, taken in turn: the host's noise comes in spells of a
  // few hundred milliseconds, and the median of five sees past one.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    sink += quenlo::convert(joined).size();
    in_cpu.push_back(cpu_seconds() - c0);
    in_wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    const Times cli = command_line_times(input, output);
    cli_wall.push_back(cli.wall);
    cli_cpu.push_back(cli.cpu);
  }
  std::printf("command line, bodies joined (%.1f MB), median of 5:\n", joined.size() / 1e6);
  std::printf("  in process           %7.1f ms wall %7.1f ms cpu\n", median(in_wall) * 1e3,
              median(in_cpu) * 1e3);
  std::printf("  quenlo FILE > OUT    %7.1f ms wall %7.1f ms cpu\n", median(cli_wall) * 1e3,
              median(cli_cpu) * 1e3);
  std::printf("  ratio command line/in process: %.2f wall, %.2f cpu (target <= 1.3)"
              "   [sink %zu]\n",
              median(cli_wall) / median(in_wall), median(cli_cpu) / median(in_cpu), sink % 10);
  command_line_memory(launcher, joined, folder);
  std::filesystem::remove_all(folder);

  // 2. Linear growth: adversarial families against a benign article.
  const std::size_t SIZE = 2 * 1000 * 1000;
  const std::string benign = benign_article(SIZE);
  const double t_benign = seconds_of([&] { quenlo::convert(benign); }, 3);
  std::printf("\nbenign article %.1f MB: %.1f ms\n", benign.size() / 1e6, t_benign * 1e3);
  std::printf("%-56s %9s %9s %8s %10s\n", "family (2 MB)", "ms", "x benign", "4x size", "peak/limit");
  const long base = baseline_kb();
  double worst = 0;
  for (const Family& f : FAMILIES) {
    const std::string input = f.make(SIZE);
    const std::string quarter = f.make(SIZE / 4);
    const double t = seconds_of([&] { quenlo::convert(input); }, 2);
    const double t4 = seconds_of([&] { quenlo::convert(quarter); }, 2);
    const long peak = peak_kb_of_conversion(input) - base + static_cast<long>(input.size() / 1024);
    const double limit_kb = (4.0 * input.size() + 10e6) / 1024;
    worst = std::max(worst, t / t_benign);
    std::printf("%-56s %9.1f %9.2f %8.2f %9.0f%%\n", f.name, t * 1e3, t / t_benign, t / t4,
                100.0 * peak / limit_kb);
  }
  const long benign_peak =
      peak_kb_of_conversion(benign) - base + static_cast<long>(benign.size() / 1024);
  std::printf("%-56s %9s %9s %8s %9.0f%%\n", "benign article", "", "", "",
              100.0 * benign_peak / ((4.0 * benign.size() + 10e6) / 1024));
  std::printf("worst family: %.2fx the benign article (target <= 3x); "
              "\"4x size\" is the time ratio of 2 MB to 0.5 MB (linear: ~4)\n", worst);
  std::printf("peak: the input plus what converting it adds to the resident memory of a "
              "process; limit 4x input + 10 MB\n");
  return 0;
}
