// The response as it arrives: headers read for what says which response
// is the final one, the body kept or handed over, and progress told.

#include "page/http_transfer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/ascii_case.h"
#include "page/http.h"
#include "page/http_url.h"

namespace page {

using errors::one_line;
namespace {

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

}  // namespace

void learn_head(Transfer& transfer) {
  if (transfer.head_known) return;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) transfer.response.content_type = content_type;
  transfer.head_known = true;
}

bool timed_out_kept(const Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  return transfer.reused && status == 408;
}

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

void report(Transfer& transfer, bool done) {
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

}  // namespace page
