// Time of a whole capture of a ~1 MB article page (fetch, decode, parse,
// select, serialise, pre-clean, convert, write) against only fetching the
// same page, both from a loopback server in this process, and the time of
// each step. Targets: the capture takes at most twice the fetch; its local
// steps (all but the fetch) at most 1.5 times the libxml2 parse among them.
// Prints figures, asserts nothing.
//
//   capture_bench [RUNS]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adapters/page/charset.h"
#include "adapters/page/html.h"
#include "adapters/page/http.h"
#include "quenlo/quenlo.h"
#include "zemblo/zemblo.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A csdn-like article: headings with empty anchors, paragraphs with
// links, emphasis, code and line breaks, lists, code blocks, quotes and
// tables, repeated to about `size` bytes.
std::string article_page(std::size_t size) {
  std::string body;
  for (int n = 0; body.size() < size; ++n) {
    const std::string k = std::to_string(n);
    body += "<h2><a name=\"t" + k + "\"></a><a id=\"s" + k + "\"></a>第" + k +
            "节 标题 Section</h2>\n";
    body += "<p>这是一段正文，包含 <a href=\"https://example.com/" + k +
            "\">链接文字</a>、<strong>粗体</strong>、<em>斜体</em> 和 <code>code_" + k +
            "()</code>。<br>第二行文字，继续说明问题的细节与背景，以及参考资料。</p>\n";
    body += "<p>Plain English text with a <a href=\"/x\">link</a> and some more words "
            "to fill the line so that paragraphs look like real ones do.</p>\n";
    body += "<ul>\n<li>要点一</li>\n<li>要点二 <b>重要</b></li>\n<li>要点三</li>\n</ul>\n";
    body += "<pre><code class=\"language-cpp\">int main() {\n  return " + k +
            ";\n}\n</code></pre>\n";
    body += "<blockquote><p>引用的文字 " + k + "</p></blockquote>\n";
    body += "<table><thead><tr><th>列一</th><th>列二</th></tr></thead><tbody><tr><td>" +
            k + "</td><td>值</td></tr></tbody></table>\n";
  }
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>bench</title>"
         "</head><body><div class=\"article-header\"><h1 class=\"title-article\">"
         "性能测试：一篇很长的文章 (1 MB)</h1></div>\n<article class=\"baidu_pl\">"
         "<div id=\"content_views\">\n" +
         body + "</div></article><div class=\"footer\"><p>页脚</p></div></body></html>\n";
}

// Serves `response` to every connection until stopped; one connection at
// a time, which is all the benchmark makes.
struct LoopbackServer {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

void serve(LoopbackServer& server, const std::string& response) {
  while (!server.stop) {
    const int conn = accept(server.listener, nullptr, nullptr);
    if (conn < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t sent = 0; sent < response.size() && !request.empty();) {
      const ssize_t n = send(conn, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(conn);
  }
}

bool start(LoopbackServer& server, const std::string& response) {
  server.listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (server.listener < 0 ||
      bind(server.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server.listener, 8) != 0 ||
      getsockname(server.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  server.port = ntohs(address.sin_port);
  server.thread = std::thread(serve, std::ref(server), std::cref(response));
  return true;
}

void stop(LoopbackServer& server) {
  server.stop = true;
  shutdown(server.listener, SHUT_RDWR);
  close(server.listener);
  server.thread.join();
}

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
  const std::string page = article_page(1 << 20);
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  LoopbackServer server;
  if (!start(server, response)) {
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
  adapters::http_get(url, agent);
  if (!zemblo::spider_csdn(url, site.ccs_head, site.css_text, options)) {
    std::fprintf(stderr, "capture_bench: the capture failed\n");
    return 1;
  }

  std::vector<double> fetch, capture;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    adapters::http_get(url, agent);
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
    const adapters::HttpResponse r = adapters::http_get(url, agent);
    lap();
    const std::string text = adapters::decode_body(r.body, r.content_type);
    lap();
    const adapters::HtmlDocument doc = adapters::parse_html(text);
    lap();
    const std::string title = zemblo::filter_title(adapters::first_text(doc, site.ccs_head).value());
    lap();
    const std::string body = adapters::first_html(doc, site.css_text).value();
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
  stop(server);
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
