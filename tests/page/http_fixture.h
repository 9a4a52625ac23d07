// The loopback server of http_fixture.py, started once per test file
// that asks for it and ended by itself when the test process ends.
//
//   page::http_get(http_fixture::http("/page"), agent)   -> 200, "<html>…"

#ifndef TESTS_PAGE_HTTP_FIXTURE_H_
#define TESTS_PAGE_HTTP_FIXTURE_H_

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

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

}  // namespace http_fixture

#endif  // TESTS_PAGE_HTTP_FIXTURE_H_
