// Runs one capture with HTTP options a test chooses (a CA to trust, short
// time-outs), writing into the current directory, so that the network
// paths the tool cannot be configured for are tested through the same
// code. Exit status 0 when the file was written, 1 when not, 2 for usage.
// --then captures one more address after it, in the same run and so over
// the connections the earlier ones kept, as the tool's loop does, once a
// line comes on standard input (the user's Enter: the test decides what
// happens meanwhile); then the status is 0 when every file was written.
// Without CCS_HEAD and CSS_TEXT each address is captured with the
// selectors of its row of the site table, as the tool's loop does; an
// address of no site is a usage error.
//
//   capture_driver URL [CCS_HEAD CSS_TEXT] [--ca FILE]
//                  [--connect-timeout-ms N] [--idle-timeout-ms N]
//                  [--resolve HOST:PORT:ADDRESS]
//                  [--total-timeout-ms N] [--then URL]...

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "zemblo/capture.h"
#include "zemblo/sites.h"

int main(int argc, char** argv) {
  // Options begin with "--", which no selector does.
  const bool selectors = argc >= 4 && std::string(argv[2]).rfind("--", 0) != 0;
  if (argc < 2 || argc == 3) {
    std::fprintf(stderr, "usage: capture_driver URL [CCS_HEAD CSS_TEXT] [options]\n");
    return 2;
  }
  zemblo::CaptureOptions options;
  std::vector<std::string> urls = {argv[1]};
  for (int i = selectors ? 4 : 2; i + 1 < argc; i += 2) {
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
    } else if (flag == "--then") {
      urls.push_back(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  for (const std::string& url : urls) {
    if (!selectors && zemblo::find_site(url) == nullptr) {
      std::fprintf(stderr, "no site's address: %s\n", url.c_str());
      return 2;
    }
  }
  bool all_written = true;
  for (std::size_t k = 0; k < urls.size(); ++k) {
    std::string enter;
    if (k > 0 && !std::getline(std::cin, enter)) return 2;
    const zemblo::SiteRule* site = zemblo::find_site(urls[k]);
    all_written = zemblo::spider_csdn(urls[k], selectors ? argv[2] : site->ccs_head,
                                      selectors ? argv[3] : site->css_text, options) &&
                  all_written;
  }
  return all_written ? 0 : 1;
}
