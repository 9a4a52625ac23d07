// The plain text of a parsed element, as a reader sees it on the page:
// for bodies the converter keeps nothing of.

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

// Elements that stand on lines of their own, a blank line around each.
constexpr std::string_view BLOCKS[] = {
    "address", "article", "aside", "blockquote", "body", "caption", "center",
    "dd", "details", "dialog", "div", "dl", "dt", "fieldset", "figcaption",
    "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
    "hr", "html", "legend", "li", "main", "nav", "ol", "p", "pre", "section",
    "summary", "table", "tr", "ul",
};

// Elements a browser does not show the content of.
constexpr std::string_view HIDDEN[] = {"script", "style", "template", "noscript"};

// Cells of one row stay on one line, a blank between them.
constexpr std::string_view CELLS[] = {"td", "th"};

template <std::size_t N>
bool named(const xmlNode* node, const std::string_view (&names)[N]) {
  const std::string_view name = reinterpret_cast<const char*>(node->name);
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

bool is_element(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE &&
         name == reinterpret_cast<const char*>(node->name);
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

struct Line {
  std::string text;
  bool verbatim = false;  // from a pre: kept as it is, even when blank
};

// The text while the tree is walked. An empty line that is not verbatim
// stands for a line break at a block's edge or a <br>; runs of them are
// squeezed when the lines are joined.
struct TextBuilder {
  std::vector<Line> lines;
  std::string line;       // the line being built
  bool verbatim = false;  // the line being built lies in a pre
  bool space = false;     // a collapsed blank waits for the next character
  bool blank_last = false;  // the last of `lines` is blank and not verbatim
};

// A blank line right after another is one join drops: it is not kept, so
// that a body of millions of empty blocks makes one line, not millions.
void push_line(TextBuilder& t, Line line) {
  const bool blank = !line.verbatim && all_blank(line.text);
  if (blank && t.blank_last) return;
  t.blank_last = blank;
  t.lines.push_back(std::move(line));
}

void end_line(TextBuilder& t) {
  push_line(t, {std::move(t.line), t.verbatim});
  t.line.clear();
  t.verbatim = false;
  t.space = false;
}

void block_edge(TextBuilder& t) {
  if (!t.line.empty() || t.verbatim) end_line(t);
  push_line(t, {});
  t.space = false;
}

void add_text(TextBuilder& t, std::string_view text, bool in_pre) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_pre) {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      t.verbatim = true;
      if (c == '\n' || c == '\r') {
        end_line(t);
      } else {
        t.line += c;
      }
    } else if (collapsible(c)) {
      t.space = true;
    } else {
      // A blank at the start of a line is never shown.
      if (t.space && !t.line.empty()) t.line += ' ';
      t.space = false;
      t.line += c;
    }
  }
}

void enter(TextBuilder& t, const xmlNode* node, int pre_depth) {
  if (named(node, BLOCKS)) block_edge(t);
  if (named(node, CELLS)) t.space = true;
  if (is_element(node, "br")) {
    if (pre_depth > 0) t.verbatim = true;
    end_line(t);
  }
}

void leave(TextBuilder& t, const xmlNode* node) {
  if (named(node, BLOCKS)) block_edge(t);
  if (named(node, CELLS)) t.space = true;
}

std::string join(const std::vector<Line>& lines) {
  std::vector<std::string_view> kept;
  bool last_blank = true;  // no blank line at the start
  for (const Line& line : lines) {
    const bool blank = line.verbatim ? line.text.empty() : all_blank(line.text);
    if (blank && !line.verbatim && last_blank) continue;
    kept.push_back(blank && !line.verbatim ? std::string_view() : line.text);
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

// Adds `root` and its subtree, under `pre_depth` open <pre> elements.
void add_subtree(TextBuilder& t, const xmlNode* root, int pre_depth) {
  const xmlNode* node = root;
  // Depth-first in document order, without recursion: the depth of the
  // tree is the page's to choose.
  for (;;) {
    bool descend = false;
    if (node->type == XML_ELEMENT_NODE) {
      if (!named(node, HIDDEN)) {
        enter(t, node, pre_depth);
        if (is_element(node, "pre")) ++pre_depth;
        descend = node->children != nullptr;
        if (!descend) {
          leave(t, node);
          if (is_element(node, "pre")) --pre_depth;
        }
      }
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) {
        add_text(t, reinterpret_cast<const char*>(node->content), pre_depth > 0);
      }
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Up until a node with a next sibling, leaving the elements passed.
    while (node != root && node->next == nullptr) {
      node = node->parent;
      leave(t, node);
      if (is_element(node, "pre")) --pre_depth;
    }
    if (node == root) break;
    node = node->next;
  }
}

std::string finish_text(TextBuilder& t) {
  if (!t.line.empty() || t.verbatim) end_line(t);
  return join(t.lines);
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
      descend = node->children != nullptr && !named(node, HIDDEN);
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
  const bool hidden = s.hidden_depth > 0 || named(element, HIDDEN);
  s.hidden.push_back(hidden);
  if (hidden) {
    ++s.hidden_depth;
    return;
  }
  if (s.with_text) enter(s.text, element, s.pre_depth);
  if (is_element(element, "pre")) ++s.pre_depth;
}

void plain_text_add(PlainTextStream& s, const xmlNode* node) {
  if (s.hidden_depth > 0) return;
  s.visible += element_visible_count(node);
  if (s.with_text) add_subtree(s.text, node, s.pre_depth);
}

void plain_text_close(PlainTextStream& s, const xmlNode* element) {
  const bool hidden = s.hidden.back();
  s.hidden.pop_back();
  if (hidden) {
    --s.hidden_depth;
    return;
  }
  if (s.with_text) leave(s.text, element);
  if (is_element(element, "pre")) --s.pre_depth;
}

std::size_t plain_text_visible(const PlainTextStream& s) { return s.visible; }

std::string finish_plain_text(PlainTextStream& s) { return finish_text(s.text); }

std::optional<std::size_t> first_visible_count(const HtmlDocument& doc,
                                               std::string_view css) {
  xmlNodePtr node = first_element(doc, css);
  if (node == nullptr) return std::nullopt;
  return element_visible_count(node);
}

std::optional<std::string> first_plain_text(const HtmlDocument& doc,
                                            std::string_view css) {
  xmlNodePtr node = first_element(doc, css);
  if (node == nullptr) return std::nullopt;
  return element_text(node);
}

}  // namespace page
