// How a failed transfer of the HTTP client is reported (http_curl.cc and
// its parts; not part of the page component's interface): curl's codes,
// its TLS layer's certificate findings and the transfer's own record,
// mapped to the tool's failure kinds and their details.
//
//   fail(CURLE_COULDNT_RESOLVE_HOST, curl, transfer, error, url, options)
//       // throws NAME_NOT_RESOLVED, {"blog.csdn.net"}
//   fail(CURLE_PEER_FAILED_VERIFICATION, ...)
//       // throws CERTIFICATE_REFUSED, {"证书已过期或尚未生效", host}: what
//       // OpenSSL found (X509_V_ERR_CERT_HAS_EXPIRED)

#ifndef PAGE_HTTP_FAILURES_H_
#define PAGE_HTTP_FAILURES_H_

#include <string>

#include <curl/curl.h>

#include "page/http.h"
#include "page/http_transfer.h"

namespace page {

// Throws the failure the transfer is reported as: what a callback threw
// or a refused certificate first, then family by family (the tool's own
// limits, the address and redirects, connecting, TLS, what the server
// sent); a code no family claims is reported with curl's own words
// (DOWNLOAD_FAILED). `error` is curl's error buffer, `url` the address
// asked for.
[[noreturn]] void fail(CURLcode code, CURL* curl, const Transfer& transfer, const char* error,
                       const std::string& url, const HttpOptions& options);

// Whether a receive error is the end of a body that lasts until the
// connection closes: a TLS close without close_notify, which curl's
// Schannel reports so, without a word, and OpenSSL's as the end of the
// stream; for a body of a length or in chunks it is a cut (fail).
bool ended_at_close(const Transfer& transfer, const char* error);

}  // namespace page

#endif  // PAGE_HTTP_FAILURES_H_
