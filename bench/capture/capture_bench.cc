// Time of a whole capture of a ~1 MB article page (fetch, decode, parse,
// select, serialise, pre-clean, convert, write) against only fetching the
// same page, both from a loopback server in this process, and the time of
// each step. Targets: the capture takes at most twice the fetch; its local
// steps (all but the fetch) at most 1.5 times the libxml2 parse among them.
// Prints figures, asserts nothing.
//
//   capture_bench [RUNS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pages.h"

#include "page/charset.h"
#include "page/html.h"
#include "page/http.h"
#include "quenlo/quenlo.h"
#include "zemblo/article.h"
#include "zemblo/article_file.h"
#include "zemblo/capture.h"
#include "zemblo/sites.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double minimum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string page = bench::article_page(1 << 20);
  const std::string response = bench::http_response(page);
  bench::LoopbackServer server;
  if (!bench::start(server, response)) {
    std::perror("capture_bench: loopback server");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) +
                          "/blog.csdn.net/bench/article/details/1";
  const zemblo::SiteRule& site = *zemblo::find_site(url);
  const fs::path folder = fs::temp_directory_path() / ("capture_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);

  zemblo::CaptureOptions options;
  options.folder = folder;
  options.open_browser = [](const fs::path&) { return std::string(); };
  options.say = [](std::string_view) {};
  const std::string agent(zemblo::USER_AGENT);

  // Warm up both paths (connections, allocator, page cache).
  page::http_get(url, agent);
  if (!zemblo::spider_csdn(url, site.ccs_head, site.css_text, options)) {
    std::fprintf(stderr, "capture_bench: the capture failed\n");
    return 1;
  }

  std::vector<double> fetch, capture;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    page::http_get(url, agent);
    fetch.push_back(ms_since(t));
    t = Clock::now();
    zemblo::spider_csdn(url, site.ccs_head, site.css_text, options);
    capture.push_back(ms_since(t));
  }

  // Where a capture's time goes, step by step.
  struct Step {
    const char* name;
    std::vector<double> ms;
  };
  std::vector<Step> steps = {{"fetch", {}},   {"decode", {}},    {"parse", {}},
                             {"title", {}},   {"body", {}},      {"pre-clean", {}},
                             {"convert", {}}, {"write", {}}};
  std::size_t body_size = 0, markdown_size = 0;
  for (int i = 0; i < runs; ++i) {
    std::size_t s = 0;
    auto t = Clock::now();
    const auto lap = [&] {
      steps[s++].ms.push_back(ms_since(t));
      t = Clock::now();
    };
    const page::HttpResponse r = page::http_get(url, agent);
    lap();
    const std::string text = page::decode_body(r.body, r.content_type);
    lap();
    const page::HtmlDocument doc = page::parse_html(text);
    lap();
    const std::string title = zemblo::filter_title(page::first_text(doc, site.ccs_head).value());
    lap();
    const std::string body = page::first_html(doc, site.css_text).value();
    lap();
    const std::string cleaned = zemblo::pre_clean(body);
    lap();
    const std::string markdown = quenlo::Quenlo(cleaned).markdown();
    lap();
    zemblo::write_article(folder, {title, markdown});
    lap();
    body_size = body.size();
    markdown_size = markdown.size();
  }
  bench::stop(server);
  fs::remove_all(folder);

  std::printf("page %zu bytes, body %zu bytes, Markdown %zu bytes, %d runs\n", page.size(),
              body_size, markdown_size, runs);
  std::printf("%-10s %10s %10s\n", "", "median ms", "min ms");
  std::printf("%-10s %10.2f %10.2f\n", "fetch", median(fetch), minimum(fetch));
  std::printf("%-10s %10.2f %10.2f\n", "capture", median(capture), minimum(capture));
  std::printf("capture / fetch = %.2f (median), %.2f (min); target <= 2\n",
              median(capture) / median(fetch), minimum(capture) / minimum(fetch));
  std::printf("steps of a capture (median ms):");
  for (const Step& step : steps) std::printf(" %s %.2f", step.name, median(step.ms));
  std::printf("\n");
  // Everything the capture does on this machine, against the libxml2
  // parse that all of it rests on.
  double local = 0, parse = 0;
  for (const Step& step : steps) {
    const std::string name = step.name;
    if (name != "fetch") local += median(step.ms);
    if (name == "parse") parse = median(step.ms);
  }
  std::printf("local steps / libxml2 parse = %.2f (%.2f ms / %.2f ms); target <= 1.5\n",
              local / parse, local, parse);
  return 0;
}
