// Addresses as libcurl's own parser reads them, for the HTTP client
// (http_curl.cc and its parts; not part of the page component's
// interface): a part of an address, a host's ASCII form, and the
// addresses refused before curl would guess at them.
//
//   url_part("https://例子.测试/a", CURLUPART_HOST)              // "例子.测试"
//   url_part("https://例子.测试/a", CURLUPART_HOST, ASCII_HOST)  // "xn--fsqu00a.xn--0zwm56d"
//   url_part("no address", CURLUPART_HOST)                      // ""
//   check_url("ftp://127.0.0.1/x")  // throws ADDRESS_UNSUPPORTED

#ifndef PAGE_HTTP_URL_H_
#define PAGE_HTTP_URL_H_

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace page {

// What asks curl_url for a host's ASCII form ("xn--fsqu00a.xn--0zwm56d"
// for "例子.测试"), where libcurl can make it.
#if LIBCURL_VERSION_NUM >= 0x075800
constexpr unsigned int ASCII_HOST = CURLU_PUNYCODE;
#else
constexpr unsigned int ASCII_HOST = 0;
#endif

// `part` of `url` (curl_url_get with `flags`); "" when curl cannot parse
// the address or it has no such part.
std::string url_part(const std::string& url, CURLUPart part, unsigned int flags = 0);

// Whether `text` is ASCII throughout.
bool ascii(std::string_view text);

// Refuses up front what curl would otherwise guess at or mis-report: an
// address without a scheme (curl would add "http://"), or with other
// words around it, and an international host name that has no ASCII
// form (which curl would call a malformed address). Throws
// ADDRESS_UNSUPPORTED (a scheme but http and https), ADDRESS_INVALID or
// NAME_NOT_RESOLVED.
void check_url(const std::string& url);

}  // namespace page

#endif  // PAGE_HTTP_URL_H_
