// Runs one capture with HTTP options a test chooses (a CA to trust, short
// time-outs), writing into the current directory, so that the network
// paths the tool cannot be configured for are tested through the same
// code. Exit status 0 when the file was written, 1 when not, 2 for usage.
//
//   capture_driver URL CCS_HEAD CSS_TEXT [--ca FILE]
//                  [--connect-timeout-ms N] [--idle-timeout-ms N]
//                  [--resolve HOST:PORT:ADDRESS]
//                  [--total-timeout-ms N]

#include <cstdio>
#include <string>

#include "zemblo/capture.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: capture_driver URL CCS_HEAD CSS_TEXT [options]\n");
    return 2;
  }
  zemblo::CaptureOptions options;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--ca") {
      options.http.ca_file = argv[i + 1];
    } else if (flag == "--connect-timeout-ms") {
      options.http.connect_timeout_ms = std::stol(argv[i + 1]);
    } else if (flag == "--idle-timeout-ms") {
      options.http.idle_timeout_ms = std::stol(argv[i + 1]);
    } else if (flag == "--resolve") {
      options.http.resolve.push_back(argv[i + 1]);
    } else if (flag == "--total-timeout-ms") {
      options.http.total_timeout_ms = std::stol(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  return zemblo::spider_csdn(argv[1], argv[2], argv[3], options) ? 0 : 1;
}
