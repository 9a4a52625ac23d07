// What a capture of a ~1 MB article page costs against the libxml2 parse
// of the same page, the page served from a loopback server in this
// process. The capture is the tool's own (spider_csdn): the page parsed
// as it downloads, the body handed over once its end tag is parsed,
// converted on the parse's thread, the file written. Its steps are timed
// on the same path, run here piece by piece; the whole-page path (fetch,
// decode, parse, select, serialise, pre-clean, convert, write), which the
// tool no longer takes, only as the reference.
//
// Wall time on a shared machine says more of the neighbours than of the
// capture: the figures that count are processor time (user + sys, of all
// the capture's threads, the server's taken off). Target: the real
// capture at most 1.5 times its libxml2 parse. Prints figures, asserts
// nothing.
//
//   capture_bench [RUNS]

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "whole_page.h"
#include "pages.h"

#include "page/charset.h"
#include "page/html.h"
#include "page/http.h"
#include "page/page_stream.h"
#include "page/plain_text.h"
#include "quenlo/quenlo.h"
#include "zemblo/pre_clean.h"
#include "zemblo/title_filter.h"
#include "zemblo/article_file.h"
#include "zemblo/capture.h"
#include "zemblo/sites.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double thread_cpu_ms() { return bench::thread_cpu_ns() / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times named by their step, one per run.
struct Step {
  const char* name;
  std::vector<double> ms;
};

void print_steps(const char* what, const std::vector<Step>& steps) {
  std::printf("%s (median ms):", what);
  for (const Step& step : steps) std::printf(" %s %.2f", step.name, median(step.ms));
  std::printf("\n");
}

// The processor time of `work` in this process, all threads but the
// server's, once the server has counted the connection `work` made.
template <typename Work>
double capture_cpu_ms(bench::LoopbackServer& server, Work work) {
  const int answered = server.answered;
  const long long server_before = server.cpu_ns;
  const double before = process_cpu_ms();
  work();
  while (server.answered == answered) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return process_cpu_ms() - before - (server.cpu_ns - server_before) / 1e6;
}

struct Site {
  std::string url;
  std::string agent;
  std::string_view title_css;
  std::string_view body_css;
  fs::path folder;
};

// The parse's thread is kept from one page to the next: its clock, once
// the first handler found it.
std::optional<clockid_t> parse_clock;

double clock_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The tool's path run piece by piece, each step's processor time on the
// thread that runs it: the download on the main thread (receiving,
// decoding, handing the text over), the parse's thread up to the body's
// hand-over (parse, serialisation, count), the conversion on the parse's
// thread, the rest of the page after the body, and the write. The first
// run only finds the parse's thread.
void real_steps(bench::LoopbackServer& server, const Site& site, std::vector<Step>& steps) {
  const double parse_start = parse_clock ? clock_ms(*parse_clock) : 0;
  double handed_over = 0, convert = 0;
  std::optional<std::string> markdown;
  const page::BodyHandler on_body = [&](page::ParsedBody body) {
    if (!parse_clock) {
      clockid_t clock{};
      pthread_getcpuclockid(pthread_self(), &clock);
      parse_clock = clock;
    }
    handed_over = thread_cpu_ms();
    markdown = quenlo::Quenlo(zemblo::pre_clean(std::move(body.html))).markdown();
    convert = thread_cpu_ms() - handed_over;
  };
  std::optional<page::PageParse> parse;
  page::HttpOptions options;
  options.on_body = [&](const page::HttpResponse& head, std::string_view piece) {
    if (!parse) {
      parse = page::start_page(head.content_type, site.title_css, site.body_css, on_body);
    }
    page::feed_page(*parse, piece);
  };
  double download = 0, finish = 0, write = 0;  // finish: the parse's, after the body
  const double all = capture_cpu_ms(server, [&] {
    download = thread_cpu_ms();
    page::http_get(site.url, site.agent, options);
    download = thread_cpu_ms() - download;
    const page::CapturedPage page = page::finish_page(*parse);
    if (parse_clock) finish = clock_ms(*parse_clock) - handed_over - convert;
    const double w = thread_cpu_ms();
    zemblo::write_article(site.folder, {zemblo::filter_title(page.title.value()), *markdown});
    write = thread_cpu_ms() - w;
  });
  if (parse_start == 0) return;
  steps[0].ms.push_back(download);
  steps[1].ms.push_back(handed_over - parse_start);
  steps[2].ms.push_back(convert);
  steps[3].ms.push_back(finish);
  steps[4].ms.push_back(write);
  steps[5].ms.push_back(all);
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
  const zemblo::SiteRule& rule = *zemblo::find_site(url);
  const fs::path folder = fs::temp_directory_path() / ("capture_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const Site site{url, std::string(zemblo::USER_AGENT), rule.ccs_head, rule.css_text, folder};

  zemblo::CaptureOptions options;
  options.folder = folder;
  options.open_browser = [](const fs::path&) { return std::string(); };
  options.say = [](std::string_view) {};
  options.terminal = [] { return false; };

  // Warm up (connections, allocator, page cache).
  if (!zemblo::spider_csdn(url, rule.ccs_head, rule.css_text, options)) {
    std::fprintf(stderr, "capture_bench: the capture failed\n");
    return 1;
  }
  const std::string text = fixtures::decode_body(page, "text/html; charset=utf-8");
  fixtures::parse_html(text);

  // The capture as the tool runs it, and the parse it is held against.
  std::vector<double> capture_cpu, capture_wall, parse_cpu, parse_wall;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    capture_cpu.push_back(capture_cpu_ms(server, [&] {
      zemblo::spider_csdn(url, rule.ccs_head, rule.css_text, options);
    }));
    capture_wall.push_back(ms_since(t));
    const auto p = Clock::now();
    const double c = thread_cpu_ms();
    fixtures::parse_html(text);
    parse_cpu.push_back(thread_cpu_ms() - c);
    parse_wall.push_back(ms_since(p));
  }

  std::vector<Step> real = {{"download+decode (main thread)", {}},
                            {"parse to the body's hand-over (parse thread)", {}},
                            {"pre-clean+convert (parse thread)", {}},
                            {"rest of the page (parse thread)", {}},
                            {"write", {}},
                            {"all (threads and freeing)", {}}};
  for (int i = 0; i <= runs; ++i) real_steps(server, site, real);

  // The whole-page path, for reference: each step's processor time.
  std::vector<Step> whole = {{"fetch", {}},     {"decode", {}},  {"parse", {}},
                             {"title", {}},     {"body", {}},    {"count", {}},
                             {"pre-clean", {}}, {"convert", {}}, {"write", {}}};
  std::size_t body_size = 0, markdown_size = 0;
  for (int i = 0; i < runs; ++i) {
    std::size_t s = 0;
    double t = thread_cpu_ms();
    const auto lap = [&] {
      const double now = thread_cpu_ms();
      whole[s++].ms.push_back(now - t);
      t = now;
    };
    const page::HttpResponse r = page::http_get(url, site.agent);
    lap();
    const std::string decoded = fixtures::decode_body(r.body, r.content_type);
    lap();
    const page::HtmlDocument doc = fixtures::parse_html(decoded);
    lap();
    const std::string title = zemblo::filter_title(fixtures::first_text(doc, rule.ccs_head).value());
    lap();
    const std::string body = fixtures::first_html(doc, rule.css_text).value();
    lap();
    fixtures::first_visible_count(doc, rule.css_text);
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
  std::printf("real capture of a 1 MB page from loopback / its libxml2 parse = %.2f "
              "(processor %.1f ms / %.1f ms; wall %.1f ms / %.1f ms, noisy); target <= 1.5\n",
              median(capture_cpu) / median(parse_cpu), median(capture_cpu), median(parse_cpu),
              median(capture_wall), median(parse_wall));
  print_steps("steps of the real capture, processor", real);
  print_steps("the whole-page path (reference), processor", whole);
  return 0;
}
