#include "zemblo/pre_clean.h"

#include <cstring>

#include "utf8/utf8.h"

namespace zemblo {
namespace {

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

}  // namespace

std::string pre_clean(std::string body) {
  remove_empty_links(body);
  remove_all(body, "<br>");
  return body;
}

}  // namespace zemblo
