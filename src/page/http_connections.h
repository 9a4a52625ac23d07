// The connections under a transfer of the HTTP client (http_curl.cc and
// its parts; not part of the page component's interface): the sockets
// curl opens, listed with the handle; the connection a request is given,
// checked before it is used (stray bytes on a kept one, the certificate
// where curl does not verify it); and the idle rule, which counts only
// that connection's bytes.
//
//   curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
//   curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &kept.sockets);
//   curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connection);
//   curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
//   bool fit = std::all_of(kept.sockets.begin(), kept.sockets.end(), fit_for_reuse);

#ifndef PAGE_HTTP_CONNECTIONS_H_
#define PAGE_HTTP_CONNECTIONS_H_

#include <curl/curl.h>

#include "page/http_transfer.h"

namespace page {

// curl's socket callbacks. The sockets curl opens are kept in the
// handle's list (`user`), so that the idle rule can ask the system when a
// byte last came, and a kept connection can be looked at before it is
// used again. Opened as curl would; one that cannot be listed is not
// used, so that none escapes the rules.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address);
int on_close_socket(void* user, curl_socket_t s);

// curl's pre-request callback, when a request (each redirect too) has its
// connection, new or kept, before it is sent: notes which socket it is
// and whether it was kept. A kept one whose TLS layer holds unread bytes
// stops the request (Transfer::stale), as does a certificate refused
// (Transfer::refused) where curl does not verify it itself.
int on_connection(void* user, char*, char*, int primary_port, int local_port);

// Whether an idle kept connection may carry the next request: nothing
// has come on it since its last answer, and the server has not closed it.
bool fit_for_reuse(curl_socket_t s);

// curl's progress callback: reports progress, and stops the transfer
// (Transfer::idle) once the request's connection has brought no byte
// for HttpOptions::idle_timeout_ms.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

}  // namespace page

#endif  // PAGE_HTTP_CONNECTIONS_H_
