#include "zemblo/article.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors/failure.h"
#include "page/html.h"
#include "page/plain_text.h"
#include "quenlo/quenlo.h"
#include "utf8/utf8.h"

namespace zemblo {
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
// older editors wrote it) would lose most of the article. Text a reader
// sees on both sides: a picture's address alone outweighs a paragraph.
bool lost_most(std::string_view markdown, std::size_t shown) {
  const std::size_t half = shown / 2 + shown % 2;  // 2 * count < shown: count < half
  return reader_count(markdown, half) < half;
}

// The marks the converter's MARKDOWN table wraps text in, line breaks
// left out, longest first so that "**" is not taken for two "*".
const std::vector<std::string>& markdown_marks() {
  static const std::vector<std::string> MARKS = [] {
    std::vector<std::string> marks;
    for (const quenlo::Wrap& wrap : quenlo::MARKDOWN) {
      for (std::string_view part : {wrap.prefix, wrap.suffix}) {
        std::string mark;
        for (char c : part) {
          if (c != '\n') mark += c;
        }
        if (!mark.empty() && std::find(marks.begin(), marks.end(), mark) == marks.end()) {
          marks.push_back(std::move(mark));
        }
      }
    }
    std::sort(marks.begin(), marks.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return marks;
  }();
  return MARKS;
}

std::size_t mark_at(std::string_view text, std::size_t i) {
  for (const std::string& mark : markdown_marks()) {
    if (text[i] == mark.front() && text.substr(i, mark.size()) == mark) return mark.size();
  }
  return 0;
}

// A link or picture as the converter writes it, "[text](target)" or
// "![text](target)": where its "[", its "](" and its ")" are.
struct LinkSpan {
  std::size_t open;
  std::size_t close;
  std::size_t end;
};

// The links of `text` by where they open, brackets paired as they nest
// ("[![](a.png)](b)" is a picture in a link). One pass: the ")" after a
// "](" is searched for from ever later places, so each is found once.
std::vector<LinkSpan> link_spans(std::string_view text) {
  std::vector<std::size_t> opens;
  std::vector<LinkSpan> spans;
  std::size_t paren = 0;  // the first ")" at or after `paren_from`
  std::size_t paren_from = 0;
  bool paren_known = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      opens.push_back(i);
    } else if (text[i] == ']' && !opens.empty()) {
      const std::size_t open = opens.back();
      opens.pop_back();
      if (i + 1 >= text.size() || text[i + 1] != '(') continue;
      if (!paren_known || (paren != std::string_view::npos && paren < i + 2)) {
        paren_from = i + 2;
        paren = text.find(')', paren_from);
        paren_known = true;
      }
      if (paren != std::string_view::npos) spans.push_back({open, i, paren});
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const LinkSpan& a, const LinkSpan& b) { return a.open < b.open; });
  return spans;
}

// The length of the HTML tag or entity at `i` ("<img …>", "</p>",
// "&lt;", "&#34;"), 0 when there is none. `next_gt` caches the first ">"
// found, so that a run of "<" without one costs one search.
std::size_t markup_at(std::string_view text, std::size_t i, std::size_t& next_gt) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (text[i] == '<' && i + 1 < text.size() &&
      (letter(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!')) {
    if (next_gt != std::string_view::npos && next_gt <= i) next_gt = text.find('>', i);
    return next_gt == std::string_view::npos ? 0 : next_gt + 1 - i;
  }
  if (text[i] != '&') return 0;
  constexpr std::size_t LONGEST_NAME = 32;
  for (std::size_t j = i + 1; j < text.size() && j - i <= LONGEST_NAME; ++j) {
    const char c = text[j];
    if (c == ';') return j > i + 1 ? j + 1 - i : 0;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '#') return 0;
  }
  return 0;
}

// What a byte tells reader_count at once: a character it counts (past
// ASCII, unless it is white space), ASCII white space it skips, or more
// to look at: a link's brackets, a picture's "!", the first byte of a
// mark or of markup.
enum class ByteKind : unsigned char { CHARACTER, SPACE, LOOK };

const std::array<ByteKind, 256>& byte_kinds() {
  static const std::array<ByteKind, 256> KINDS = [] {
    std::array<ByteKind, 256> kinds{};
    for (std::size_t c = 0; c < 0x80; ++c) {
      if (utf8::space_at(std::string(1, static_cast<char>(c)), 0) != 0) kinds[c] = ByteKind::SPACE;
    }
    for (const unsigned char c : std::string_view("[]!<&")) kinds[c] = ByteKind::LOOK;
    for (const std::string& mark : markdown_marks()) {
      kinds[static_cast<unsigned char>(mark.front())] = ByteKind::LOOK;
    }
    return kinds;
  }();
  return KINDS;
}

}  // namespace

std::size_t reader_count(std::string_view markdown, std::size_t enough) {
  const std::array<ByteKind, 256>& kinds = byte_kinds();
  const std::vector<LinkSpan> spans = link_spans(markdown);
  std::vector<LinkSpan> open;  // links whose text is being counted
  std::size_t next_span = 0;
  std::size_t next_gt = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < markdown.size() && count < enough;) {
    // Most of an article: a character or a blank, nothing else to look at.
    const unsigned char c = static_cast<unsigned char>(markdown[i]);
    const ByteKind kind = kinds[c];
    if (kind == ByteKind::SPACE) {
      ++i;
      continue;
    }
    if (kind == ByteKind::CHARACTER && (c < 0x80 || utf8::space_at(markdown, i) == 0)) {
      const std::size_t length = c < 0x80 ? 1 : utf8::decode(markdown, i).length;
      i += length == 0 ? 1 : length;
      ++count;
      continue;
    }
    while (!open.empty() && open.back().close < i) open.pop_back();
    if (!open.empty() && open.back().close == i) {
      i = open.back().end + 1;  // "](target)"
      open.pop_back();
      continue;
    }
    while (next_span < spans.size() && spans[next_span].open < i) ++next_span;
    const bool link_here = next_span < spans.size() && spans[next_span].open == i;
    if (link_here) {
      open.push_back(spans[next_span]);
      ++i;
      continue;
    }
    const bool picture_here = markdown[i] == '!' && next_span < spans.size() &&
                              spans[next_span].open == i + 1;
    std::size_t skip = picture_here ? 1 : mark_at(markdown, i);
    if (skip == 0) skip = utf8::space_at(markdown, i);
    if (skip == 0) {
      skip = markup_at(markdown, i, next_gt);
      if (skip != 0 && markdown[i] == '&') ++count;  // the one character it stands for
    }
    if (skip != 0) {
      i += skip;
      continue;
    }
    const std::size_t length = utf8::decode(markdown, i).length;
    i += length == 0 ? 1 : length;
    ++count;
  }
  return count;
}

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

page::BodyHandler body_handler(BodyMarkdown& body) {
  return [&body](std::string html, std::size_t shown) {
    try {
      body.markdown = markdown_of(std::move(html));
      body.plain_wanted = lost_most(*body.markdown, shown);
    } catch (...) {
      body.failure = std::current_exception();
    }
    return body.plain_wanted;
  };
}

Article article_of(const page::CapturedPage& page, BodyMarkdown& body,
                   std::string_view ccs_head, std::string_view css_text) {
  if (!page.title) throw errors::failure_error(errors::Failure::TITLE_NOT_FOUND, {ccs_head});
  if (body.failure) std::rethrow_exception(body.failure);
  if (!body.markdown) throw errors::failure_error(errors::Failure::BODY_NOT_FOUND, {css_text});
  Article article;
  article.title = filter_title(*page.title);
  if (body.plain_wanted) {
    std::string text = page::first_plain_text(page.doc, css_text).value_or(std::string());
    text.insert(text.begin(), '\n');
    article.markdown = std::move(text);
    article.plain_text = true;
  } else {
    article.markdown = std::move(*body.markdown);
  }
  return article;
}

}  // namespace zemblo
