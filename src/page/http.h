// The one HTTP request of a capture: a GET over http or https,
// certificates verified. libcurl on every platform (http_curl.cc), with
// what it asks of the system in http_system.h.
//
//   page::HttpResponse r = page::http_get(url, USER_AGENT);
//   if (r.status == 200) use(r.body, r.content_type);
//
// Connections are kept for the run: the second page of a site comes over
// the connection of the first, without a new TCP or TLS set-up. A
// response only ever answers the request just sent: a kept connection on
// which anything waits (an answer nobody asked for, bytes past the last
// answer's end, the "408" some servers send before they close one, also
// where they wait in the TLS layer rather than on the socket) or that the
// server has closed is not used again; the request goes on a new one
// unseen, and is retried once there when the server closed the kept one
// on reading it.
//
// Pages come compressed where the server offers it (gzip, br) and are
// decoded as they arrive: the body, its size limit and every callback see
// the decoded bytes.
//
//   options.on_body = [&](const HttpResponse& head, std::string_view piece) {
//     file.write(piece);  // head.status, head.content_type already known
//   };

#ifndef PAGE_HTTP_H_
#define PAGE_HTTP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace page {

// How far a download has come: the host of the response being received
// (a redirect changes it) and the bytes of its body so far.
struct HttpProgress {
  std::string_view host;
  std::size_t bytes = 0;
  bool done = false;  // the body is whole: the last call of a download
};

struct HttpResponse {
  long status = 0;            // final status, after redirects
  std::string content_type;   // the final response's Content-Type header
  std::string body;           // raw bytes
};

struct HttpOptions {
  std::string ca_file;  // CA file trusted besides the system's (tests)
  long connect_timeout_ms = 15000;
  // No progress for this long fails. Progress is a byte of the body or a
  // whole header line, and any byte where the system tells when one last
  // came (Linux).
  long idle_timeout_ms = 30000;
  long total_timeout_ms = 120000;  // the whole download, redirects included
  std::size_t max_body = std::size_t{64} << 20;
  int max_redirects = 10;
  // Called on the calling thread as the download moves: when a request
  // starts, as its body arrives (not at any set pace) and, done, once the
  // body is whole; never after http_get has returned. What it throws is
  // ignored.
  std::function<void(const HttpProgress&)> on_progress;
  // Addresses for host names, "host:port:address" (tests: a name no
  // resolver knows, "xn--fsqu00a.xn--0zwm56d:80:127.0.0.1").
  std::vector<std::string> resolve;
  // When set, the final response's body is handed here piece by piece as
  // it arrives, in order, instead of being kept in HttpResponse::body
  // (which stays empty). `head` holds the final response's status and
  // Content-Type; the bodies of redirects are never handed over. Called on
  // the calling thread; what it throws stops the download, and http_get
  // throws it on unchanged. The size cap counts the bytes handed over.
  std::function<void(const HttpResponse& head, std::string_view piece)> on_body;
  // When set, called once the final response's headers are in, before
  // any of its body (and also when no body follows): `head` holds its
  // status and Content-Type, so that a caller need not wait for a body
  // to learn the status. Not called for an interim (1xx) response or a
  // redirect that is followed. Called on the calling thread; what it
  // throws stops the download, and http_get throws it on unchanged.
  //
  //   options.on_head = [](const HttpResponse& head) {
  //     if (head.status != 200) throw refused(head.status);  // a 404 whose body never comes
  //   };
  std::function<void(const HttpResponse& head)> on_head;
};

// One GET whose own request headers are "User-Agent: <user_agent>" and
// the compressions it decodes ("Accept-Encoding: gzip, br"); through the
// proxy the environment names (Linux, macOS) or the user's settings
// (Windows). http and https only, also after redirects; certificates verified. The
// address must be one whole absolute http(s) address: no scheme is
// guessed, and blanks or words around it make it invalid.
// An international host name ("http://例子.测试/") is looked up by its
// ASCII form; one that cannot be is NAME_NOT_RESOLVED, like any other
// name no resolver knows.
// Throws Error on any transport failure (not on a status), e.g.
// ADDRESS_INVALID for "blog.csdn.net/x", REDIRECT_UNSUPPORTED for a
// redirect to "file:///etc/passwd", BODY_TOO_LARGE with "64 MiB",
// CERTIFICATE_REFUSED, DEADLINE_PASSED with "120 秒" and the host.
HttpResponse http_get(const std::string& url, const std::string& user_agent,
                      const HttpOptions& options = {});

}  // namespace page

#endif  // PAGE_HTTP_H_
