#include "zemblo/plain_text_rule.h"

#include <algorithm>
#include <array>
#include <vector>

#include "quenlo/quenlo.h"
#include "utf8/utf8.h"

namespace zemblo {
namespace {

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

bool lost_most(std::string_view markdown, std::size_t shown) {
  const std::size_t half = shown / 2 + shown % 2;  // 2 * count < shown: count < half
  return reader_count(markdown, half) < half;
}

}  // namespace zemblo
