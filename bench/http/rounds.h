// Two page::http_get calls of the same host, one after the other in one
// thread, per round; each round on a thread of its own, so that it starts
// with nothing kept. Prints each round and the medians in round trips of
// `round_trip_ms`, and asserts nothing.
//
//   measure_rounds("http://127.0.0.1:4000/article/", 3, {}, 10000, 300.0);
//   // round 1: first request 3.01 round trips, second 1.00
//   // ... median of 3: first 3.01, second 1.00 round trips

#ifndef BENCH_HTTP_ROUNDS_H_
#define BENCH_HTTP_ROUNDS_H_

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "errors/failure.h"
#include "page/http.h"

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Requests base + "1" and base + "2"; a body of another size than
// `body_size` is said.
inline void measure_rounds(const std::string& base, int rounds, const page::HttpOptions& options,
                           std::size_t body_size, double round_trip_ms) {
  using Clock = std::chrono::steady_clock;
  auto round_trips = [round_trip_ms](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / round_trip_ms;
  };
  std::vector<double> first, second;
  for (int round = 0; round < rounds; ++round) {
    std::thread([&] {
      try {
        const Clock::time_point start = Clock::now();
        const page::HttpResponse a = page::http_get(base + "1", "Bench/1.0", options);
        const Clock::time_point between = Clock::now();
        const page::HttpResponse b = page::http_get(base + "2", "Bench/1.0", options);
        const Clock::time_point end = Clock::now();
        if (a.body.size() != body_size || b.body.size() != body_size) {
          std::printf("round %d: a body of another size\n", round + 1);
        }
        first.push_back(round_trips(between - start));
        second.push_back(round_trips(end - between));
      } catch (const errors::Error& e) {
        std::printf("round %d: %s\n", round + 1, e.text().c_str());
      }
    }).join();
    if (first.size() == static_cast<std::size_t>(round + 1)) {
      std::printf("round %d: first request %.2f round trips, second %.2f\n", round + 1,
                  first.back(), second.back());
    }
  }
  if (first.empty()) return;
  std::printf("http_get of one host (%s), %.0f ms round trip, median of %zu: first %.2f, "
              "second %.2f round trips (target: second <= 1.3)\n",
              base.substr(0, base.find(':')).c_str(), round_trip_ms, first.size(),
              median(first), median(second));
  std::fflush(stdout);
}

}  // namespace bench

#endif  // BENCH_HTTP_ROUNDS_H_
