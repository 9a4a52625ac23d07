// The second request of a host measured from outside: two GETs per round
// through a relay that http_bench --serve runs (natively, also for this
// program under wine), plain or over TLS.
//
//   http_rounds URL_BASE ROUNDS BODY_BYTES ROUND_TRIP_MS [CA_FILE]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rounds.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: http_rounds URL_BASE ROUNDS BODY_BYTES ROUND_TRIP_MS [CA_FILE]\n");
    return 2;
  }
  page::HttpOptions options;
  if (argc > 5) options.ca_file = argv[5];
  bench::measure_rounds(argv[1], std::max(1, std::atoi(argv[2])), options,
                        static_cast<std::size_t>(std::atoll(argv[3])), std::atof(argv[4]));
  return 0;
}
