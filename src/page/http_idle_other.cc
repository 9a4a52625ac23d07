// The idle rule's look at a socket where the system does not say when the
// last byte came (macOS, the BSDs): whole header lines count as progress
// instead.

#include <chrono>
#include <optional>

#include <curl/curl.h>

#include "page/http_system.h"

namespace page {

std::optional<std::chrono::milliseconds> since_last_byte(curl_socket_t) { return std::nullopt; }

}  // namespace page
