// Addresses read by libcurl's own parser, so that what is checked and
// named is what curl then requests.

#include "page/http_url.h"

#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "errors/failure.h"

namespace page {

using errors::Failure;
using errors::failure_error;
using errors::one_line;
namespace {

// Whether the host of `url` has an ASCII form to look up.
bool name_has_ascii_form(const std::string& url) {
  return ASCII_HOST != 0 && !url_part(url, CURLUPART_HOST, ASCII_HOST).empty();
}

}  // namespace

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

}  // namespace page
