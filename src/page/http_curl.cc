// HTTP GET with libcurl, on every platform: the entry point of http.h.
// Its parts: the address (http_url.h), the request as curl is told it
// (http_request.h), the response as it arrives (http_transfer.h), the
// connections under it (http_connections.h) and how a failure is
// reported (http_failures.h); what it asks of the system is in
// http_system.h.

#include "page/http.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/http_failures.h"
#include "page/http_request.h"
#include "page/http_system.h"
#include "page/http_transfer.h"
#include "page/http_url.h"

namespace page {

using errors::Failure;
using errors::failure_error;
namespace {

void global_init() {
  // A function-local static is initialised exactly once, also when
  // several threads arrive together.
  static const CURLcode INIT = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (INIT != CURLE_OK) throw failure_error(Failure::NETWORK_INIT, {curl_easy_strerror(INIT)});
}

// Marks the kept handle in use for one request.
class InUse {
 public:
  explicit InUse(KeptHandle& kept) : kept_(kept) { kept_.busy = true; }
  ~InUse() { kept_.busy = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  KeptHandle& kept_;
};

// One GET, its international host name read as UTF-8.
HttpResponse get(const std::string& url, const std::string& user_agent,
                 const HttpOptions& options) {
  check_url(url);

  // Cleaned up when the thread ends. A request made from inside another's
  // on_body gets a handle of its own, for that request only.
  thread_local KeptHandle thread_handle;
  std::optional<KeptHandle> nested;
  KeptHandle& kept = thread_handle.busy ? nested.emplace() : thread_handle;
  const InUse in_use(kept);
  prepare(kept, user_agent, options);

  // A kept connection the server has closed meanwhile, or sent anything
  // on, was dropped by prepare(); one the server closes on reading the
  // request, before a byte of the answer, is retried once on a new
  // connection by curl; one it answers with a 408, or whose TLS layer
  // holds bytes, here.
  std::optional<Transfer> transfer;
  CURLcode code = perform(kept, url, options, transfer.emplace());
  if ((code == CURLE_OK && timed_out_kept(*transfer)) || transfer->stale) {
    kept.drop();
    prepare(kept, user_agent, options);
    code = perform(kept, url, options, transfer.emplace());
  }
  if (code == CURLE_RECV_ERROR && ended_at_close(*transfer, kept.error)) code = CURLE_OK;
  if (code != CURLE_OK) {
    try {
      fail(code, kept.curl, *transfer, kept.error, url, options);
    } catch (...) {
      // curl may keep a connection whose certificate was refused.
      if (transfer->refused) kept.drop();
      throw;
    }
  }
  report(*transfer, true);

  learn_head(*transfer);
  return std::move(transfer->response);
}

}  // namespace

HttpResponse http_get(const std::string& url, const std::string& user_agent,
                      const HttpOptions& options) {
  if (user_agent.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("User-Agent holds a line break");
  }
  global_init();
  HttpResponse response;
  with_utf8_names([&] { response = get(url, user_agent, options); });
  return response;
}

}  // namespace page
