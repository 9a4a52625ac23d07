#include "page/page_fetch.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "errors/failure.h"

namespace page {

CapturedPage fetch_page(const std::string& url, const std::string& user_agent,
                        const HttpOptions& http, std::string_view title_css,
                        std::string_view body_css, BodyHandler on_body) {
  // One deadline from the request to the parsed page: the download's
  // total time holds for the parse too, which a page of many attributes
  // in one tag can keep busy far longer than its download.
  const ParseClock::time_point deadline =
      http.total_timeout_ms > 0
          ? ParseClock::now() + std::chrono::milliseconds(http.total_timeout_ms)
          : ParseClock::time_point::max();
  std::string host;  // of the response, as the download tells it
  std::optional<PageParse> parse;
  // As soon as the final response's headers are in, or with its first
  // body byte, or after the download for a page without any: the status
  // is known, and with it whether there is a page.
  const auto start = [&](const HttpResponse& head) {
    if (parse) return;
    if (head.status < 200 || head.status > 299) {
      throw errors::failure_error(errors::Failure::STATUS_NOT_OK, {std::to_string(head.status)});
    }
    parse = start_page(head.content_type, title_css, body_css, std::move(on_body), deadline);
  };
  HttpOptions options = http;
  options.on_progress = [&host, &http](const HttpProgress& progress) {
    if (host != progress.host) host = progress.host;
    if (http.on_progress) http.on_progress(progress);
  };
  options.on_head = start;
  options.on_body = [&](const HttpResponse& head, std::string_view piece) {
    start(head);
    feed_page(*parse, piece);
  };
  try {
    const HttpResponse response = http_get(url, user_agent, options);
    start(response);
    return finish_page(*parse);
  } catch (const ParseLate&) {
    throw errors::failure_error(errors::Failure::DEADLINE_PASSED,
                                {errors::duration(http.total_timeout_ms), host});
  }
}

}  // namespace page
