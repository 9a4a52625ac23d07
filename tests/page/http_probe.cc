// Test helper: one page::http_get, its outcome on standard output.
//
//   http_probe.exe [--ca FILE] URL [IDLE_MS [MAX_BODY [MAX_REDIRECTS [TOTAL_MS]]]]
//     OK <status> <body bytes>       then the Content-Type on a line
//     FAIL <the Chinese message>
//   http_probe.exe [--ca FILE] --each URL...
//     a GET of each address in turn, in one process (so over the
//     connections the earlier ones left), each outcome as above, the
//     test CA of FILE trusted; an item "send-unasked:PORT" instead asks
//     the loopback server on PORT, over a connection of its own, to send
//     what it holds back, and waits until it has
//   http_probe.exe --handed URL [IDLE_MS ...]
//     the one GET with the body handed to on_body: the bytes counted are
//     those handed over; a third line, HEAD MISMATCH, when a piece came
//     with another status or Content-Type than the response's, or the
//     response kept a body too
//
// The arguments are taken from the wide command line, so that an address
// with an international host name arrives whole.

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "page/http.h"
#include "platform/console.h"
#include "errors/failure.h"
#include "platform/windows_text.h"

namespace {

void probe(const std::string& url, page::HttpOptions options, bool handed = false) {
  std::size_t bytes = 0;
  bool mismatch = false;
  page::HttpResponse head;
  if (handed) {
    options.on_body = [&](const page::HttpResponse& h, std::string_view piece) {
      if (bytes > 0 && (h.status != head.status || h.content_type != head.content_type)) {
        mismatch = true;
      }
      head.status = h.status;
      head.content_type = h.content_type;
      bytes += piece.size();
    };
  }
  try {
    const page::HttpResponse response = page::http_get(url, "Probe/1.0", options);
    if (!handed) bytes = response.body.size();
    if (handed && (!response.body.empty() ||
                   (bytes > 0 && (head.status != response.status ||
                                  head.content_type != response.content_type)))) {
      mismatch = true;
    }
    platform::console_line("OK " + std::to_string(response.status) + " " + std::to_string(bytes));
    platform::console_line(response.content_type);
    if (mismatch) platform::console_line("HEAD MISMATCH");
  } catch (const errors::Error& e) {
    platform::console_line("FAIL " + e.text());
  }
}

// GET /send-unasked on a connection of its own; returns once answered.
void send_unasked(int port) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET /send-unasked HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) > 0) {
    char answer[512];
    while (recv(s, answer, sizeof answer, 0) > 0) {
    }
  }
  closesocket(s);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; wide != nullptr && i < argc; ++i) argv.push_back(platform::to_utf8(wide[i]));
  LocalFree(wide);
  if (argv.size() < 2) return 2;
  page::HttpOptions trusting;
  if (argv.size() > 3 && argv[1] == "--ca") {
    trusting.ca_file = argv[2];
    argv.erase(argv.begin() + 1, argv.begin() + 3);
  }
  if (argv[1] == "--each") {
    constexpr std::string_view RELEASE = "send-unasked:";
    for (std::size_t i = 2; i < argv.size(); ++i) {
      if (argv[i].rfind(RELEASE, 0) == 0) {
        send_unasked(std::stoi(argv[i].substr(RELEASE.size())));
      } else {
        probe(argv[i], trusting);
      }
    }
    return 0;
  }
  const bool handed = argv[1] == "--handed";
  if (handed) argv.erase(argv.begin() + 1);
  if (argv.size() < 2) return 2;
  page::HttpOptions options = trusting;
  if (argv.size() > 2) options.idle_timeout_ms = std::stol(argv[2]);
  if (argv.size() > 3) options.max_body = std::stoull(argv[3]);
  if (argv.size() > 4) options.max_redirects = std::stoi(argv[4]);
  if (argv.size() > 5) options.total_timeout_ms = std::stol(argv[5]);
  probe(argv[1], options, handed);
  return 0;
}
