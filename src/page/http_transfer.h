// One transfer of the HTTP client as curl runs it (http_curl.cc and its
// parts; not part of the page component's interface): the record its
// callbacks fill, and those that take the response's headers and body
// and tell the caller how far it has come. The rules on connections and
// idle time, which fill the same record, are in http_connections.h.
//
//   Transfer transfer;  // outlives the transfer: curl keeps its address
//   curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
//   curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
//   curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
//   curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

#ifndef PAGE_HTTP_TRANSFER_H_
#define PAGE_HTTP_TRANSFER_H_

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/http.h"

namespace page {

using Clock = std::chrono::steady_clock;

// What one try of a request has come to, as curl's callbacks find it.
struct Transfer {
  HttpResponse response;
  const std::vector<curl_socket_t>* sockets = nullptr;  // the handle's, open
  curl_socket_t socket = CURL_SOCKET_BAD;  // the request's own, once it has one
  std::vector<curl_socket_t> kept_before;  // the handle's, when it started
  bool connected = false;  // the request has its connection, TLS and all
  bool reused = false;  // `socket` was kept from an earlier request
  bool stale = false;   // it was, and held bytes nobody asked for
  const std::string* ca_file = nullptr;
  std::optional<errors::Failure> refused;  // why the server's certificate was
  std::size_t max_body = 0;
  std::size_t received = 0;  // body bytes, kept or handed over
  bool too_big = false;
  bool no_memory = false;
  // The caller's own body handler, and what it threw.
  const std::function<void(const HttpResponse&, std::string_view)>* on_body = nullptr;
  bool head_known = false;
  // Told once the final response's headers are in.
  const std::function<void(const HttpResponse&)>* on_head = nullptr;
  long header_status = 0;       // of the response whose headers arrive
  bool header_location = false;  // it names a Location to follow
  std::string location;          // which, as sent
  bool chunked = false;          // its body comes in chunks
  bool head_told = false;        // trailers end in a blank line too
  std::exception_ptr thrown;
  long idle_timeout_ms = 0;
  curl_off_t last_now = -1;
  Clock::time_point start;
  Clock::time_point last_progress;
  bool idle = false;
  // Of the response being received (each redirect has its own).
  std::size_t header_bytes = 0;
  bool headers_complete = false;
  // Progress, told on when it moved.
  CURL* curl = nullptr;
  const std::function<void(const HttpProgress&)>* on_progress = nullptr;
  std::string url;   // where the response comes from
  std::string host;  // of that address
  std::size_t reported = 0;
};

// The status and Content-Type of the response whose body is arriving:
// curl hands over no body of a redirect it follows.
void learn_head(Transfer& transfer);

// Whether the answer is a "408 Request Timeout" on a kept connection:
// the server gave up on the connection as the request went out, and the
// answer is to no request of this transfer.
bool timed_out_kept(const Transfer& transfer);

// curl's write callback: keeps the body, or hands it to the caller's
// on_body. No exception may cross curl's C frames: each is noted, and
// anything short of n makes curl stop with a write error (too_big,
// no_memory or thrown says why).
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user);

// curl's header callback, for each whole header line, status line and
// blank end line included (a line that never ends is never seen here):
// notes whether the response is the final one and tells on_head when its
// headers are complete. Anything short of n makes curl stop with a write
// error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);

// Tells the caller how far the download has come, when a request starts
// or its body grew, and once more when it is `done`; curl calls its
// progress callback far more often.
void report(Transfer& transfer, bool done = false);

}  // namespace page

#endif  // PAGE_HTTP_TRANSFER_H_
