// The HTTP client's system on Linux and macOS: BSD sockets, OpenSSL as
// curl's TLS library, a UTF-8 character type for host names, and the
// environment's proxy, which curl reads itself.

#include <locale.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "page/http_system.h"

namespace page {

curl_socket_t open_socket(int family, int type, int protocol) {
  return socket(family, type, protocol);
}

int close_socket(curl_socket_t s) { return close(s); }

int port_of(curl_socket_t s, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(s, any, &size) : getsockname(s, any, &size)) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(any)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(any)->sin6_port);
  return -1;
}

bool bytes_waiting(curl_socket_t s) {
  pollfd waiting{s, POLLIN, 0};
  return poll(&waiting, 1, 0) != 0;
}

// The rest of a record that brought the end of the last answer and more
// after it, which curl leaves there, reading no further than the answer's
// length: a look at the socket cannot see it.
bool tls_bytes_waiting(CURL* curl) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
      session == nullptr || session->backend != CURLSSLBACKEND_OPENSSL ||
      session->internals == nullptr) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(session->internals);
  return SSL_pending(ssl) > 0 || SSL_has_pending(ssl) == 1;
}

bool curl_verifies_certificates() { return true; }

std::optional<errors::Failure> refused_certificate(CURL*, const std::string&,
                                                   const std::string&) {
  return std::nullopt;
}

namespace {

// libcurl looks an international host name ("例子.测试") up by its ASCII
// form, which libidn2 makes from the name read in the encoding of the
// calling thread's locale. The tool sets no locale of its own, so that
// the C library's texts stay English; the calling thread takes a UTF-8
// character type for one request only.
class Utf8CharacterType {
 public:
  Utf8CharacterType() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (utf8_ != static_cast<locale_t>(0)) {
        previous_ = uselocale(utf8_);
        return;
      }
    }
  }
  ~Utf8CharacterType() {
    if (utf8_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8CharacterType(const Utf8CharacterType&) = delete;
  Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

void with_utf8_names(const std::function<void()>& request) {
  const Utf8CharacterType utf8;
  request();
}

void use_system_proxy(CURL*, const std::string&) {}

}  // namespace page
