#include "zemblo.h"

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "page/html.h"
#include "page/plain_text.h"
#include "page/page_stream.h"
#include "errors/failure.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "progress.h"
#include "quenlo/quenlo.h"
#include "utf8/utf8.h"

namespace zemblo {

const std::array<SiteRule, 3> SITE_RULES = {{
    {"csdn.net/", ".title-article", "article"},
    {"bbsmax.com/", ".title", ".post-content"},
    {"cnblogs.com/", "#cb_post_title_url > span", ".postBody"},
}};

const SiteRule* find_site(std::string_view url) {
  for (const SiteRule& rule : SITE_RULES) {
    if (url.find(rule.marker) != std::string_view::npos) return &rule;
  }
  return nullptr;
}

namespace {

bool kept_in_title(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= U'0' && c <= U'9') || c == U'^' || (c >= 0x4E00 && c <= 0x9FA5);
}

std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (std::size_t n = utf8::space_at(text, i)) i += n;
  return i;
}

// Moves text[from, to) down to text[at, ...) and returns where it ends:
// the passes below compact the text in place, since what they keep only
// ever moves towards the front and what they still read lies after it.
std::size_t keep(std::string& text, std::size_t at, std::size_t from, std::size_t to) {
  if (at != from && to > from) std::memmove(text.data() + at, text.data() + from, to - from);
  return at + (to - from);
}

// Replace-all of "<a(?:\s[^>]*)?>\s*</a>" with empty text, in place. The
// pattern cannot backtrack usefully: the optional group, when it starts,
// runs to the first ">" after it, and the blanks before "</a>" are taken
// whole. So each "<a" has at most one candidate end, decided by the next
// ">" and the blanks after it; both are cached so that a run of "<a "
// candidates sharing one ">" costs one scan, and the pass stays linear.
void remove_empty_links(std::string& text) {
  constexpr std::string_view CLOSE = "</a>";
  const std::string_view body = text;  // read only at or after `copied`
  std::size_t written = 0;
  std::size_t copied = 0;
  std::size_t next_gt = 0;           // first ">" at or after the last query
  bool next_gt_valid = false;
  std::size_t checked_gt = std::string_view::npos;  // ">" whose tail was looked at
  std::size_t checked_end = std::string_view::npos;  // its match end, or npos
  std::size_t i = body.find("<a");
  while (i != std::string_view::npos) {
    std::size_t j = i + 2;
    std::size_t gt = std::string_view::npos;
    if (j < body.size() && body[j] == '>') {
      gt = j;
    } else if (utf8::space_at(body, j) != 0) {
      if (!next_gt_valid || next_gt < j) {
        next_gt = body.find('>', j);
        next_gt_valid = true;
      }
      gt = next_gt;
    }
    std::size_t end = std::string_view::npos;
    if (gt != std::string_view::npos) {
      if (gt != checked_gt) {
        checked_gt = gt;
        const std::size_t k = skip_spaces(body, gt + 1);
        checked_end = body.substr(k, CLOSE.size()) == CLOSE ? k + CLOSE.size()
                                                            : std::string_view::npos;
      }
      end = checked_end;
    }
    if (end == std::string_view::npos) {
      i = body.find("<a", i + 1);
      continue;
    }
    written = keep(text, written, copied, i);
    copied = end;
    i = body.find("<a", end);
  }
  text.resize(keep(text, written, copied, text.size()));
}

// Every `what` removed from `text`, in place.
void remove_all(std::string& text, std::string_view what) {
  std::size_t written = 0;
  std::size_t copied = 0;
  for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, copied)) {
    written = keep(text, written, copied, i);
    copied = i + what.size();
  }
  text.resize(keep(text, written, copied, text.size()));
}

// pre_clean of `body`, in place.
void pre_clean_in_place(std::string& body) {
  remove_empty_links(body);
  remove_all(body, "<br>");
}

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

constexpr std::string_view EXTENSION = ".md";

// The longest name of `name`'s stem cut shorter, at a character boundary,
// that the file system of `folder` takes. A file system that refuses a
// name refuses every longer one, so the cuts are searched by halves.
// Throws errors::Error when it takes none.
std::string shorter_name_taken(const std::filesystem::path& folder, std::string_view name) {
  const std::string_view stem = name.substr(0, name.size() - EXTENSION.size());
  std::vector<std::size_t> cuts;  // ends of the first 1, 2, ... characters
  for (std::size_t i = 1; i < stem.size(); ++i) {
    if ((static_cast<unsigned char>(stem[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  const auto with_cut = [&](std::size_t cut) {
    std::string s(stem.substr(0, cut));
    s += EXTENSION;
    return s;
  };
  std::size_t taken = 0;  // cuts[0 .. taken) are taken, cuts[high ..) are not
  std::size_t high = cuts.size();
  while (taken < high) {
    const std::size_t mid = taken + (high - taken) / 2;
    bool takes = false;
    try {
      takes = platform::file_system_takes(folder, platform::utf8_path(with_cut(cuts[mid])));
    } catch (errors::Error& e) {
      e.details.front() = std::string(name);  // the name the user would get, not the probe
      throw;
    }
    if (takes) {
      taken = mid + 1;
    } else {
      high = mid;
    }
  }
  if (taken == 0) throw errors::failure_error(errors::Failure::NO_NAME_TAKEN, {name});
  return with_cut(cuts[taken - 1]);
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

std::string filter_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    const utf8::CodePoint c = utf8::decode(title, i);
    if (c.length == 0) {
      ++i;
      continue;
    }
    if (kept_in_title(c.value)) out.append(title, i, c.length);
    i += c.length;
  }
  return out;
}

std::string pre_clean(std::string_view body) {
  std::string cleaned(body);
  pre_clean_in_place(cleaned);
  return cleaned;
}

std::string file_name_for(std::string_view title) {
  return platform::fitted_file_name(title, EXTENSION);
}

std::string file_text(std::string_view title, std::string_view markdown) {
  const std::string_view line_break = platform::line_break();
  std::string out = "#";
  out.reserve(1 + title.size() + markdown.size() + markdown.size() / 16);
  for (std::string_view part : {title, markdown}) {
    std::size_t copied = 0;
    for (std::size_t i = part.find('\n'); i != std::string_view::npos;
         i = part.find('\n', copied)) {
      out.append(part, copied, i - copied);
      out += line_break;
      copied = i + 1;
    }
    out.append(part, copied);
  }
  return out;
}

namespace {

// An error page can hold the selectors too; it is never an article.
void check_status(long status) {
  if (status < 200 || status > 299) {
    throw errors::failure_error(errors::Failure::STATUS_NOT_OK, {std::to_string(status)});
  }
}

// The Markdown of a body's HTML, pre-cleaned in place: a large body need
// not stand in memory twice while it is converted.
std::string markdown_of(std::string body_html) {
  try {
    pre_clean_in_place(body_html);
    return quenlo::Quenlo(std::move(body_html)).markdown();
  } catch (const std::invalid_argument& e) {
    throw errors::failure_error(errors::Failure::NOT_CONVERTIBLE, {e.what()});
  }
}

// Whether Markdown of a body that shows `shown` characters lost most of
// them: the converter keeps only text inside the blocks it knows, and a
// body made mostly of loose text (text and <br> straight in a div, as
// older editors wrote it) would lose most of the article.
bool lost_most(std::string_view markdown, std::size_t shown) {
  return 2 * utf8::visible_count(markdown) < shown;
}

// The body converted while the rest of the page still downloads: set on
// the parse's thread once the body is whole, read after the parse ends.
// Its failure waits its turn, after the title's.
struct EarlyBody {
  std::optional<std::string> markdown;
  bool plain_wanted = false;  // lost_most: the page keeps the body for its plain text
  std::exception_ptr failure;
};

// The page, parsed as its bytes arrive: by the last of them little is left
// to do, and of a page of many megabytes only the title and the body are
// kept, the body only while it may still be wanted.
page::CapturedPage fetch_page(const std::string& url, std::string_view ccs_head,
                                  std::string_view css_text, const page::HttpOptions& http,
                                  EarlyBody& early) {
  const page::BodyHandler on_body = [&early](std::string html, std::size_t shown) {
    try {
      early.markdown = markdown_of(std::move(html));
      early.plain_wanted = lost_most(*early.markdown, shown);
    } catch (...) {
      early.failure = std::current_exception();
    }
    return early.plain_wanted;
  };
  std::optional<page::PageParse> page;
  page::HttpOptions options = http;
  options.on_body = [&](const page::HttpResponse& head, std::string_view piece) {
    if (!page) {
      check_status(head.status);
      page = page::start_page(head.content_type, ccs_head, css_text, on_body);
    }
    page::feed_page(*page, piece);
  };
  const page::HttpResponse response =
      page::http_get(std::string(address_of(url)), std::string(USER_AGENT), options);
  check_status(response.status);
  if (!page) page = page::start_page(response.content_type, ccs_head, css_text, on_body);
  return page::finish_page(*page);
}

}  // namespace

Article fetch_article(const std::string& url, std::string_view ccs_head,
                      std::string_view css_text,
                      const page::HttpOptions& http) {
  EarlyBody early;
  const page::CapturedPage page = fetch_page(url, ccs_head, css_text, http, early);
  if (!page.title) throw errors::failure_error(errors::Failure::TITLE_NOT_FOUND, {ccs_head});
  if (early.failure) std::rethrow_exception(early.failure);
  Article article;
  article.title = filter_title(*page.title);
  if (early.markdown) {
    article.markdown = std::move(*early.markdown);
  } else {
    std::optional<std::string> body = page::first_html(page.doc, css_text);
    if (!body) throw errors::failure_error(errors::Failure::BODY_NOT_FOUND, {css_text});
    article.markdown = markdown_of(std::move(*body));
    early.plain_wanted = lost_most(
        article.markdown, page::first_visible_count(page.doc, css_text).value_or(0));
  }
  if (early.plain_wanted) {
    std::string text = page::first_plain_text(page.doc, css_text).value_or(std::string());
    text.insert(text.begin(), '\n');
    article.markdown = std::move(text);
    article.plain_text = true;
  }
  return article;
}

std::filesystem::path write_article(const std::filesystem::path& folder,
                                    const Article& article) {
  std::string name = file_name_for(article.title);
  platform::check_file_name(name);
  const std::string bytes = file_text(article.title, article.markdown);
  try {
    platform::write_file_atomically(folder / platform::utf8_path(name), bytes);
  } catch (const errors::Error& e) {
    if (e.kind != errors::Failure::FILE_NAME_TOO_LONG) throw;
    // Some file systems take fewer than 255 bytes (eCryptfs: 143), some
    // network shares fewer still.
    name = shorter_name_taken(folder, name);
    platform::write_file_atomically(folder / platform::utf8_path(name), bytes);
  }
  return folder / platform::utf8_path(name);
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

namespace {

// The clipboard's text; "" after saying why it could not be read.
std::string read_clipboard(const LoopIo& io) {
  try {
    return io.clipboard_text();
  } catch (const errors::Error& e) {
    io.say(one_line(e.text()));
    return {};
  }
}

}  // namespace

std::string notice_text(std::string_view clipboard) {
  std::string text = std::string(NOTICE) + "\n";
  std::size_t characters = 0;
  std::size_t cut = clipboard.size();
  for (std::size_t i = 0; i < clipboard.size(); ++characters) {
    if (characters == NOTICE_SHOWN) cut = i;
    const std::size_t length = utf8::decode(clipboard, i).length;
    i += length == 0 ? 1 : length;
  }
  text.append(clipboard, 0, cut);
  if (characters > NOTICE_SHOWN) {
    text += "\n（剪切板的内容共有 " + std::to_string(characters) + " 个字符，以上只显示了前 " +
            std::to_string(NOTICE_SHOWN) + " 个）";
  }
  return text;
}

int run_loop(const LoopIo& io) {
  try {
    io.check_clipboard();
  } catch (const errors::Error& e) {
    io.say(e.text());
  }
  std::string url = read_clipboard(io);
  std::string line;
  for (;;) {
    if (const SiteRule* site = find_site(url)) {
      io.capture(url, *site);
    } else {
      io.say(notice_text(url));
    }
    if (!io.prompt(PROMPT, line)) return 0;
    url = read_clipboard(io);
  }
}

}  // namespace zemblo
