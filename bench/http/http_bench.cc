// Time of two page::http_get calls of the same host, one after the
// other in one thread, through a relay on 127.0.0.1 that holds every
// piece of data 150 ms in each direction and a new connection one round
// trip before it carries anything (as the TCP handshake would): a round
// trip costs 300 ms, as to a far site. A local HTTP/1.1 server keeps its
// connections open behind the relay. Figures are in round trips; a new
// connection costs one more than a request on a kept one. Target: the
// second request at most 1.3 round trips. Each round runs on a thread of
// its own, so it starts with nothing kept. Prints figures, asserts
// nothing.
//
//   http_bench [ROUNDS]
//   http_bench --serve [UPSTREAM_PORT [BITS_PER_SECOND]]
//     only the relay (and, without an upstream, the server): prints the
//     relay's port, then relays until standard input ends; for clients
//     of other processes (http_rounds, under wine too) and to servers of
//     their own (a TLS one, compressed pages), at a link's rate if given

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "page/http.h"
#include "rounds.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds ONE_WAY(150);
constexpr double ROUND_TRIP_MS = 300.0;

int listen_on_loopback(int& port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(s, 16);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return s;
}

int connect_to_loopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return s;
}

bool write_all(int s, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(s, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A keep-alive server: every request, whatever its path, gets the page.
void serve_connection(int s, const std::string& response) {
  std::string request;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = request.find("\r\n\r\n")) != std::string::npos;) {
      request.erase(0, end + 4);
      if (!write_all(s, response.data(), response.size())) break;
    }
  }
  close(s);
}

// The link's rate in bits per second; 0 for none.
long long rate_bits = 0;

// One direction of a relayed connection: what `from` sends reaches `to`
// ONE_WAY later, in order, and never before `open_at`; at the link's rate
// a piece also waits for the pieces before it to be sent and takes its
// own time to send.
void carry(int from, int to, Clock::time_point open_at) {
  struct Piece {
    Clock::time_point due;
    std::string data;  // empty: the end
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Piece> pieces;
  std::thread writer([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] { return !pieces.empty(); });
      Piece piece = std::move(pieces.front());
      pieces.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(piece.due);
      if (piece.data.empty() || !write_all(to, piece.data.data(), piece.data.size())) {
        shutdown(to, SHUT_WR);
        return;
      }
    }
  });
  char buffer[16384];
  Clock::time_point sent = open_at;
  for (;;) {
    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
    const long long bits = n > 0 ? 8LL * n : 0;
    sent = std::max(Clock::now(), sent) +
           std::chrono::nanoseconds(rate_bits > 0 ? bits * 1000000000LL / rate_bits : 0);
    const Clock::time_point due = sent + ONE_WAY;
    const std::lock_guard<std::mutex> lock(mutex);
    pieces.push_back({due, n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : ""});
    arrived.notify_one();
    if (n <= 0) break;
  }
  writer.join();
}

void relay_connection(int client, int server_port) {
  const int server = connect_to_loopback(server_port);
  const Clock::time_point open_at = Clock::now() + 2 * ONE_WAY;
  std::thread back(carry, server, client, open_at);
  carry(client, server, open_at);
  back.join();
  close(server);
  close(client);
}

// Accepts for ever on a thread of its own; the process's end stops it.
template <typename Serve>
int start_accepting(Serve serve) {
  int port = 0;
  const int listener = listen_on_loopback(port);
  std::thread([listener, serve] {
    for (;;) {
      const int s = accept(listener, nullptr, nullptr);
      if (s < 0) return;
      std::thread(serve, s).detach();
    }
  }).detach();
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve = argc > 1 && std::string(argv[1]) == "--serve";
  const std::string body(10000, 'x');
  const auto response = std::make_shared<const std::string>(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  const int server_port = serve && argc > 2
                              ? std::atoi(argv[2])
                              : start_accepting([response](int s) { serve_connection(s, *response); });
  const int relay_port = start_accepting([server_port](int s) { relay_connection(s, server_port); });
  if (serve && argc > 3) rate_bits = std::atoll(argv[3]);
  if (serve) {
    std::printf("%d\n", relay_port);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bench::measure_rounds("http://127.0.0.1:" + std::to_string(relay_port) + "/article/", rounds,
                        {}, body.size(), ROUND_TRIP_MS);
  return 0;
}
