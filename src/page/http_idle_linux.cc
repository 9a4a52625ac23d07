// The idle rule's look at a socket on Linux: TCP_INFO says when the last
// byte came, which curl's own progress cannot tell apart from a header
// line that trickles in.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include <curl/curl.h>

#include "page/http_system.h"

namespace page {

std::optional<std::chrono::milliseconds> since_last_byte(curl_socket_t s) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (s != CURL_SOCKET_BAD && getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
      size >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
  }
  return std::nullopt;
}

}  // namespace page
