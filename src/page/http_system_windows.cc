// The HTTP client's system on Windows: Winsock, and curl's own care of
// what its TLS layer (Schannel) holds. The certificate check is in
// certificate_windows.cc, the user's proxy in proxy_windows.cc.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <functional>
#include <optional>

#include <curl/curl.h>

#include "page/http_system.h"

namespace page {

curl_socket_t open_socket(int family, int type, int protocol) {
  return socket(family, type, protocol);
}

int close_socket(curl_socket_t s) { return closesocket(s); }

int port_of(curl_socket_t s, bool peer) {
  sockaddr_storage address{};
  int size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(s, any, &size) : getsockname(s, any, &size)) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(any)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(any)->sin6_port);
  return -1;
}

bool bytes_waiting(curl_socket_t s) {
  WSAPOLLFD waiting{s, POLLRDNORM, 0};
  return WSAPoll(&waiting, 1, 0) != 0;
}

std::optional<std::chrono::milliseconds> since_last_byte(curl_socket_t) { return std::nullopt; }

// The libcurl of the Windows build itself uses no kept connection whose
// TLS layer holds bytes (scripts/windows.sh builds it so).
bool tls_bytes_waiting(CURL*) { return false; }

bool curl_verifies_certificates() { return false; }

// curl reads host names as UTF-8 on Windows, whatever the code page.
void with_utf8_names(const std::function<void()>& request) { request(); }

}  // namespace page
