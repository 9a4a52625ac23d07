// HTTP GET with libcurl, on every platform; what it asks of the system is
// in http_system.h.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "page/http.h"
#include "page/ascii_case.h"
#include "page/http_system.h"
#include "errors/failure.h"

namespace page {

using errors::Failure;
using errors::failure_error;
using errors::failure_text;
using errors::one_line;
using errors::amount;
using errors::duration;
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  HttpResponse response;
  const std::vector<curl_socket_t>* sockets = nullptr;  // the handle's, open
  curl_socket_t socket = CURL_SOCKET_BAD;  // the request's own, once it has one
  std::vector<curl_socket_t> kept_before;  // the handle's, when it started
  bool connected = false;  // the request has its connection, TLS and all
  bool reused = false;  // `socket` was kept from an earlier request
  bool stale = false;   // it was, and held bytes nobody asked for
  const std::string* ca_file = nullptr;
  std::optional<Failure> refused;  // why the server's certificate was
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
void learn_head(Transfer& transfer) {
  if (transfer.head_known) return;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) transfer.response.content_type = content_type;
  transfer.head_known = true;
}

// Whether the answer is a "408 Request Timeout" on a kept connection:
// the server gave up on the connection as the request went out, and the
// answer is to no request of this transfer.
bool timed_out_kept(const Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  return transfer.reused && status == 408;
}

// Keeps the body, or hands it to the caller's on_body. No exception may
// cross curl's C frames: each is noted, and anything short of n makes
// curl stop with a write error.
std::size_t on_write(char* data, std::size_t size, std::size_t count,
                     void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (timed_out_kept(*transfer)) return n;  // no page's body: not handed on
  if (n > transfer->max_body - transfer->received) {
    transfer->too_big = true;
    return 0;
  }
  if (transfer->on_body == nullptr || !*transfer->on_body) {
    try {
      transfer->response.body.append(data, n);
    } catch (const std::bad_alloc&) {
      transfer->no_memory = true;
      return 0;
    }
  } else {
    try {
      learn_head(*transfer);
    } catch (const std::bad_alloc&) {
      transfer->no_memory = true;
      return 0;
    }
    try {
      (*transfer->on_body)(transfer->response, std::string_view(data, n));
    } catch (...) {
      transfer->thrown = std::current_exception();
      return 0;
    }
  }
  transfer->received += n;
  return n;
}

// Notes what says whether the response whose headers arrive is the
// final one: its status, and a Location header, which curl follows on
// any 3xx (an empty one it does not).
void note_header(Transfer& transfer, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    const std::size_t space = line.find(' ');
    transfer.header_status =
        space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
    transfer.header_location = false;
    transfer.location.clear();
    transfer.chunked = false;
    return;
  }
  if (starts_ignoring_case(line, "transfer-encoding:") && contains_ignoring_case(line, "chunked")) {
    transfer.chunked = true;
  }
  constexpr std::string_view LOCATION = "location:";
  if (line.size() <= LOCATION.size() || !starts_ignoring_case(line, LOCATION)) return;
  const std::size_t start = line.find_first_not_of(" \t\r\n", LOCATION.size());
  if (start != std::string_view::npos) {
    transfer.header_location = true;
    const std::size_t end = line.find_last_not_of(" \t\r\n");
    transfer.location.assign(line.substr(start, end + 1 - start));
  }
}

// At the end of a response's headers: tells on_head when it is the final
// response, neither interim (1xx) nor a redirect curl follows.
bool tell_head(Transfer& transfer) {
  const long status = transfer.header_status;
  if (transfer.on_head == nullptr || !*transfer.on_head || transfer.head_told || status < 200 ||
      (status >= 300 && status < 400 && transfer.header_location) || timed_out_kept(transfer)) {
    return true;
  }
  transfer.head_told = true;
  try {
    learn_head(transfer);
    (*transfer.on_head)(transfer.response);
  } catch (...) {
    transfer.thrown = std::current_exception();
    return false;
  }
  return true;
}

// Called for each whole header line, status line and blank end line
// included; a line that never ends is never seen here. Anything short
// of n makes curl stop with a write error.
std::size_t on_header(char* data, std::size_t size, std::size_t count,
                      void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // A header line is progress, also where the system cannot tell when a
  // byte last came (since_last_byte).
  transfer->last_progress = Clock::now();
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) transfer->header_bytes = 0;
  transfer->header_bytes += n;
  transfer->headers_complete = n <= 2 && (data[0] == '\r' || data[0] == '\n');
  note_header(*transfer, std::string_view(data, n));
  if (transfer->headers_complete && !tell_head(*transfer)) return 0;
  return n;
}

std::string url_part(const std::string& url, CURLUPart part, unsigned int flags = 0);

// What asks curl_url for a host's ASCII form ("xn--fsqu00a.xn--0zwm56d"
// for "例子.测试"), where libcurl can make it.
#if LIBCURL_VERSION_NUM >= 0x075800
constexpr unsigned int ASCII_HOST = CURLU_PUNYCODE;
#else
constexpr unsigned int ASCII_HOST = 0;
#endif

// Tells the caller how far the download has come, when a request starts
// or its body grew; curl calls on_progress far more often.
void report(Transfer& transfer, bool done = false) {
  if (transfer.on_progress == nullptr || !*transfer.on_progress) return;
  // From the request on: not every TLS layer lets curl tell while its
  // handshake goes on, and the connect limit bounds that wait.
  if (!transfer.connected && !done) return;
  char* url = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &url);
  const bool started = url != nullptr && transfer.url != url;
  const std::size_t bytes = transfer.received;
  if (!started && !done && bytes == transfer.reported) return;
  try {
    if (started) {
      transfer.url = url;
      transfer.host = one_line(url_part(transfer.url, CURLUPART_HOST));
    }
    transfer.reported = bytes;
    (*transfer.on_progress)(HttpProgress{transfer.host, bytes, done});
  } catch (...) {
    // No exception may cross curl's C frames, and progress is only shown.
  }
}

// The sockets curl opens, kept so that the idle rule can ask the system
// when a byte last came, and a kept connection can be looked at before
// it is used again. Opened as curl would. A connection keeps the
// close callback and its data it was opened with, and is closed in a
// later request or when the handle is cleaned up: the list lives with
// the handle.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& open = *static_cast<std::vector<curl_socket_t>*>(user);
  const curl_socket_t s = open_socket(address->family, address->socktype, address->protocol);
  if (s == CURL_SOCKET_BAD) return s;
  // No exception may cross curl's C frames; a socket that could not be
  // listed is not used, so that none escapes the rules.
  try {
    open.push_back(s);
  } catch (const std::bad_alloc&) {
    close_socket(s);
    return CURL_SOCKET_BAD;
  }
  return s;
}

int on_close_socket(void* user, curl_socket_t s) {
  auto& open = *static_cast<std::vector<curl_socket_t>*>(user);
  open.erase(std::remove(open.begin(), open.end(), s), open.end());
  return close_socket(s);
}

// Called when a request has its connection, new or kept, before it is
// sent, for each redirect too: notes which of the handle's sockets that
// is, so that only its bytes count for the idle rule. A kept connection
// to another site may receive while this one has stalled. A kept one
// whose TLS layer holds unread bytes stops the request, which goes again
// on a new connection (http_get): those bytes answer no request of its.
int on_connection(void* user, char*, char*, int primary_port, int local_port) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->socket = CURL_SOCKET_BAD;
  for (const curl_socket_t s : *transfer->sockets) {
    if (port_of(s, false) == local_port && port_of(s, true) == primary_port) transfer->socket = s;
  }
  const std::vector<curl_socket_t>& before = transfer->kept_before;
  transfer->reused = transfer->socket != CURL_SOCKET_BAD &&
                     std::find(before.begin(), before.end(), transfer->socket) != before.end();
  if (transfer->reused && tls_bytes_waiting(transfer->curl)) {
    transfer->stale = true;
    return CURL_PREREQFUNC_ABORT;
  }
  // Each time, a kept connection too: one whose certificate was refused
  // may have been kept all the same.
  if (!curl_verifies_certificates()) {
    try {
      char* at = nullptr;
      curl_easy_getinfo(transfer->curl, CURLINFO_EFFECTIVE_URL, &at);
      const std::string url = at != nullptr ? at : "";
      if (url_part(url, CURLUPART_SCHEME) == "https") {
        transfer->refused = refused_certificate(
            transfer->curl, url_part(url, CURLUPART_HOST, ASCII_HOST), *transfer->ca_file);
      }
    } catch (...) {
      transfer->refused = Failure::CERTIFICATE_INVALID;
      transfer->thrown = std::current_exception();  // what fail() says
    }
    if (transfer->refused) return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Whether an idle kept connection may carry the next request: nothing
// has come on it since its last answer, and the server has not closed it
// (its end of stream would be readable too). A byte waiting is an answer
// nobody asked for, a stray one or the "408 Request Timeout" some servers
// send before they drop an idle connection; curl 7.88 takes such a
// connection for alive and would hand that answer to the next request.
bool fit_for_reuse(curl_socket_t s) { return !bytes_waiting(s); }

// curl's own low-speed limit counts in whole seconds; this one takes the
// milliseconds of HttpOptions. curl calls it at least once a second.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t,
                curl_off_t ulnow) {
  auto* transfer = static_cast<Transfer*>(user);
  report(*transfer);
  Clock::time_point now = Clock::now();
  curl_off_t moved = dlnow + ulnow;
  if (moved != transfer->last_now) {
    transfer->last_now = moved;
    transfer->last_progress = now;
    return 0;
  }
  auto still = std::chrono::duration_cast<std::chrono::milliseconds>(
      now - transfer->last_progress);
  if (still.count() >= transfer->idle_timeout_ms) {
    // Every byte is progress, those of the headers too, which move neither
    // of curl's counters: the connection knows when one last came.
    const std::optional<std::chrono::milliseconds> quiet = since_last_byte(transfer->socket);
    if (quiet && quiet->count() < transfer->idle_timeout_ms) {
      transfer->last_progress = now - *quiet;
      return 0;
    }
    transfer->idle = true;
    return 1;
  }
  return 0;
}

void global_init() {
  // A function-local static is initialised exactly once, also when
  // several threads arrive together.
  static const CURLcode INIT = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (INIT != CURLE_OK) throw failure_error(Failure::NETWORK_INIT, {curl_easy_strerror(INIT)});
}

std::string url_part(const std::string& url, CURLUPart part, unsigned int flags) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return {};
  char* text = nullptr;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK) {
    return {};
  }
  std::string value = text;
  curl_free(text);
  return value;
}

bool ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the host of `url` has an ASCII form to look up.
bool name_has_ascii_form(const std::string& url) {
  return ASCII_HOST != 0 && !url_part(url, CURLUPART_HOST, ASCII_HOST).empty();
}

// Refuses up front what curl would otherwise guess at or mis-report: an
// address without a scheme (curl would add "http://"), or with other
// words around it, and an international host name that has no ASCII
// form (which curl would call a malformed address).
void check_url(const std::string& url) {
  std::string scheme = url_part(url, CURLUPART_SCHEME);
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    throw failure_error(Failure::ADDRESS_UNSUPPORTED, {one_line(url)});
  }
  const std::string host = url_part(url, CURLUPART_HOST);
  if (scheme.empty() || host.empty()) {
    throw failure_error(Failure::ADDRESS_INVALID, {one_line(url)});
  }
  if (!ascii(host) && !name_has_ascii_form(url)) {
    throw failure_error(Failure::NAME_NOT_RESOLVED, {one_line(host)});
  }
}

void check(CURLcode code) {
  if (code != CURLE_OK) {
    throw failure_error(Failure::NETWORK_SETUP, {curl_easy_strerror(code)});
  }
}

// Certificate verification results (X509_V_ERR_*) of OpenSSL and its
// kin, the TLS libraries libcurl is built with on Linux and macOS.
struct CertificateCode {
  long code;
  Failure problem;
};
const CertificateCode CERTIFICATE_CODES[] = {
    // What libcurl's own host name check leaves when the chain verified
    // (measured with libcurl 7.88 and OpenSSL 3).
    {1, Failure::CERTIFICATE_WRONG_HOST},
    {2, Failure::CERTIFICATE_UNTRUSTED_ISSUER},   // unable to get issuer
    {9, Failure::CERTIFICATE_OUT_OF_DATE},        // not yet valid
    {10, Failure::CERTIFICATE_OUT_OF_DATE},       // expired
    {18, Failure::CERTIFICATE_UNTRUSTED_ISSUER},  // self-signed
    {19, Failure::CERTIFICATE_UNTRUSTED_ISSUER},  // self-signed in chain
    {20, Failure::CERTIFICATE_UNTRUSTED_ISSUER},  // issuer not found locally
    {21, Failure::CERTIFICATE_UNTRUSTED_ISSUER},  // cannot verify the leaf
    {23, Failure::CERTIFICATE_REVOKED},
    {62, Failure::CERTIFICATE_WRONG_HOST},        // OpenSSL's own host check
};

Failure certificate_problem(CURL* curl) {
  long result = 0;
  curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &result);
  for (const CertificateCode& c : CERTIFICATE_CODES) {
    if (c.code == result) return c.problem;
  }
  return Failure::CERTIFICATE_INVALID;
}

// A failure whose one detail is the server's host name.
auto server_error(Failure failure, const std::string& host) {
  return failure_error(failure, {host});
}

// Whether the transfer failed before the end of the response's headers.
// libcurl caps one header line at CURL_MAX_HTTP_HEADER by failing to
// grow its buffer, so "out of memory" before the end of the headers is
// that cap; a cap on all headers together fails as a receive error.
bool in_headers(const Transfer& transfer) { return !transfer.headers_complete; }

// The limits this tool sets itself (body size, idle time) and memory:
// the transfer's own record says which one stopped curl.
void fail_on_limit(CURLcode code, const Transfer& transfer,
                   const HttpOptions& options, const std::string& host) {
  switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      if (transfer.too_big || code == CURLE_FILESIZE_EXCEEDED) {
        throw failure_error(Failure::BODY_TOO_LARGE, {amount(options.max_body)});
      }
      if (transfer.no_memory) throw failure_error(Failure::DOWNLOAD_OUT_OF_MEMORY);
      break;
    case CURLE_OUT_OF_MEMORY:
      if (in_headers(transfer)) throw server_error(Failure::HEADER_TOO_LARGE, host);
      throw failure_error(Failure::DOWNLOAD_OUT_OF_MEMORY);
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.idle) {
        throw failure_error(Failure::IDLE_TIMEOUT, {duration(options.idle_timeout_ms), host});
      }
      break;
    default:
      break;
  }
}

// The address and where redirects led: `where` is the last address
// tried, `url` the one asked for.
void fail_on_address(CURLcode code, const std::string& where, const std::string& url,
                     const std::string& location, const HttpOptions& options,
                     const std::string& host) {
  const std::string location_scheme = url_part(location, CURLUPART_SCHEME);
  switch (code) {
    case CURLE_URL_MALFORMAT:
      // A redirect to a scheme this libcurl has no words for (a build
      // for HTTP alone takes "file:" for no scheme at all).
      if (!location_scheme.empty() && location_scheme != "http" && location_scheme != "https") {
        throw failure_error(Failure::REDIRECT_UNSUPPORTED, {one_line(location)});
      }
      // A redirect to an international name without an ASCII form.
      if (!ascii(host)) throw server_error(Failure::NAME_NOT_RESOLVED, host);
      throw failure_error(Failure::ADDRESS_INVALID, {one_line(where)});
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // The first address was checked, so this is where a redirect led,
      // unless the server answered in HTTP/0.9 (no status line at all).
      const std::string scheme = url_part(where, CURLUPART_SCHEME);
      if (scheme == "http" || scheme == "https") throw server_error(Failure::UNRECOGNISED, host);
      throw failure_error(Failure::REDIRECT_UNSUPPORTED, {one_line(where)});
    }
    case CURLE_TOO_MANY_REDIRECTS:
      throw failure_error(Failure::TOO_MANY_REDIRECTS,
                          {std::to_string(options.max_redirects), one_line(url)});
    default:
      break;
  }
}

// Name look-up, connecting, and the deadlines, which curl reports with
// one code whether or not a connection came about.
void fail_on_connection(CURLcode code, CURL* curl, const std::string& where,
                        const HttpOptions& options, const std::string& host,
                        const std::string& detail) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      throw server_error(Failure::NAME_NOT_RESOLVED, host);
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw failure_error(Failure::PROXY_NOT_RESOLVED, {detail});
    case CURLE_COULDNT_CONNECT:
      throw failure_error(Failure::CANNOT_CONNECT,
                          {host, url_part(where, CURLUPART_PORT, CURLU_DEFAULT_PORT)});
    case CURLE_OPERATION_TIMEDOUT: {
      // libcurl gives this code for its whole-transfer deadline
      // (CURLOPT_TIMEOUT_MS) and for a connection that never came about.
      // A request that was sent (connected, TLS done) met the deadline; so
      // did one that ran as long as the deadline by libcurl's own clock,
      // which may fire a fraction of a millisecond early.
      curl_off_t sent_us = 0, total_us = 0;
      curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &sent_us);
      curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total_us);
      constexpr curl_off_t EARLY_US = 50000;
      if (sent_us > 0 || total_us + EARLY_US >= curl_off_t{options.total_timeout_ms} * 1000) {
        throw failure_error(Failure::DEADLINE_PASSED,
                            {duration(options.total_timeout_ms), host});
      }
      throw server_error(Failure::CONNECT_TIMEOUT, host);
    }
    default:
      break;
  }
}

// TLS: a refused certificate is named by what its verification found.
void fail_on_tls(CURLcode code, CURL* curl, const std::string& host,
                 const std::string& detail) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      throw failure_error(Failure::CERTIFICATE_REFUSED,
                          {failure_text(certificate_problem(curl)), host});
    case CURLE_SSL_CACERT_BADFILE:
      throw failure_error(Failure::CA_FILE_UNREADABLE, {detail});
    case CURLE_SSL_CONNECT_ERROR:
      throw failure_error(Failure::TLS_FAILED, {detail});
    default:
      break;
  }
}

// What the server sent, or failed to send, once connected: all of it
// blamed on the server, named by its host.
void fail_on_reply(CURLcode code, const Transfer& transfer, const char* error,
                   const std::string& host) {
  switch (code) {
    case CURLE_GOT_NOTHING:
      throw server_error(Failure::EMPTY_REPLY, host);
    case CURLE_RECV_ERROR:
      if (in_headers(transfer) && transfer.header_bytes >= CURL_MAX_HTTP_HEADER) {
        throw server_error(Failure::HEADER_TOO_LARGE, host);
      }
      // The end of a TLS connection without close_notify, which curl's
      // Schannel reports so, without a word, and OpenSSL's as the end of
      // the stream: told as the end either way.
      if (*error == '\0') {
        if (transfer.header_bytes == 0 && !transfer.headers_complete) {
          throw server_error(Failure::EMPTY_REPLY, host);
        }
        throw server_error(Failure::INCOMPLETE, host);
      }
      // libcurl's chunked decoder reports a malformed body this way too;
      // only its text tells it from a broken connection.
      if (std::strstr(error, "chunk") != nullptr) throw server_error(Failure::UNRECOGNISED, host);
      throw server_error(Failure::INTERRUPTED, host);
    case CURLE_SEND_ERROR:
      throw server_error(Failure::INTERRUPTED, host);
    case CURLE_PARTIAL_FILE:
      throw server_error(Failure::INCOMPLETE, host);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      throw server_error(Failure::UNRECOGNISED, host);
    default:
#if LIBCURL_VERSION_NUM >= 0x080600
      // Newer libcurl names its header caps by their own code.
      if (code == CURLE_TOO_LARGE) throw server_error(Failure::HEADER_TOO_LARGE, host);
#endif
      break;
  }
}

// Maps a failed transfer to the failure it is reported as, family by
// family; a code no family claims is reported with curl's own words.
[[noreturn]] void fail(CURLcode code, CURL* curl, const Transfer& transfer,
                       const char* error, const std::string& url,
                       const HttpOptions& options) {
  if (transfer.thrown) std::rethrow_exception(transfer.thrown);
  if (transfer.refused) {
    char* at = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &at);
    throw failure_error(Failure::CERTIFICATE_REFUSED,
                        {failure_text(*transfer.refused),
                         one_line(url_part(at ? at : url, CURLUPART_HOST))});
  }
  std::string detail = one_line(*error ? error : curl_easy_strerror(code));
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  std::string where = effective ? effective : url;
  const std::string host = one_line(url_part(where, CURLUPART_HOST));
  fail_on_limit(code, transfer, options, host);
  fail_on_address(code, where, url, transfer.location, options, host);
  fail_on_connection(code, curl, where, options, host, detail);
  fail_on_tls(code, curl, host, detail);
  fail_on_reply(code, transfer, error, host);
  throw failure_error(Failure::DOWNLOAD_FAILED, {detail});
}

using List = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

List list_of(const std::vector<std::string>& lines) {
  List list(nullptr, curl_slist_free_all);
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();  // `grown` is the same list, grown
    list.reset(grown);
  }
  return list;
}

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
  List headers{nullptr, curl_slist_free_all};
  List resolve{nullptr, curl_slist_free_all};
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

std::string settings_of(const HttpOptions& options) {
  std::string settings = options.ca_file;
  for (const std::string& line : options.resolve) settings += '\0' + line;
  return settings;
}

// The handle ready for a new request: kept, unless the settings differ,
// and reset to curl's defaults (its connections and caches stay).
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

// One try of the request over the handle's connections, into `transfer`.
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

// Whether a receive error is the end of a body that lasts until the
// connection closes: a TLS close without close_notify, which curl's
// Schannel reports so, without a word, and OpenSSL's as the end of the
// stream; for a body of a length or in chunks it is a cut (fail_on_reply).
bool ended_at_close(const Transfer& transfer, const char* error) {
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return *error == '\0' && transfer.headers_complete && !transfer.chunked && length < 0 &&
         transfer.header_status >= 200;
}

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
