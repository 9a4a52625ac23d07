// The request of the HTTP client as curl is told it (http_curl.cc and its
// parts; not part of the page component's interface): the handle a thread
// keeps for its requests, made ready for each, and one try of a request
// over it with every option and callback set.
//
//   KeptHandle kept;
//   prepare(kept, user_agent, options);
//   Transfer transfer;
//   CURLcode code = perform(kept, url, options, transfer);

#ifndef PAGE_HTTP_REQUEST_H_
#define PAGE_HTTP_REQUEST_H_

#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "page/http.h"
#include "page/http_transfer.h"

namespace page {

// A list of lines as curl takes them (headers, names to resolve).
using CurlList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// The handle a thread keeps for all its requests, so that they share
// curl's connections, looked-up names and TLS sessions: a site's second
// page comes over the connection of its first. curl keeps the lists, the
// error buffer and the socket list by pointer, so they live as long as
// the handle.
//
// curl itself reuses a connection or TLS session only under the same
// certificate settings (the CA file among them), but it keeps the names
// of CURLOPT_RESOLVE in the handle's name cache, and it matches
// connections by host name, not address: a request made without those
// names would still reach their addresses. So a handle serves one set of
// CA file and names; a request with another starts a new handle, and
// nothing made under one set serves the other.
struct KeptHandle {
  CURL* curl = nullptr;
  std::string made_for;
  std::vector<curl_socket_t> sockets;  // open
  CurlList headers{nullptr, curl_slist_free_all};
  CurlList resolve{nullptr, curl_slist_free_all};
  char error[CURL_ERROR_SIZE] = "";
  bool busy = false;  // a request is under way (on_body may ask again)

  KeptHandle() = default;
  // Closes the connections it keeps, through on_close_socket.
  ~KeptHandle() { drop(); }
  KeptHandle(const KeptHandle&) = delete;
  KeptHandle& operator=(const KeptHandle&) = delete;

  void drop() {
    if (curl != nullptr) curl_easy_cleanup(curl);
    curl = nullptr;
    sockets.clear();
  }
};

// The handle ready for a new request: kept, unless the settings differ
// or a connection it keeps is unfit for another request, and reset to
// curl's defaults (its connections and caches stay). Throws bad_alloc.
void prepare(KeptHandle& kept, const std::string& user_agent, const HttpOptions& options);

// One try of the request over the handle's connections, into `transfer`,
// which curl fills through its callbacks: where to, what is allowed
// (schemes, redirects, certificates), the limits. Throws NETWORK_SETUP
// when curl refuses an option; curl's own result is returned.
CURLcode perform(KeptHandle& kept, const std::string& url, const HttpOptions& options,
                 Transfer& transfer);

}  // namespace page

#endif  // PAGE_HTTP_REQUEST_H_
