#include "page/page_fetch.h"

#include <optional>
#include <utility>

#include "errors/failure.h"

namespace page {

CapturedPage fetch_page(const std::string& url, const std::string& user_agent,
                        const HttpOptions& http, std::string_view title_css,
                        std::string_view body_css, BodyHandler on_body) {
  std::optional<PageParse> parse;
  // With the first body byte, or after the download for a page without
  // any: the status is known, and with it whether there is a page.
  const auto start = [&](const HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      throw errors::failure_error(errors::Failure::STATUS_NOT_OK, {std::to_string(head.status)});
    }
    parse = start_page(head.content_type, title_css, body_css, std::move(on_body));
  };
  HttpOptions options = http;
  options.on_body = [&](const HttpResponse& head, std::string_view piece) {
    if (!parse) start(head);
    feed_page(*parse, piece);
  };
  const HttpResponse response = http_get(url, user_agent, options);
  if (!parse) start(response);
  return finish_page(*parse);
}

}  // namespace page
