// The tool as it runs, the clipboard loop and all, that may trust one more
// CA besides the system's: the test CA of loopback servers over TLS. On
// Windows it is linked with a Windows folder of the test's (the stand-in
// file browser).
//
//   zemblo_test_build [--ca FILE]

#include <cstdio>
#include <string>

#include "zemblo/capture.h"
#include "zemblo/loop.h"

int main(int argc, char** argv) {
  zemblo::CaptureOptions options;
  if (argc == 3 && std::string(argv[1]) == "--ca") {
    options.http.ca_file = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: zemblo_test_build [--ca FILE]\n");
    return 2;
  }
  zemblo::LoopIo io;
  io.capture = [&options](const std::string& url, const zemblo::SiteRule& site) {
    zemblo::spider_csdn(url, site.ccs_head, site.css_text, options);
  };
  return zemblo::run_loop(io);
}
