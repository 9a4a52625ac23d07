// The pages the capture benchmarks fetch, and the loopback server that
// sends them (POSIX sockets, one connection at a time).
//
//   bench::LoopbackServer server;
//   bench::start(server, bench::http_response(bench::article_page(1 << 20)));
//   ... "http://127.0.0.1:" + std::to_string(server.port) + "/blog.csdn.net/..." ...
//   bench::stop(server);

#ifndef BENCH_CAPTURE_PAGES_H_
#define BENCH_CAPTURE_PAGES_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace bench {

// csdn-like article content: headings with empty anchors, paragraphs with
// links, emphasis, code and line breaks, lists, code blocks, quotes and
// tables, repeated to about `size` bytes.
inline std::string article_content(std::size_t size) {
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
  return body;
}

// A csdn article page: `before` and `after` go around the article, inside
// the page's body element.
inline std::string csdn_page(const std::string& article, const std::string& head = {},
                             const std::string& before = {}, const std::string& after = {}) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>bench</title>" + head +
         "</head><body>" + before +
         "<div class=\"article-header\"><h1 class=\"title-article\">"
         "性能测试：一篇很长的文章 (1 MB)</h1></div>\n<article class=\"baidu_pl\">"
         "<div id=\"content_views\">\n" +
         article + "</div></article>" + after +
         "<div class=\"footer\"><p>页脚</p></div></body></html>\n";
}

// About `size` bytes, nearly all article.
inline std::string article_page(std::size_t size) { return csdn_page(article_content(size)); }

// A short article after `count` empty paragraphs with an id: an element
// flood, each element 12 bytes of page.
inline std::string flood_page(std::size_t count) {
  std::string flood = "<div class=\"flood\">";
  flood.reserve(flood.size() + count * 12 + 16);
  for (std::size_t i = 0; i < count; ++i) flood += "<p id=a></p>";
  flood += "</div>";
  return csdn_page(article_content(16 << 10), {}, flood);
}

// An article of `count` copies of `item` and nothing else: a flood
// inside the body itself.
inline std::string article_flood_page(std::size_t count, const std::string& item) {
  std::string flood;
  flood.reserve(count * item.size());
  for (std::size_t i = 0; i < count; ++i) flood += item;
  return csdn_page(flood);
}

// What a large article page carries besides its article: inline scripts
// and styles, navigation, a long comment thread, recommended articles, a
// sidebar, a data blob. About `size` bytes with an article of `article`.
inline std::string realistic_page(std::size_t size, std::size_t article) {
  const std::size_t rest = size - std::min(size, article);
  std::string head = "<style>";
  while (head.size() < rest / 20) head += ".c-a .b>li:hover{color:#fc5531;margin:0 4px}\n";
  head += "</style><script>";
  while (head.size() < rest / 10) head += "window.csdn=window.csdn||{};csdn.t=1;\n";
  head += "</script>";
  std::string before = "<div id=\"toolbar\"><ul>";
  for (int i = 0; before.size() < rest / 20; ++i) {
    before += "<li class=\"nav\"><a href=\"https://www.csdn.net/nav/" + std::to_string(i) +
              "\" title=\"频道\"><span>频道 " + std::to_string(i) + "</span></a></li>";
  }
  before += "</ul></div>";
  std::string after = "<div id=\"comments\">";
  for (int i = 0; after.size() < rest * 2 / 5; ++i) {
    const std::string k = std::to_string(i);
    after += "<div class=\"comment-box\"><img class=\"avatar\" src=\"https://a.csdn.net/" + k +
             ".png\" alt=\"\"><div class=\"body\"><a class=\"name\" href=\"/u" + k +
             "\">用户" + k + "</a><span class=\"date\">2020-01-01</span><p>谢谢分享，写得很清楚！"
             "请问第" + k + "节的例子在 Windows 上也能运行吗？</p><span class=\"reply\">回复</span>"
             "</div></div>\n";
  }
  after += "</div><div class=\"recommend\">";
  for (int i = 0; after.size() < rest * 3 / 5; ++i) {
    after += "<div class=\"recommend-item\"><a href=\"https://blog.csdn.net/r/" +
             std::to_string(i) + "\"><h4>推荐文章 " + std::to_string(i) +
             "</h4><p>摘要：相关的内容。</p></a></div>\n";
  }
  after += "</div><aside><ul>";
  for (int i = 0; after.size() < rest * 7 / 10; ++i) {
    after += "<li><a href=\"/tag/" + std::to_string(i) + "\">标签" + std::to_string(i) +
             "</a></li>";
  }
  after += "</ul></aside><script type=\"application/json\">{\"items\":[";
  while (after.size() < rest * 17 / 20) after += "{\"id\":12345,\"t\":\"x\"},";
  after += "{}]}</script>";
  return csdn_page(article_content(article), head, before, after);
}

inline std::string http_response(const std::string& page) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

using Clock = std::chrono::steady_clock;

// Serves one response to every connection until stopped, at
// `bytes_per_second` when that is not 0 (in pieces sent every 10 ms), and
// notes when the last byte of each went out.
struct LoopbackServer {
  int listener = -1;
  int port = 0;
  std::size_t bytes_per_second = 0;
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> last_byte{0};
  // The processor time the server's thread has taken so far, in ns: a
  // benchmark timing its whole process takes it off.
  std::atomic<long long> cpu_ns{0};
  std::atomic<int> answered{0};  // connections served, cpu_ns counted
  std::thread thread;
};

inline long long thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

inline bool send_all(int conn, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = send(conn, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

inline void answer(LoopbackServer& server, int conn, const std::string& response) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t piece =
      server.bytes_per_second == 0 ? response.size() : std::max<std::size_t>(1, server.bytes_per_second / 100);
  Clock::time_point next = Clock::now();
  for (std::size_t at = 0; at < response.size(); at += piece) {
    if (server.bytes_per_second != 0) std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(10);
    if (!send_all(conn, response.data() + at, std::min(piece, response.size() - at))) return;
  }
  server.last_byte = Clock::now().time_since_epoch().count();
}

inline void serve(LoopbackServer& server, const std::string& response) {
  while (!server.stop) {
    const int conn = accept(server.listener, nullptr, nullptr);
    if (conn < 0) continue;
    answer(server, conn, response);
    close(conn);
    server.cpu_ns = thread_cpu_ns();
    ++server.answered;
  }
}

// `response` must outlive the server.
inline bool start(LoopbackServer& server, const std::string& response) {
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

inline void stop(LoopbackServer& server) {
  server.stop = true;
  shutdown(server.listener, SHUT_RDWR);
  close(server.listener);
  server.thread.join();
}

}  // namespace bench

#endif  // BENCH_CAPTURE_PAGES_H_
