// Failed transfers mapped to the tool's failures, family by family.

#include "page/http_failures.h"

#include <cstring>
#include <exception>
#include <string>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/http.h"
#include "page/http_transfer.h"
#include "page/http_url.h"

namespace page {

using errors::Failure;
using errors::failure_error;
using errors::failure_text;
using errors::one_line;
using errors::amount;
using errors::duration;
namespace {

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

}  // namespace

void fail(CURLcode code, CURL* curl, const Transfer& transfer, const char* error,
          const std::string& url, const HttpOptions& options) {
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

bool ended_at_close(const Transfer& transfer, const char* error) {
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return *error == '\0' && transfer.headers_complete && !transfer.chunked && length < 0 &&
         transfer.header_status >= 200;
}

}  // namespace page
