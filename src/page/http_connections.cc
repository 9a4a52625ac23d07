// The connections under a transfer: which one a request has, whether a
// kept one may carry it, and whether it has gone quiet for too long.

#include "page/http_connections.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/http_system.h"
#include "page/http_transfer.h"
#include "page/http_url.h"

namespace page {

using errors::Failure;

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

}  // namespace page
