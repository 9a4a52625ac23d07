// What a capture costs the user beyond the network: the time from the
// page's last byte to the file written, for pages sent at 1 MB/s (an
// article that ends the page, and one with comments and sidebars after
// it), and the capture's peak memory against the page's size, for an ordinary
// article, a 10 MB page that is mostly not article, and a 60 MB flood of
// five million elements. Each capture's peak is that of a process of its
// own, counted past the program that captures nothing; besides those, an
// article that is itself a flood (five million empty paragraphs, a
// million unclosed spans). Targets: last byte -> file <= 10 ms; peak <= 3x
// a realistic page and the floods in the article, <= 10x the flood around
// it. Prints figures, asserts nothing.
//
//   capture_cost_bench
//   capture_cost_bench --capture URL FOLDER   (one capture; what it runs)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../peak.h"
#include "pages.h"

#include "zemblo/capture.h"
#include "zemblo/sites.h"
#include "zemblo/texts.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

zemblo::CaptureOptions quiet_options(const fs::path& folder) {
  zemblo::CaptureOptions options;
  options.folder = folder;
  options.open_browser = [](const fs::path&) {};
  options.say = [](std::string_view) {};
  options.terminal = [] { return false; };
  return options;
}

int capture_once(const std::string& url, const fs::path& folder) {
  const zemblo::SiteRule* site = zemblo::find_site(url);
  return site != nullptr && zemblo::spider_csdn(url, site->ccs_head, site->css_text,
                                                quiet_options(folder))
             ? 0
             : 1;
}

std::string url_of(const bench::LoopbackServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.port) + "/blog.csdn.net/u/article/details/1";
}

// Each page is captured by a process of its own, started by the launcher.
// The figure is the peak past that of the program that captures nothing
// (its code, libraries and first heap), against the page.
void peak_memory(const bench::PeakLauncher& launcher, const fs::path& folder) {
  struct Page {
    const char* name;
    std::string html;
  };
  const Page pages[] = {
      {"article of 16 KB (the fixed cost)", bench::article_page(16 << 10)},
      {"article of 1 MB", bench::article_page(1 << 20)},
      {"10 MB page, article of 1 MB", bench::realistic_page(10 << 20, 1 << 20)},
      {"flood: 5 M \"<p id=a></p>\"", bench::flood_page(5'000'000)},
      {"article of 5 M \"<p id=a></p>\"", bench::article_flood_page(5'000'000, "<p id=a></p>")},
      {"article of 1 M \"<span>\" (unclosed)", bench::article_flood_page(1'000'000, "<span>")},
      {"article of 1 M \"<span>x</span>\"",
       bench::article_flood_page(1'000'000, "<span>x</span>")},
  };
  const long idle = bench::peak_kb(launcher, {fs::read_symlink("/proc/self/exe").string(), "--idle"});
  std::printf("capture peak memory past the idle program (%.1f MB) / page "
              "(targets: <= 3 realistic and in the body, <= 10 flood):\n",
              idle * 1024 / 1e6);
  for (const Page& page : pages) {
    const std::string response = bench::http_response(page.html);
    bench::LoopbackServer server;
    if (!bench::start(server, response)) return;
    const long kb = bench::peak_kb(
        launcher, {fs::read_symlink("/proc/self/exe").string(), "--capture", url_of(server),
                   folder.string()});
    bench::stop(server);
    if (kb < 0) {
      std::printf("  %-36s capture failed\n", page.name);
      continue;
    }
    std::printf("  %-36s %7.1f MB  peak %7.1f MB, past idle %7.1f MB  %6.2fx\n", page.name,
                page.html.size() / 1e6, kb * 1024 / 1e6, (kb - idle) * 1024 / 1e6,
                (kb - idle) * 1024.0 / page.html.size());
  }
}

// In this process: the file is written before DONE is said.
void last_byte_to_file(const fs::path& folder, const char* name, const std::string& page) {
  const std::string response = bench::http_response(page);
  bench::LoopbackServer server;
  server.bytes_per_second = 1 << 20;
  if (!bench::start(server, response)) return;
  const std::string url = url_of(server);
  const zemblo::SiteRule& site = *zemblo::find_site(url);
  std::vector<double> ms;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point written{};
    zemblo::CaptureOptions options = quiet_options(folder);
    options.say = [&written](std::string_view line) {
      if (line == zemblo::DONE) written = Clock::now();
    };
    if (!zemblo::spider_csdn(url, site.ccs_head, site.css_text, options)) break;
    const Clock::time_point last{Clock::duration(server.last_byte.load())};
    ms.push_back(std::chrono::duration<double, std::milli>(written - last).count());
  }
  bench::stop(server);
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) {
    std::printf("  %-44s the capture failed\n", name);
    return;
  }
  std::printf("  %-44s %6.1f ms (median of %zu; min %.1f, max %.1f)\n", name, ms[ms.size() / 2],
              ms.size(), ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--capture") return capture_once(argv[2], argv[3]);
  if (argc == 2 && std::string(argv[1]) == "--idle") return 0;
  // Before any page is built: see peak.h.
  const bench::PeakLauncher launcher = bench::start_peak_launcher();
  const fs::path folder =
      fs::temp_directory_path() / ("capture_cost_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::printf("last byte -> file, pages sent at 1 MB/s (target <= 10 ms for 1 MB):\n");
  // The article ends the page: all of the work on it comes after the last byte.
  last_byte_to_file(folder, "1 MB article page (the article at its end)",
                    bench::article_page(1 << 20));
  // As on blog pages, comments and sidebars come after the article, while
  // it is being converted.
  last_byte_to_file(folder, "2 MB page, 1 MB article, 0.85 MB after it",
                    bench::realistic_page(2 << 20, 1 << 20));
  peak_memory(launcher, folder);
  fs::remove_all(folder);
  return 0;
}
