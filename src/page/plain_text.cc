// The plain text of a parsed element, as a reader sees it on the page:
// for bodies the converter keeps nothing of.

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "page/html.h"
#include "page/plain_text.h"
#include "page/html_select.h"
#include "utf8/utf8.h"

namespace page {
namespace {

// What the text makes of an element.
enum Kind : unsigned {
  BLOCK = 1,           // stands on lines of its own, a blank line around it
  CELL = 2,            // cells of one row stay on one line, a blank between them
  HIDDEN_ELEMENT = 4,  // a browser does not show its content
  BR = 8,
  PRE = 16,
};

struct NameKind {
  std::string_view name;
  unsigned kind;
};

// In the order of their first letters, which the look-up goes by.
constexpr NameKind KINDS[] = {
    {"address", BLOCK}, {"article", BLOCK}, {"aside", BLOCK}, {"blockquote", BLOCK},
    {"body", BLOCK}, {"br", BR}, {"caption", BLOCK}, {"center", BLOCK}, {"dd", BLOCK},
    {"details", BLOCK}, {"dialog", BLOCK}, {"div", BLOCK}, {"dl", BLOCK}, {"dt", BLOCK},
    {"fieldset", BLOCK}, {"figcaption", BLOCK}, {"figure", BLOCK}, {"footer", BLOCK},
    {"form", BLOCK}, {"h1", BLOCK}, {"h2", BLOCK}, {"h3", BLOCK}, {"h4", BLOCK},
    {"h5", BLOCK}, {"h6", BLOCK}, {"header", BLOCK}, {"hr", BLOCK}, {"html", BLOCK},
    {"legend", BLOCK}, {"li", BLOCK}, {"main", BLOCK}, {"nav", BLOCK},
    {"noscript", HIDDEN_ELEMENT}, {"ol", BLOCK}, {"p", BLOCK}, {"pre", BLOCK | PRE},
    {"script", HIDDEN_ELEMENT}, {"section", BLOCK}, {"style", HIDDEN_ELEMENT},
    {"summary", BLOCK}, {"table", BLOCK}, {"td", CELL}, {"template", HIDDEN_ELEMENT},
    {"th", CELL}, {"tr", BLOCK}, {"ul", BLOCK},
};

// For each lower-case letter, where the names starting with it begin in
// KINDS (and the next letter's, where they end).
constexpr std::array<std::uint8_t, 27> make_letter_starts() {
  std::array<std::uint8_t, 27> starts{};
  std::size_t at = 0;
  for (int letter = 0; letter <= 26; ++letter) {
    while (at < std::size(KINDS) && KINDS[at].name[0] < 'a' + letter) ++at;
    starts[letter] = static_cast<std::uint8_t>(at);
  }
  return starts;
}

constexpr std::array<std::uint8_t, 27> LETTER_STARTS = make_letter_starts();

// Compared byte by byte in place, without measuring the name first.
bool same_name(const xmlChar* name, std::string_view n) {
  std::size_t i = 0;
  while (i < n.size() && name[i] == static_cast<unsigned char>(n[i])) ++i;
  return i == n.size() && name[i] == '\0';
}

// Every element of a body is looked up as the walk enters and leaves it:
// only the few names that share its first letter are compared.
unsigned kind_of(const xmlNode* element) {
  if (element->type != XML_ELEMENT_NODE || element->name == nullptr) return 0;
  const unsigned letter = element->name[0] - 'a';
  if (letter >= 26) return 0;
  for (std::size_t i = LETTER_STARTS[letter]; i < LETTER_STARTS[letter + 1]; ++i) {
    if (same_name(element->name, KINDS[i].name)) return KINDS[i].kind;
  }
  return 0;
}

bool all_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8::space_at(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool collapsible(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A line ended: where its text ends in TextBuilder::text.
struct Line {
  std::size_t end;
  bool verbatim = false;  // from a pre: kept as it is, even when blank
};

// The text while the tree is walked. An empty line that is not verbatim
// stands for a line break at a block's edge or a <br>; runs of them are
// squeezed when the lines are joined.
// The lines stand one after another in one string, the line being built
// last: a body's text makes tens of thousands of lines, each of which
// would otherwise be a string of its own.
struct TextBuilder {
  std::string text;
  std::vector<Line> lines;
  std::size_t line_start = 0;  // where the line being built starts in `text`
  bool verbatim = false;  // the line being built lies in a pre
  bool space = false;     // a collapsed blank waits for the next character
  bool blank_last = false;  // the last of `lines` is blank and not verbatim

  bool line_empty() const { return text.size() == line_start; }
};

// Ends the line being built. A blank line right after another is one
// join drops: it is not kept, so that a body of millions of empty blocks
// makes one line, not millions.
void push_line(TextBuilder& t, bool verbatim) {
  const bool blank =
      !verbatim && all_blank(std::string_view(t.text).substr(t.line_start));
  if (blank && t.blank_last) {
    t.text.resize(t.line_start);
    return;
  }
  t.blank_last = blank;
  t.lines.push_back({t.text.size(), verbatim});
  t.line_start = t.text.size();
}

void end_line(TextBuilder& t) {
  push_line(t, t.verbatim);
  t.verbatim = false;
  t.space = false;
}

void block_edge(TextBuilder& t) {
  if (!t.line_empty() || t.verbatim) end_line(t);
  push_line(t, false);
  t.space = false;
}

// Text in runs, not character by character: a body's text is the bulk
// of what the walk handles.
void add_text(TextBuilder& t, std::string_view text, bool in_pre) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  if (in_pre) {
    while (i < n) {
      std::size_t j = i;
      while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
      if (j > i) {
        t.verbatim = true;
        t.text.append(text.substr(i, j - i));
      }
      if (j == n) return;
      // A CR before LF is dropped: the LF alone ends the line.
      if (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') {
        i = j + 1;
        continue;
      }
      t.verbatim = true;
      end_line(t);
      i = j + 1;
    }
    return;
  }
  while (i < n) {
    if (collapsible(text[i])) {
      t.space = true;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && !collapsible(text[j])) ++j;
    // A blank at the start of a line is never shown.
    if (t.space && !t.line_empty()) t.text += ' ';
    t.space = false;
    t.text.append(text.substr(i, j - i));
    i = j;
  }
}

void enter(TextBuilder& t, unsigned kind, int pre_depth) {
  if ((kind & BLOCK) != 0) block_edge(t);
  if ((kind & CELL) != 0) t.space = true;
  if ((kind & BR) != 0) {
    if (pre_depth > 0) t.verbatim = true;
    end_line(t);
  }
}

void leave(TextBuilder& t, unsigned kind) {
  if ((kind & BLOCK) != 0) block_edge(t);
  if ((kind & CELL) != 0) t.space = true;
}

std::string join(const TextBuilder& t) {
  std::vector<std::string_view> kept;
  bool last_blank = true;  // no blank line at the start
  std::size_t start = 0;
  for (const Line& line : t.lines) {
    const std::string_view text = std::string_view(t.text).substr(start, line.end - start);
    start = line.end;
    const bool blank = line.verbatim ? text.empty() : all_blank(text);
    if (blank && !line.verbatim && last_blank) continue;
    kept.push_back(blank && !line.verbatim ? std::string_view() : text);
    last_blank = blank;
  }
  while (!kept.empty() && all_blank(kept.back())) kept.pop_back();
  std::size_t first = 0;
  while (first < kept.size() && all_blank(kept[first])) ++first;
  std::string out;
  for (std::size_t i = first; i < kept.size(); ++i) {
    out += kept[i];
    out += '\n';
  }
  return all_blank(out) ? std::string() : out;
}

// Adds `root` and its subtree, under `pre_depth` open <pre> elements;
// returns its element_visible_count, which the same walk finds.
std::size_t add_subtree(TextBuilder& t, const xmlNode* root, int pre_depth) {
  std::size_t visible = 0;
  const xmlNode* node = root;
  // Depth-first in document order, without recursion: the depth of the
  // tree is the page's to choose.
  for (;;) {
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      const unsigned kind = kind_of(node);
      if ((kind & HIDDEN_ELEMENT) == 0) {
        enter(t, kind, pre_depth);
        if ((kind & PRE) != 0) ++pre_depth;
        descend = node->children != nullptr;
        if (!descend) {
          leave(t, kind);
          if ((kind & PRE) != 0) --pre_depth;
        }
      }
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) {
        const std::string_view text = reinterpret_cast<const char*>(node->content);
        visible += utf8::visible_count(text);
        add_text(t, text, pre_depth > 0);
      }
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Up until a node with a next sibling, leaving the elements passed.
    while (node != root && node->next == nullptr) {
      node = node->parent;
      const unsigned kind = kind_of(node);
      leave(t, kind);
      if ((kind & PRE) != 0) --pre_depth;
    }
    if (node == root) break;
    node = node->next;
  }
  return visible;
}

std::string finish_text(TextBuilder& t) {
  if (!t.line_empty() || t.verbatim) end_line(t);
  return join(t);
}

std::string element_text(const xmlNode* root) {
  TextBuilder t;
  add_subtree(t, root, 0);
  return finish_text(t);
}

}  // namespace

// The white space of the text is all the plain text changes: its other
// characters are those of the text nodes outside hidden elements.
std::size_t element_visible_count(const xmlNode* root) {
  std::size_t count = 0;
  const xmlNode* node = root;
  for (;;) {
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      descend = node->children != nullptr && (kind_of(node) & HIDDEN_ELEMENT) == 0;
    } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
               node->content) {
      count += utf8::visible_count(reinterpret_cast<const char*>(node->content));
    }
    if (descend) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
  return count;
}

struct PlainTextStream {
  bool with_text;
  TextBuilder text;
  int pre_depth = 0;
  int hidden_depth = 0;     // open elements inside a hidden one, or hidden
  std::vector<bool> hidden;  // per open element: whether it counts in hidden_depth
  std::size_t visible = 0;
};

void PlainTextStreamFree::operator()(PlainTextStream* stream) const { delete stream; }

PlainTextStreamPtr start_plain_text(bool with_text) {
  return PlainTextStreamPtr(new PlainTextStream{with_text, {}, 0, 0, {}, 0});
}

void plain_text_open(PlainTextStream& s, const xmlNode* element) {
  const unsigned kind = kind_of(element);
  const bool hidden = s.hidden_depth > 0 || (kind & HIDDEN_ELEMENT) != 0;
  s.hidden.push_back(hidden);
  if (hidden) {
    ++s.hidden_depth;
    return;
  }
  if (s.with_text) enter(s.text, kind, s.pre_depth);
  if ((kind & PRE) != 0) ++s.pre_depth;
}

void plain_text_add(PlainTextStream& s, const xmlNode* node) {
  if (s.hidden_depth > 0) return;
  s.visible += s.with_text ? add_subtree(s.text, node, s.pre_depth) : element_visible_count(node);
}

void plain_text_close(PlainTextStream& s, const xmlNode* element) {
  const bool hidden = s.hidden.back();
  s.hidden.pop_back();
  if (hidden) {
    --s.hidden_depth;
    return;
  }
  const unsigned kind = kind_of(element);
  if (s.with_text) leave(s.text, kind);
  if ((kind & PRE) != 0) --s.pre_depth;
}

std::size_t plain_text_visible(const PlainTextStream& s) { return s.visible; }

std::string finish_plain_text(PlainTextStream& s) { return finish_text(s.text); }

std::optional<std::string> first_plain_text(const HtmlDocument& doc,
                                            std::string_view css) {
  xmlNodePtr node = first_element(doc, css);
  if (node == nullptr) return std::nullopt;
  return element_text(node);
}

}  // namespace page
