#include "quenlo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "blocks.h"
#include "chain.h"

namespace quenlo {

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

const Wrap& markdown_wrap(std::string_view key) {
  static const Wrap NONE{"", "", ""};
  for (const Wrap& w : MARKDOWN) {
    if (w.key == key) return w;
  }
  return NONE;
}

namespace {

// How an inline row's match is replaced.
enum class Replace { WRAP, LINK, IMAGE };

struct InlineRule {
  Chain chain;
  Replace replace;
  const Wrap* wrap;
};

struct Tables {
  std::vector<Chain> block;
  std::vector<InlineRule> inline_rules;
  std::vector<Chain> strip;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (const Row& r : BlOCK_ELEMENTS) {
      t.block.push_back(compile_chain(r.pattern, {true, true}));
    }
    for (const Row& r : INLINE_ELEMENTS) {
      const Replace how = r.key == "a"     ? Replace::LINK
                          : r.key == "img" ? Replace::IMAGE
                                           : Replace::WRAP;
      t.inline_rules.push_back(
          {compile_chain(r.pattern, {false, false}), how, &markdown_wrap(r.key)});
    }
    for (std::string_view p : DELETE_ELEMENTS) {
      t.strip.push_back(compile_chain(p, {false, false}));
    }
    return t;
  }();
  return t;
}

void erase_line_feeds(std::string& s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
}

bool may_occur(const Chain& chain, std::string_view text) {
  const std::string& lead = chain.pieces[0].lead;
  return lead.empty() || text.find(lead) != std::string_view::npos;
}

// Replaces every match of `rule` in `s`, one left-to-right pass.
void replace_row(std::string& s, const InlineRule& rule, std::string_view prefix) {
  if (!may_occur(rule.chain, s)) return;
  std::string out;
  ChainCursor cursor;
  ChainMatch m;
  std::size_t done = 0;
  const std::string_view text = s;
  while (find_chain(rule.chain, text, done, cursor, m)) {
    if (out.empty()) out.reserve(s.size());
    out.append(text, done, m.begin - done);
    auto group = [&](std::size_t g) {
      return text.substr(m.group_begin[g], m.group_end[g] - m.group_begin[g]);
    };
    switch (rule.replace) {
      case Replace::LINK:
      case Replace::IMAGE:
        out += rule.replace == Replace::IMAGE ? "![" : "[";
        out += group(1);
        out += "](";
        out += group(0);
        out += ')';
        break;
      case Replace::WRAP:
        out += prefix;
        out += group(0);
        out += rule.wrap->suffix;
        break;
    }
    done = m.end;
  }
  if (done == 0) return;
  out.append(text, done);
  s = std::move(out);
}

}  // namespace

void rewrite_inline(std::string& content, std::string_view tag) {
  const Tables& t = tables();
  for (std::size_t i = 0; i < INLINE_ELEMENTS.size(); ++i) {
    const std::string_view key = INLINE_ELEMENTS[i].key;
    const InlineRule& rule = t.inline_rules[i];
    std::string_view prefix = rule.wrap->prefix;
    if ((key == "tr" && tag == "thead") ||
        ((key == "td" || key == "th") && tag == "tr")) {
      // Cells and rows are kept on one line so that the row's Markdown
      // stays one line; this happens whether or not the row matches.
      erase_line_feeds(content);
    } else if (key == "li" && tag == "ul") {
      prefix = "- ";
    } else if (key == "li" && tag == "ol") {
      prefix = "1. ";
    }
    replace_row(content, rule, prefix);
  }
}

std::string remove_all(std::string_view pattern, std::string_view text) {
  const Chain chain = compile_chain(pattern, {false, false});
  std::string out;
  ChainCursor cursor;
  ChainMatch m;
  std::size_t done = 0;
  while (find_chain(chain, text, done, cursor, m)) {
    out.append(text, done, m.begin - done);
    done = m.end;
  }
  out.append(text, done);
  return out;
}

namespace {

std::string strip(std::string text) {
  const Tables& t = tables();
  for (const Chain& chain : t.strip) {
    if (!may_occur(chain, text)) continue;
    std::string out;
    out.reserve(text.size());
    ChainCursor cursor;
    ChainMatch m;
    std::size_t done = 0;
    while (find_chain(chain, text, done, cursor, m)) {
      out.append(text, done, m.begin - done);
      done = m.end;
    }
    if (done == 0) continue;
    out.append(text, done);
    text = std::move(out);
  }
  return text;
}

}  // namespace

std::vector<BlockMatch> block_matches(std::string_view text) {
  const Tables& t = tables();
  std::vector<BlockMatch> all;
  ChainMatch m;
  for (std::size_t row = 0; row < t.block.size(); ++row) {
    const Chain& chain = t.block[row];
    ChainCursor cursor;
    std::size_t from = 0;
    while (find_chain(chain, text, from, cursor, m)) {
      BlockMatch b{m.begin, m.end, row, m.end, m.end};
      if (!m.group_begin.empty()) {
        b.group_begin = m.group_begin[0];
        b.group_end = m.group_end[0];
      }
      all.push_back(b);
      from = m.end;
    }
  }
  return all;
}

std::vector<BlockMatch> outermost(std::vector<BlockMatch> matches) {
  std::sort(matches.begin(), matches.end(),
            [](const BlockMatch& a, const BlockMatch& b) { return a.start < b.start; });
  std::vector<BlockMatch> kept;
  std::size_t max_end = 0;
  for (const BlockMatch& m : matches) {
    // Everything seen so far starts strictly before m.
    if (max_end > m.end) continue;
    kept.push_back(m);
    max_end = std::max(max_end, m.end);
  }
  return kept;
}

std::string render_blocks(std::string_view text,
                          const std::vector<BlockMatch>& kept) {
  std::string out;
  for (const BlockMatch& b : kept) {
    const Element e(b.start, b.end,
                    std::string(text.substr(b.group_begin, b.group_end - b.group_begin)),
                    BlOCK_ELEMENTS[b.row].key);
    e.render(out);
  }
  return strip(std::move(out));
}

Element::Element(std::size_t start, std::size_t end, std::string inner,
                 std::string_view key)
    : start_pos(start),
      end_pos(end),
      content(std::move(inner)),
      tag(markdown_wrap(key).key) {
  parse_inline();
}

void Element::parse_inline() { rewrite_inline(content, tag); }

void Element::render(std::string& out) const {
  const Wrap& w = markdown_wrap(tag);
  out += w.prefix;
  out += content;
  out += w.suffix;
}

namespace {

std::string convert_text(std::string_view input) {
  const std::size_t bad = invalid_utf8_offset(input);
  if (bad != NPOS) {
    throw std::invalid_argument("invalid UTF-8 at byte " + std::to_string(bad));
  }
  // Inline rewriting of a match that another encloses can never show in
  // the output, so only the kept matches become elements.
  return render_blocks(input, outermost(block_matches(input)));
}

}  // namespace

std::string Quenlo::markdown() { return convert(html); }

std::string Quenlo::convert(std::string_view input) {
  last_ = convert_text(input);
  return last_;
}

std::string convert(std::string_view input) {
  // One shared converter per thread, so concurrent callers never share
  // the stored last result.
  thread_local Quenlo shared;
  return shared.convert(input);
}

}  // namespace quenlo
