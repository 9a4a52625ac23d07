// A page downloaded and parsed in one go: the GET (http.h) hands its body
// to the parse (page_stream.h) as the bytes arrive, decoded by the
// charset of the response's Content-Type, so that by the last byte little
// is left to do and only the title and the body were kept. An error page
// can hold the selectors too: a final status that is not 2xx is a
// failure as soon as the response's headers are in, before any body.
// The download's total time (HttpOptions::total_timeout_ms) holds for the
// parse too: a page the parser is still busy with then fails as a
// download past it does, and the parse is left to stop on its own thread.
//
//   page::CapturedPage got = page::fetch_page(
//       "https://a.com/1", agent, {}, ".t", "article",
//       [&](std::string html, std::size_t visible) {
//         markdown = convert(html);  // on the parse's thread, the page still coming
//         return false;              // the document need not keep it
//       });
//   *got.title == "标题"
//   404 -> throws Error STATUS_NOT_OK with "404", its body never waited for
//   a parse still running 120 s after the request
//       -> throws Error DEADLINE_PASSED with "120 秒" and the host

#ifndef PAGE_PAGE_FETCH_H_
#define PAGE_PAGE_FETCH_H_

#include <string>
#include <string_view>

#include "page/http.h"
#include "page/page_stream.h"

namespace page {

// GETs `url` as http_get does with `http` (whose on_body is not used:
// the body goes to the parse) and parses it as start_page does with
// `title_css`, `body_css` and `on_body`, which is called exactly once
// when the page has a body. Throws what http_get, start_page, feed_page
// and finish_page throw, Error STATUS_NOT_OK for a final status that is
// not 2xx, and Error DEADLINE_PASSED for a parse not done by the deadline.
CapturedPage fetch_page(const std::string& url, const std::string& user_agent,
                        const HttpOptions& http, std::string_view title_css,
                        std::string_view body_css, BodyHandler on_body = {});

}  // namespace page

#endif  // PAGE_PAGE_FETCH_H_
