// The request as curl is told it: the kept handle made ready, and every
// option and callback of one try.

#include "page/http_request.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/http.h"
#include "page/http_connections.h"
#include "page/http_system.h"
#include "page/http_transfer.h"

namespace page {

using errors::Failure;
using errors::failure_error;
namespace {

void check(CURLcode code) {
  if (code != CURLE_OK) {
    throw failure_error(Failure::NETWORK_SETUP, {curl_easy_strerror(code)});
  }
}

CurlList list_of(const std::vector<std::string>& lines) {
  CurlList list(nullptr, curl_slist_free_all);
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();  // `grown` is the same list, grown
    list.reset(grown);
  }
  return list;
}

std::string settings_of(const HttpOptions& options) {
  std::string settings = options.ca_file;
  for (const std::string& line : options.resolve) settings += '\0' + line;
  return settings;
}

// What the request offers in Accept-Encoding: of the compressions servers
// use for pages, those this libcurl decodes ("gzip, br"); nullptr, no
// header, for none.
const char* accepted_encodings() {
  static const std::string ENCODINGS = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string list;
    if ((info->features & CURL_VERSION_LIBZ) != 0) list = "gzip";
    if ((info->features & CURL_VERSION_BROTLI) != 0) list += list.empty() ? "br" : ", br";
    return list;
  }();
  return ENCODINGS.empty() ? nullptr : ENCODINGS.c_str();
}

// Everything the request is made with: where to, what is allowed
// (schemes, redirects, certificates), the limits, and the callbacks
// that fill `transfer`. curl keeps `transfer` by pointer, so it must
// outlive the transfer; the handle's own lists and buffers outlive it.
void set_options(KeptHandle& kept, const std::string& url, const HttpOptions& options,
                 Transfer& transfer) {
  CURL* c = kept.curl;
  check(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
  check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, kept.headers.get()));
  check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L));
  check(curl_easy_setopt(c, CURLOPT_MAXREDIRS,
                         static_cast<long>(options.max_redirects)));
  // Where curl does not verify certificates, on_connection does, before
  // the request goes out.
  const long verify = curl_verifies_certificates() ? 1L : 0L;
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2 * verify));
  if (!options.ca_file.empty()) {
    check(curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str()));
  }
  check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         options.connect_timeout_ms));
  check(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.total_timeout_ms));
  check(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress));
  check(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer));
  check(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options.max_body)));
  check(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write));
  check(curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer));
  check(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header));
  check(curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer));
  // A proxy's answer to CONNECT is no response of the server's: on_head
  // must not take it for the final one.
  check(curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  check(curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket));
  check(curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &kept.sockets));
  check(curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket));
  check(curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &kept.sockets));
  check(curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connection));
  check(curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer));
  check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, kept.error));
  // No signals: the tool's own handlers stay undisturbed.
  check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  // A page comes compressed where the server offers it, and is decoded as
  // it arrives; the body limit counts the decoded bytes (on_write).
  check(curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, accepted_encodings()));
  use_system_proxy(c, url);
  if (kept.resolve) check(curl_easy_setopt(c, CURLOPT_RESOLVE, kept.resolve.get()));
}

}  // namespace

void prepare(KeptHandle& kept, const std::string& user_agent, const HttpOptions& options) {
  std::string settings = settings_of(options);
  // curl names no connection to close, so an unfit one goes with all the
  // handle keeps: a new connection costs less than the wrong article.
  const bool fit = std::all_of(kept.sockets.begin(), kept.sockets.end(), fit_for_reuse);
  if (kept.curl != nullptr && (kept.made_for != settings || !fit)) kept.drop();
  if (kept.curl == nullptr) {
    kept.curl = curl_easy_init();
    if (kept.curl == nullptr) throw std::bad_alloc();
    kept.made_for = std::move(settings);
  } else {
    curl_easy_reset(kept.curl);
  }
  kept.error[0] = '\0';
  // "Accept:" with nothing after it removes curl's default Accept header:
  // the User-Agent is the request's own header, and Accept-Encoding
  // (set_options) the only other.
  kept.headers = list_of({"User-Agent: " + user_agent, "Accept:"});
  kept.resolve = list_of(options.resolve);
}

CURLcode perform(KeptHandle& kept, const std::string& url, const HttpOptions& options,
                 Transfer& transfer) {
  transfer.sockets = &kept.sockets;
  transfer.ca_file = &options.ca_file;
  transfer.kept_before = kept.sockets;
  transfer.max_body = options.max_body;
  transfer.idle_timeout_ms = options.idle_timeout_ms;
  transfer.start = Clock::now();
  transfer.last_progress = transfer.start;
  transfer.curl = kept.curl;
  transfer.on_progress = &options.on_progress;
  transfer.on_body = &options.on_body;
  transfer.on_head = &options.on_head;
  set_options(kept, url, options, transfer);
  return curl_easy_perform(kept.curl);
}

}  // namespace page
