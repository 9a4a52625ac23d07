// One capture: an address in, "<title>.md" out, the console told how it
// went. A capture that cannot be completed prints one Chinese line naming
// the cause (FAILED + the text of an errors::Error, e.g. STATUS_NOT_OK
// with "404"), writes no file and leaves an existing file of that name
// untouched.
//
//   spider_csdn("https://blog.csdn.net/u/article/details/1",
//               ".title-article", "article")
//     -> "<filtered title>.md" written, DONE, the file browser opened

#ifndef ZEMBLO_CAPTURE_H_
#define ZEMBLO_CAPTURE_H_

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "page/http.h"
#include "platform/console.h"
#include "platform/file_browser.h"
#include "zemblo/article.h"

namespace zemblo {

// Fetches `url` and converts it. White space around `url` (ASCII and
// U+3000, as a copy from a terminal or an editor leaves) is no part of
// the address. The page is parsed as it arrives (page::fetch_page),
// keeping only its title and body; the body is converted as soon as it is
// whole (article.h). Throws errors::Error: transport failures, a final
// status that is not 2xx, title or body not found, a body the converter
// refuses.
Article fetch_article(const std::string& url, std::string_view ccs_head,
                      std::string_view css_text,
                      const page::HttpOptions& http = {});

// What a capture may do besides its work; the tool uses the defaults.
struct CaptureOptions {
  page::HttpOptions http;
  std::filesystem::path folder;  // empty: the current working directory
  // Throws errors::Error when the browser did not start.
  std::function<void(const std::filesystem::path&)> open_browser =
      platform::open_file_browser;
  std::function<void(std::string_view)> say = platform::console_line;
  // A slow download's progress (progress.h): rewritten in place through
  // `show` where `terminal` says the console is one, else a line at a
  // time through `say`.
  std::function<void(std::string_view)> show = platform::console_text;
  std::function<bool()> terminal = platform::console_is_terminal;
};

// Captures one article: fetch_article (with the download's progress on
// the console once it takes longer than two seconds), write_article,
// PLAIN_TEXT when the body was saved as plain text, DONE,
// then the file browser on the folder (its failure is one warning line,
// the capture still counts). Any failure is one line
// FAILED + "<cause>". Returns whether the file was written.
bool spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text, const CaptureOptions& options);

// The tool's capture: default options.
void spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text);

}  // namespace zemblo

#endif  // ZEMBLO_CAPTURE_H_
