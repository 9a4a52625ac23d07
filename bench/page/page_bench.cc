// Memory and time of the page parsed as it arrives and pruned (start_page,
// feed_page, finish_page) against the whole page decoded and parsed at
// once (decode_body, parse_html), each followed by what the capture reads
// (title, body HTML, visible count, plain text). The streamed parse runs
// two ways: with the body's tree kept whole and read after the parse
// ("streamed"), and as the tool runs it, the body handed over as soon as
// it is whole, serialised, counted and its plain text gathered as the
// parse frees it ("handed over").
//
// Peak memory: each measurement runs in a fresh copy of this program, on
// a page it makes as it goes, piece by piece as a download brings it; the
// whole-page path gathers the pieces first, as http_get does. Printed as
// the peak resident set past that of the program doing nothing, against
// the page's size, on
//   flood      60 MB: a short article among five million <p id=a></p>
//   realistic  10 MB: a 1 MB csdn-like article among navigation,
//              comments and sidebars
// Targets: at most 10x the page on the flood, 3x on the realistic page.
// Time: the three paths on the 1 MB article page of bench/capture, median
// of several runs; target: the streamed parse, as the tool runs it, at
// most 1.05x the whole in processor time.
// Prints figures, asserts nothing.
//
//   page_bench [RUNS]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "whole_page.h"
#include "../capture/pages.h"
#include "../peak.h"

#include "page/charset.h"
#include "page/html.h"
#include "page/plain_text.h"
#include "page/page_stream.h"

namespace {

using Clock = std::chrono::steady_clock;
using Sink = std::function<void(std::string_view)>;

constexpr std::string_view TITLE_CSS = ".title-article";
constexpr std::string_view BODY_CSS = "article";
constexpr std::size_t PIECE = 16 * 1024;  // what a download hands over at once

// Passes text on in pieces of PIECE bytes, as it is made.
struct Pieces {
  const Sink& sink;
  std::string pending;
  void add(std::string_view text) {
    pending += text;
    std::size_t at = 0;
    for (; pending.size() - at >= PIECE; at += PIECE) {
      sink(std::string_view(pending).substr(at, PIECE));
    }
    pending.erase(0, at);
  }
  void flush() {
    if (!pending.empty()) sink(pending);
    pending.clear();
  }
};

// bench/capture's article, to about `size` bytes.
void article(Pieces& out, std::size_t size) { out.add(bench::article_content(size)); }

void head(Pieces& out) {
  out.add("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>bench</title></head>"
          "<body><div class=\"article-header\"><h1 class=\"title-article\">"
          "性能测试：一篇很长的文章</h1></div>\n");
}

// 60 MB: five million empty paragraphs, half before the article, half after.
void flood_page(const Sink& sink) {
  Pieces out{sink, {}};
  head(out);
  for (int i = 0; i < 2500000; ++i) out.add("<p id=a></p>");
  out.add("<article class=\"baidu_pl\"><p>一篇很短的文章。</p></article>\n");
  for (int i = 0; i < 2500000; ++i) out.add("<p id=a></p>");
  out.add("</body></html>\n");
  out.flush();
}

// Around an article, what a blog page holds besides: numbered items
// between `open` and `close`, to about `size` bytes.
void items(Pieces& out, std::size_t size, std::string_view open, std::string_view close,
           const std::function<std::string(const std::string& k)>& item_of) {
  out.add(open);
  for (std::size_t made = 0, n = 0; made < size; ++n) {
    const std::string item = item_of(std::to_string(n));
    made += item.size();
    out.add(item);
  }
  out.add(close);
}

void navigation(Pieces& out, std::size_t size) {
  items(out, size, "<div class=\"toolbar\"><ul class=\"nav\">", "</ul></div>\n",
        [](const std::string& k) {
          return "<li class=\"nav-item\"><a href=\"https://blog.example.com/c/" + k +
                 "\" title=\"栏目 " + k + "\"><img src=\"/i/" + k + ".png\" alt=\"\"><span>栏目 " +
                 k + "</span></a></li>\n";
        });
}

void comments(Pieces& out, std::size_t size) {
  items(out, size, "<div class=\"comment-box\"><ul class=\"comment-list\">", "</ul></div>\n",
        [](const std::string& k) {
          return "<li class=\"comment-line-box\" data-id=\"" + k +
                 "\"><div class=\"comment-info\"><a class=\"name\" href=\"/u/" + k + "\">用户" +
                 k + "</a><span class=\"date\">2024-06-11</span></div>"
                 "<div class=\"comment-content\"><p>谢谢分享，学到了很多。Thanks!</p></div>"
                 "<!-- reply " + k + " --></li>\n";
        });
}

void sidebar(Pieces& out, std::size_t size) {
  items(out, size, "<aside class=\"blog-container-aside\"><div class=\"aside-box\"><dl>",
        "</dl></div></aside>\n", [](const std::string& k) {
          return "<dd><a href=\"/article/details/" + k + "\">推荐文章 " + k +
                 "：一个相关的标题</a><span class=\"read-num\">" + k +
                 " 阅读</span></dd>\n<script>track(" + k + ");</script>\n";
        });
}

// 10 MB: navigation, the 1 MB article, comments and a sidebar.
void realistic_page(const Sink& sink) {
  Pieces out{sink, {}};
  head(out);
  navigation(out, 3 << 20);
  out.add("<article class=\"baidu_pl\"><div id=\"content_views\">\n");
  article(out, 1 << 20);
  out.add("</div></article>\n");
  comments(out, 3 << 20);
  sidebar(out, 3 << 20);
  out.add("<div class=\"footer\"><p>页脚</p></div></body></html>\n");
  out.flush();
}

// bench/capture's page: the 1 MB article alone.
void article_page(const Sink& sink) {
  Pieces out{sink, {}};
  head(out);
  out.add("<article class=\"baidu_pl\"><div id=\"content_views\">\n");
  article(out, 1 << 20);
  out.add("</div></article><div class=\"footer\"><p>页脚</p></div></body></html>\n");
  out.flush();
}

struct Page {
  const char* name;
  void (*make)(const Sink&);
};

const Page PAGES[] = {
    {"flood", flood_page}, {"realistic", realistic_page}, {"article", article_page}};

// What the capture reads, so that both paths do all of their work.
std::size_t read_page(const page::HtmlDocument& doc, const std::optional<std::string>& title) {
  std::size_t n = title ? title->size() : 0;
  n += fixtures::first_html(doc, BODY_CSS).value_or("").size();
  n += fixtures::first_visible_count(doc, BODY_CSS).value_or(0);
  n += page::first_plain_text(doc, BODY_CSS).value_or("").size();
  return n;
}

std::size_t whole_path(const Page& page) {
  std::string body;
  page.make([&](std::string_view piece) { body += piece; });
  const page::HtmlDocument doc =
      fixtures::parse_html(fixtures::decode_body(body, "text/html; charset=utf-8"));
  return read_page(doc, fixtures::first_text(doc, TITLE_CSS));
}

std::size_t streamed_path(const Page& page) {
  page::PageParse parse = page::start_page("text/html; charset=utf-8", TITLE_CSS, BODY_CSS);
  page.make([&](std::string_view piece) { page::feed_page(parse, piece); });
  const page::CapturedPage captured = page::finish_page(parse);
  return read_page(captured.doc, captured.title);
}

// As the tool runs it: the body handed over as soon as it is whole, its
// content freed as the parse went, with its plain text, so that what is
// read is what the other two paths read.
std::size_t handed_path(const Page& page) {
  std::size_t n = 0;
  page::PageParse parse = page::start_page(
      "text/html; charset=utf-8", TITLE_CSS, BODY_CSS,
      [&n](page::ParsedBody body) {
        n += body.html.size() + body.visible + page::finish_plain_text(*body.plain_text).size();
      });
  page.make([&](std::string_view piece) { page::feed_page(parse, piece); });
  const page::CapturedPage captured = page::finish_page(parse);
  return n + (captured.title ? captured.title->size() : 0);
}

std::size_t page_size(const Page& page) {
  std::size_t size = 0;
  page.make([&](std::string_view piece) { size += piece.size(); });
  return size;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall-clock and processor time (all threads) of `work`, in ms.
struct Times {
  std::vector<double> wall, cpu;
};

void time_of(Times& times, const std::function<std::size_t()>& work) {
  const auto start = Clock::now();
  const double cpu_start = cpu_ms();
  volatile std::size_t sink = work();
  (void)sink;
  times.cpu.push_back(cpu_ms() - cpu_start);
  times.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  // One measured run: "--run PAGE whole|streamed|none".
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
    for (const Page& page : PAGES) {
      if (std::strcmp(page.name, argv[2]) != 0) continue;
      if (std::strcmp(argv[3], "whole") == 0) whole_path(page);
      if (std::strcmp(argv[3], "streamed") == 0) streamed_path(page);
      if (std::strcmp(argv[3], "handed") == 0) handed_path(page);
      return 0;
    }
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // Each measured run is a fresh run of this program.
  const auto run = [self = std::string(argv[0])](const char* page, const char* path) {
    return bench::run_process({self, "--run", page, path});
  };

  const long idle = run("flood", "none").peak_kb;
  std::printf("peak resident set past the idle program (%ld KiB), against the page\n", idle);
  std::printf("%-10s %8s %10s %12s %12s %8s %8s %8s\n", "page", "MB", "whole MB",
              "streamed MB", "handed MB", "whole", "streamed", "handed");
  for (const Page& page : {PAGES[0], PAGES[1]}) {
    const double mb = static_cast<double>(page_size(page)) / (1 << 20);
    const long whole = run(page.name, "whole").peak_kb;
    const long streamed = run(page.name, "streamed").peak_kb;
    const long handed = run(page.name, "handed").peak_kb;
    if (whole < 0 || streamed < 0 || handed < 0) {
      std::fprintf(stderr, "page_bench: a measured run failed\n");
      return 1;
    }
    const double whole_mb = static_cast<double>(whole - idle) / 1024;
    const double streamed_mb = static_cast<double>(streamed - idle) / 1024;
    const double handed_mb = static_cast<double>(handed - idle) / 1024;
    std::printf("%-10s %8.1f %10.1f %12.1f %12.1f %7.1fx %7.2fx %7.2fx\n", page.name, mb,
                whole_mb, streamed_mb, handed_mb, whole_mb / mb, streamed_mb / mb,
                handed_mb / mb);
  }
  std::printf("targets: streamed at most 10x on the flood, 3x on the realistic page\n");

  // Time: both paths on bench/capture's page. First each in a fresh
  // program, as a capture meets it: the memory the tree takes comes new
  // from the system either way. Then in one program, after a warm-up,
  // where the whole-page path finds the main thread's heap grown by the
  // runs before while the parser's thread gets a heap of its own.
  const Page& page = PAGES[2];
  std::printf("1 MB article page (%.2f MB), %d runs each, median ms\n",
              static_cast<double>(page_size(page)) / (1 << 20), runs);
  Times idle_times, whole_fresh, streamed_fresh, handed_fresh;
  for (int i = 0; i < runs; ++i) {
    for (auto [times, path] : {std::pair{&idle_times, "none"}, std::pair{&whole_fresh, "whole"},
                               std::pair{&streamed_fresh, "streamed"},
                               std::pair{&handed_fresh, "handed"}}) {
      const bench::ProcessRun r = run(page.name, path);
      times->cpu.push_back(r.cpu_ms);
      times->wall.push_back(r.wall_ms);
    }
  }
  const auto print = [](const char* what, const Times& whole, const Times& streamed,
                        const Times& handed, double idle_cpu, double idle_wall) {
    const double wc = median(whole.cpu) - idle_cpu, sc = median(streamed.cpu) - idle_cpu,
                 hc = median(handed.cpu) - idle_cpu;
    const double ww = median(whole.wall) - idle_wall, sw = median(streamed.wall) - idle_wall,
                 hw = median(handed.wall) - idle_wall;
    std::printf("  %-22s processor: whole %.1f, streamed %.1f (%.3fx), handed over %.1f "
                "(%.3fx); wall clock: whole %.1f, streamed %.1f (%.3fx), handed over %.1f "
                "(%.3fx)\n",
                what, wc, sc, sc / wc, hc, hc / wc, ww, sw, sw / ww, hw, hw / ww);
  };
  print("fresh program each:", whole_fresh, streamed_fresh, handed_fresh,
        median(idle_times.cpu), median(idle_times.wall));
  whole_path(page);
  streamed_path(page);
  handed_path(page);
  Times whole, streamed, handed;
  for (int i = 0; i < runs; ++i) {
    time_of(whole, [&] { return whole_path(page); });
    time_of(streamed, [&] { return streamed_path(page); });
    time_of(handed, [&] { return handed_path(page); });
  }
  print("one program, warm:", whole, streamed, handed, 0, 0);
  return 0;
}
