// The loopback server of http_fixture.py, started once per test file
// that asks for it and ended by itself when the test process ends.
//
//   page::http_get(http_fixture::http("/page"), agent)   -> 200, "<html>…"
//   http_fixture::send_unasked()   -> what /peer-then-… held back is sent

#ifndef TESTS_PAGE_HTTP_FIXTURE_H_
#define TESTS_PAGE_HTTP_FIXTURE_H_

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http_fixture {

struct Fixture {
  int http_port = 0;
  int self_signed_port = 0;  // 0: no openssl
  int ca_signed_port = 0;
  std::string ca_file;
};

inline const Fixture& fixture() {
  static const Fixture FIXTURE = [] {
    std::string command = std::string("exec \"") + PYTHON3_EXECUTABLE +
                          "\" \"" + HTTP_FIXTURE + "\"";
    FILE* server = popen(command.c_str(), "r");
    if (!server) throw std::runtime_error("cannot start " + command);
    char line[4096] = "";
    if (!std::fgets(line, sizeof line, server)) {
      throw std::runtime_error("no ports from " + command);
    }
    Fixture f;
    std::istringstream in(line);
    in >> f.http_port >> f.self_signed_port >> f.ca_signed_port >> f.ca_file;
    if (f.http_port == 0) throw std::runtime_error("bad fixture line");
    return f;
  }();
  return FIXTURE;
}

inline std::string http(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(fixture().http_port) + path;
}

// Lets the server send what its /peer-then-… routes hold back after their
// answer, and returns once it is sent: on loopback it then lies in the
// client's socket. Asked over a socket of its own, so that no connection
// the client under test keeps is touched.
inline void send_unasked() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(fixture().http_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET /send-unasked HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buffer[512];
    for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  }
  close(s);
  if (answer.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("send-unasked: " + answer);
}

}  // namespace http_fixture

#endif  // TESTS_PAGE_HTTP_FIXTURE_H_
