#include "zemblo/capture.h"

#include <exception>
#include <new>
#include <system_error>

#include "errors/failure.h"
#include "page/page_fetch.h"
#include "zemblo/article_file.h"
#include "zemblo/progress.h"
#include "zemblo/sites.h"
#include "zemblo/texts.h"

namespace zemblo {
namespace {

// The address in a clipboard text: copied from a terminal or an editor it
// often ends in a line break, from a Chinese document in an ideographic
// space. ASCII white space and U+3000 around it go; anything else stays
// and makes the address invalid, as it should.
std::string_view address_of(std::string_view text) {
  constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
  constexpr std::string_view ASCII_SPACE = " \t\n\v\f\r";
  for (;;) {
    const std::size_t before = text.size();
    while (!text.empty() && ASCII_SPACE.find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
    }
    while (!text.empty() && ASCII_SPACE.find(text.back()) != std::string_view::npos) {
      text.remove_suffix(1);
    }
    if (text.substr(0, IDEOGRAPHIC_SPACE.size()) == IDEOGRAPHIC_SPACE) {
      text.remove_prefix(IDEOGRAPHIC_SPACE.size());
    }
    if (text.size() >= IDEOGRAPHIC_SPACE.size() &&
        text.substr(text.size() - IDEOGRAPHIC_SPACE.size()) == IDEOGRAPHIC_SPACE) {
      text.remove_suffix(IDEOGRAPHIC_SPACE.size());
    }
    if (text.size() == before) return text;
  }
}

// Console messages are one line whatever a cause's text holds, and whole.
std::string one_line(std::string_view text) {
  return errors::one_line(text, std::string_view::npos);
}

// fetch_article with the download's progress on the console; the line
// is gone again when it returns or throws.
Article fetch_shown(const std::string& url, std::string_view ccs_head, std::string_view css_text,
                    const CaptureOptions& options) {
  DownloadProgress progress({options.say, options.show, options.terminal && options.terminal()});
  page::HttpOptions http = options.http;
  http.on_progress = [&progress, &options](const page::HttpProgress& p) {
    progress.update(p);
    if (options.http.on_progress) options.http.on_progress(p);
  };
  return fetch_article(url, ccs_head, css_text, http);
}

}  // namespace

Article fetch_article(const std::string& url, std::string_view ccs_head,
                      std::string_view css_text, const page::HttpOptions& http) {
  BodyMarkdown body;
  const page::CapturedPage page =
      page::fetch_page(std::string(address_of(url)), std::string(USER_AGENT), http, ccs_head,
                       css_text, body_handler(body));
  return article_of(page, body, ccs_head, css_text);
}

bool spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text, const CaptureOptions& options) {
  const std::filesystem::path folder =
      options.folder.empty() ? std::filesystem::path(".") : options.folder;
  bool plain_text = false;
  try {
    const Article article = fetch_shown(url, ccs_head, css_text, options);
    write_article(folder, article);
    plain_text = article.plain_text;
  } catch (const errors::Error& e) {
    options.say(std::string(FAILED) + one_line(e.text()));
    return false;
  } catch (const std::bad_alloc&) {
    options.say(std::string(FAILED) +
                errors::failure_text(errors::Failure::MEMORY_EXHAUSTED));
    return false;
  } catch (const std::exception& e) {
    // Not a failure of the page or the system: say it all the same.
    options.say(std::string(FAILED) + one_line(e.what()));
    return false;
  }
  if (plain_text) options.say(PLAIN_TEXT);
  options.say(DONE);

  std::error_code error;
  std::filesystem::path shown = options.folder.empty()
                                    ? std::filesystem::current_path(error)
                                    : std::filesystem::absolute(folder, error);
  shown = shown.lexically_normal();
  if (!shown.has_filename() && shown.has_relative_path()) shown = shown.parent_path();
  try {
    if (error) throw errors::failure_error(errors::Failure::BROWSER_NO_FOLDER);
    options.open_browser(shown);
  } catch (const errors::Error& e) {
    options.say(one_line(e.text()));
  } catch (const std::exception& e) {
    options.say(one_line(errors::failure_text(errors::Failure::BROWSER_FAILED, {e.what()})));
  }
  return true;
}

void spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text) {
  spider_csdn(url, ccs_head, css_text, CaptureOptions{});
}

}  // namespace zemblo
