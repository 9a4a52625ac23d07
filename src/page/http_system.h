// What the HTTP client (http_curl.cc and its parts) asks of the system
// beside libcurl: its sockets, what waits on a kept connection, when a
// byte last came, the encoding international host names are read in, and
// the system's proxy. http_system_posix.cc and http_system_windows.cc.
//
//   const curl_socket_t s = open_socket(AF_INET, SOCK_STREAM, 0);
//   if (bytes_waiting(s)) ...  // an answer nobody asked for, or the end

#ifndef PAGE_HTTP_SYSTEM_H_
#define PAGE_HTTP_SYSTEM_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "errors/failure.h"

namespace page {

// A socket as curl would open it, and its end.
curl_socket_t open_socket(int family, int type, int protocol);
int close_socket(curl_socket_t s);

// The port of a socket's own end, or of its peer's; -1 when unknown.
int port_of(curl_socket_t s, bool peer);

// Whether a byte, or the end of the stream, waits to be read on `s`.
bool bytes_waiting(curl_socket_t s);

// How long ago `s` last received a byte, where the system tells (Linux);
// nullopt elsewhere.
std::optional<std::chrono::milliseconds> since_last_byte(curl_socket_t s);

// Whether the TLS layer of the connection `curl` has just been given holds
// bytes read from the socket but not by curl, where only the TLS library
// can tell (OpenSSL); false where curl itself does not use such a
// connection again (the Windows build's curl).
bool tls_bytes_waiting(CURL* curl);

// Whether curl verifies the server's certificate itself (OpenSSL). Where
// it does not (Schannel leaves it to a part of Windows that wine lacks),
// refused_certificate does, before a request goes out.
bool curl_verifies_certificates();

// What refuses the certificate of the TLS connection `curl` has just been
// given for `host` (its ASCII form), verified against the system's
// trusted roots and those of `ca_file` (PEM; "" for none); nullopt when
// the certificate holds. Only for an https address. A revocation list
// that cannot be reached refuses nothing. Throws CA_FILE_UNREADABLE.
std::optional<errors::Failure> refused_certificate(CURL* curl, const std::string& host,
                                                   const std::string& ca_file);

// Runs `request` with international host names read as UTF-8, the
// encoding of every text of the tool, whatever the process' locale.
void with_utf8_names(const std::function<void()>& request);

// Sets the proxy for a download from `url` where the system keeps one of
// its own (Windows' settings, which curl does not read); elsewhere curl
// reads the environment's (http_proxy, no_proxy ...) itself.
void use_system_proxy(CURL* curl, const std::string& url);

}  // namespace page

#endif  // PAGE_HTTP_SYSTEM_H_
