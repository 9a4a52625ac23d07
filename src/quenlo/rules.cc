// The converter's rules: the tables, the views of them that quenlo.h
// exports, and what a few of their rows do beyond their patterns
// (rules.h). A row and its behaviour are written here alone; a row added
// or removed also changes its table's size in rules.h, which programs
// never see (abi.txt). The engine (inline.cc, blocks.cc) reads the rows
// by key.

#include "quenlo/rules.h"

#include <array>

#include "quenlo/quenlo.h"

namespace quenlo {
namespace rules {

const std::array<Wrap, 27> MARKDOWN = {{
    {"h1", "\n# ", "\n"},
    {"h2", "\n## ", "\n"},
    {"h3", "\n### ", "\n"},
    {"h4", "\n#### ", "\n"},
    {"h5", "\n##### ", "\n"},
    {"h6", "\n###### ", "\n"},
    {"code", "`", "`"},
    {"ul", "", ""},
    {"ol", "", ""},
    {"li", "- ", ""},
    {"blockquote", "\n> ", "\n"},
    {"em", "**", "**"},
    {"strong", "**", "**"},
    {"block_code", "\n```\n", "\n```\n"},
    {"span", "", ""},
    {"p", "\n", "\n"},
    {"p_with_out_class", "\n", "\n"},
    {"inline_p", "", ""},
    {"inline_p_with_out_class", "", ""},
    {"b", "**", "**"},
    {"i", "*", "*"},
    {"del", "~~", "~~"},
    {"hr", "\n---", "\n\n"},
    {"thead", "\n", "|------\n"},
    {"td", "|", ""},
    {"th", "|", ""},
    {"tr", "", "\n"},
}};

const std::array<Row, 15> BlOCK_ELEMENTS = {{
    {"h1", "<h1.*?>(.*?)</h1>"},
    {"h2", "<h2.*?>(.*?)</h2>"},
    {"h3", "<h3.*?>(.*?)</h3>"},
    {"h4", "<h4.*?>(.*?)</h4>"},
    {"h5", "<h5.*?>(.*?)</h5>"},
    {"h6", "<h6.*?>(.*?)</h6>"},
    {"hr", "<hr/>"},
    {"blockquote", "<blockquote.*?>(.*?)</blockquote>"},
    {"ul", "<ul.*?>(.*?)</ul>"},
    {"ol", "<ol.*?>(.*?)</ol>"},
    {"block_code", "<pre.*?><code.*?>(.*?)</code></pre>"},
    {"p", "<p\\s.*?>(.*?)</p>"},
    {"p_with_out_class", "<p>(.*?)</p>"},
    {"thead", "<thead.*?>(.*?)</thead>"},
    {"tr", "<tr>(.*?)</tr>"},
}};

// Row "a" keeps the href inside the link's own start tag: a looser
// "<a.*?href=..." would start at abbr/area/aside tags or at an anchor
// without href and swallow the article text up to a later link.
const std::array<Row, 17> INLINE_ELEMENTS = {{
    {"td", "<td>(.*?)</td>"},
    {"tr", "<tr>(.*?)</tr>"},
    {"th", "<th>(.*?)</th>"},
    {"b", "<b>(.*?)</b>"},
    {"i", "<i>(.*?)</i>"},
    {"del", "<del>(.*?)</del>"},
    {"inline_p", "<p\\s.*?>(.*?)</p>"},
    {"inline_p_with_out_class", "<p>(.*?)</p>"},
    {"code", "<code.*?>(.*?)</code>"},
    {"span", "<span.*?>(.*?)</span>"},
    {"ul", "<ul.*?>(.*?)</ul>"},
    {"ol", "<ol.*?>(.*?)</ol>"},
    {"li", "<li.*?>(.*?)</li>"},
    {"img", "<img.*?src=\"(.*?)\".*?>(.*?)</img>"},
    {"a", "<a\\s[^>]*?href=\"([^\"]*)\"[^>]*>(.*?)</a>"},
    {"em", "<em.*?>(.*?)</em>"},
    {"strong", "<strong.*?>(.*?)</strong>"},
}};

const std::array<std::string_view, 4> DELETE_ELEMENTS = {
    "<span.*?>", "</span>", "<div.*?>", "</div>"};

}  // namespace rules

namespace {

template <class T, std::size_t N>
constexpr Table<T> view_of(const std::array<T, N>& rows) {
  return {rows.data(), N};
}

}  // namespace

constinit const Table<Wrap> MARKDOWN = view_of(rules::MARKDOWN);
constinit const Table<Row> BlOCK_ELEMENTS = view_of(rules::BlOCK_ELEMENTS);
constinit const Table<Row> INLINE_ELEMENTS = view_of(rules::INLINE_ELEMENTS);
constinit const Table<std::string_view> DELETE_ELEMENTS = view_of(rules::DELETE_ELEMENTS);

const Wrap& markdown_wrap(std::string_view key) {
  static const Wrap NONE{"", "", ""};
  for (const Wrap& w : rules::MARKDOWN) {
    if (w.key == key) return w;
  }
  return NONE;
}

namespace {

constexpr Replacement REPLACEMENT_ROWS[] = {
    {"a", Replace::LINK},
    {"img", Replace::IMAGE},
};

// Table rows and header rows keep their Markdown on one line: their line
// feeds go before the inline row that renders what they hold runs (the
// header's rows, a row's cells). Any other element is left as it is.
constexpr OneLine ONE_LINE_ROWS[] = {
    {"thead", "tr"},
    {"tr", "td"},
    {"tr", "th"},
};

// List items numbered or bulleted by their list.
constexpr ItemPrefix ITEM_PREFIX_ROWS[] = {
    {"ul", "li", "- "},
    {"ol", "li", "1. "},
};

}  // namespace

// The rows as rules.h declares them; the functions below read the arrays
// themselves, whose sizes the compiler knows.
const std::span<const Replacement> REPLACEMENTS = REPLACEMENT_ROWS;
const std::span<const OneLine> ONE_LINE = ONE_LINE_ROWS;
const std::span<const ItemPrefix> ITEM_PREFIXES = ITEM_PREFIX_ROWS;

Replace replacement_of(std::string_view inline_key) {
  for (const Replacement& r : REPLACEMENT_ROWS) {
    if (r.inline_key == inline_key) return r.replace;
  }
  return Replace::WRAP;
}

bool is_row_element(std::string_view tag) {
  for (const OneLine& o : ONE_LINE_ROWS) {
    if (o.tag == tag) return true;
  }
  return false;
}

bool joins_lines_before(std::string_view tag, std::string_view inline_key) {
  for (const OneLine& o : ONE_LINE_ROWS) {
    if (o.tag == tag && o.inline_key == inline_key) return true;
  }
  return false;
}

std::string_view item_prefix(std::string_view tag, std::string_view inline_key,
                             std::string_view usual) {
  for (const ItemPrefix& p : ITEM_PREFIX_ROWS) {
    if (p.inline_key == inline_key && p.tag == tag) return p.prefix;
  }
  return usual;
}

}  // namespace quenlo
