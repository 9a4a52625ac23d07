/*
 * Converts HTML to Markdown by running PCRE2 over a fixed set of patterns, as a yardstick for the
 * converter's own matcher and tables. ref_convert finds the matches of the block rows, has
 * ref_parse_inline rewrite the content of each one, drops nested matches, and joins what is left
 * in input order before deleting leftover span and div tags. Input text outside every block match
 * never reaches the result. Positions are byte offsets, and a Found is meaningful only with the
 * text it was searched in. PCRE2 failures surface as std::runtime_error.
 */
#include "reference.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace quenlo_ref {

namespace {

// "\s" as the converter defines it: PCRE2's own \s (even under UCP) does not
// agree on U+0085.
constexpr std::string_view SPACE_CLASS =
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

}  // namespace

// Each "\s" is replaced by an explicit class before compiling. Block patterns ignore case and let
// "." cross line feeds; inline and strip patterns are case-sensitive and their "." stops at a line
// feed, so a pair split over two lines does not match.
Code pcre_compile(std::string_view pattern, bool block) {
  std::string rewritten;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "\\s") {
      rewritten += SPACE_CLASS;
      ++i;
    } else {
      rewritten += pattern[i];
    }
  }
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (block) options |= PCRE2_CASELESS | PCRE2_DOTALL;
  std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
      pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
  // Fixes which character "." refuses without DOTALL. Otherwise the PCRE2 build's default newline
  // would decide, and a carriage return could end a match on some machines.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()),
                                   rewritten.size(), options, &error, &offset,
                                   context.get());
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::runtime_error("PCRE2 rejects " + rewritten + ": " +
                             reinterpret_cast<const char*>(message));
  }
  return Code(code);
}

std::string describe(const std::vector<Found>& all) {
  std::string out;
  for (const Found& f : all) {
    out += "[" + std::to_string(f.whole.begin) + "," + std::to_string(f.whole.end) + ")";
    for (const Span& g : f.groups) {
      out += " g[" + std::to_string(g.begin) + "," + std::to_string(g.end) + ")";
    }
    out += "; ";
  }
  return out.empty() ? "no match" : out;
}

// Collects matches from left to right without overlap, each search starting where the last match
// ended. For "<p>(.*?)</p>" on "<p>a</p><p>b</p>" the result is [0,8) with group [3,4), then
// [8,16) with group [11,12). PCRE2 checks the text as UTF-8, so malformed input ends in the
// exception for negative codes.
std::vector<Found> pcre_search_all(const pcre2_code* code, std::string_view text) {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  std::vector<Found> all;
  std::size_t from = 0;
  while (from <= text.size()) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                               text.size(), from, 0, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) throw std::runtime_error("PCRE2 error " + std::to_string(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    Found f{{ov[0], ov[1]}, {}};
    // Pair 0 is the whole match, so capture group 1 lands at index 0 of f.groups. The offsets are
    // copied because the next search overwrites the match data.
    for (std::uint32_t g = 1; g < pairs; ++g) f.groups.push_back({ov[2 * g], ov[2 * g + 1]});
    all.push_back(f);
    // An empty match would leave from unchanged and the loop would never end.
    if (ov[1] == ov[0]) throw std::runtime_error("empty match");
    from = ov[1];
  }
  return all;
}

namespace {

// The reference keeps its own transcription of the tables rather than the
// converter's, so that a slip in either shows up as a disagreement.
struct RefWrap {
  std::string_view key, prefix, suffix;
};
const RefWrap REF_MARKDOWN[] = {
    {"h1", "\n# ", "\n"},        {"h2", "\n## ", "\n"},
    {"h3", "\n### ", "\n"},      {"h4", "\n#### ", "\n"},
    {"h5", "\n##### ", "\n"},    {"h6", "\n###### ", "\n"},
    {"code", "`", "`"},          {"ul", "", ""},
    {"ol", "", ""},              {"li", "- ", ""},
    {"blockquote", "\n> ", "\n"}, {"em", "**", "**"},
    {"strong", "**", "**"},      {"block_code", "\n```\n", "\n```\n"},
    {"span", "", ""},            {"p", "\n", "\n"},
    {"p_with_out_class", "\n", "\n"}, {"inline_p", "", ""},
    {"inline_p_with_out_class", "", ""}, {"b", "**", "**"},
    {"i", "*", "*"},             {"del", "~~", "~~"},
    {"hr", "\n---", "\n\n"},     {"thead", "\n", "|------\n"},
    {"td", "|", ""},             {"th", "|", ""},
    {"tr", "", "\n"},
};

// A key without a wrapper throws, so a row added to REF_BLOCK needs an entry in REF_MARKDOWN under
// the same key.
const RefWrap& ref_wrap(std::string_view key) {
  for (const RefWrap& w : REF_MARKDOWN) {
    if (w.key == key) return w;
  }
  throw std::logic_error("no wrapper for " + std::string(key));
}

struct RefRow {
  std::string_view key, pattern;
};
// Row order decides which matches are already listed when a later one is compared. "<p\s" and
// "<p>" are separate rows, which keeps "<pre>" from being taken for a paragraph.
const RefRow REF_BLOCK[] = {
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
};
// Rows run in this order, each on the output of the one before, so moving a row can change the
// result. In img and a, the first group is the address and the second the text.
const RefRow REF_INLINE[] = {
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
};
const std::string_view REF_DELETE[] = {"<span.*?>", "</span>", "<div.*?>", "</div>"};

struct RefCompiled {
  std::vector<Code> block, inline_rows, strip;
};

// Compiles every pattern once, on first use. The vectors run parallel to the tables: index n of
// block or inline_rows belongs to row n of REF_BLOCK or REF_INLINE.
const RefCompiled& ref_compiled() {
  static const RefCompiled c = [] {
    RefCompiled c;
    for (const RefRow& r : REF_BLOCK) c.block.push_back(pcre_compile(r.pattern, true));
    for (const RefRow& r : REF_INLINE) c.inline_rows.push_back(pcre_compile(r.pattern, false));
    for (std::string_view p : REF_DELETE) c.strip.push_back(pcre_compile(p, false));
    return c;
  }();
  return c;
}

std::string_view group_text(std::string_view text, const Found& f, std::size_t g) {
  return text.substr(f.groups[g].begin, f.groups[g].end - f.groups[g].begin);
}

// The positions refer to the original input and stay fixed while content, an owned copy, is
// rewritten row by row.
struct RefElement {
  std::size_t start_pos, end_pos;
  std::string content;
  std::string_view tag;
};

void ref_parse_inline(RefElement& e) {
  const RefCompiled& c = ref_compiled();
  for (std::size_t row = 0; row < std::size(REF_INLINE); ++row) {
    const std::string_view key = REF_INLINE[row].key;
    // A row inside a table header and a cell inside a row: the element's
    // line feeds go just before that rule runs, whether or not it matches.
    const bool row_in_header = key == "tr" && e.tag == "thead";
    const bool cell_in_row = (key == "th" || key == "td") && e.tag == "tr";
    // Inline "." stops at line feeds, so a row or cell spread over lines can match only once they
    // are gone. In a thead, "<tr>\n<th>a</th>\n</tr>" becomes "<tr><th>a</th></tr>", then
    // "<th>a</th>\n" from the tr row, then "|a\n" from the th row.
    if (row_in_header || cell_in_row) std::erase(e.content, '\n');
    const std::string text = e.content;
    std::string out;
    std::size_t done = 0;
    for (const Found& f : pcre_search_all(c.inline_rows[row].get(), text)) {
      out.append(text, done, f.whole.begin - done);
      if (key == "a") {
        out += "[" + std::string(group_text(text, f, 1)) + "](" +
               std::string(group_text(text, f, 0)) + ")";
      } else if (key == "img") {
        out += "![" + std::string(group_text(text, f, 1)) + "](" +
               std::string(group_text(text, f, 0)) + ")";
      } else if (key == "li" && e.tag == "ul") {
        out += "- " + std::string(group_text(text, f, 0));
      } else if (key == "li" && e.tag == "ol") {
        // Items are not counted: each one in an ordered list gets "1. ".
        out += "1. " + std::string(group_text(text, f, 0));
      } else if (row_in_header) {
        out += std::string(group_text(text, f, 0)) + "\n";
      } else if (cell_in_row) {
        out += "|" + std::string(group_text(text, f, 0));
      } else {
        const RefWrap& w = ref_wrap(key);
        out += std::string(w.prefix) + std::string(group_text(text, f, 0)) +
               std::string(w.suffix);
      }
      done = f.whole.end;
    }
    out.append(text, done);
    e.content = out;
  }
}

}  // namespace

std::string ref_convert(std::string_view input) {
  const RefCompiled& c = ref_compiled();
  std::vector<RefElement> list;
  for (std::size_t row = 0; row < std::size(REF_BLOCK); ++row) {
    for (const Found& f : pcre_search_all(c.block[row].get(), input)) {
      RefElement e{f.whole.begin, f.whole.end,
                   f.groups.empty() ? std::string() : std::string(group_text(input, f, 0)),
                   REF_BLOCK[row].key};
      ref_parse_inline(e);
      // Compare with every element in the list when the comparison begins.
      const std::vector<RefElement> snapshot = list;
      bool enclosed = false;
      for (const RefElement& other : snapshot) {
        // Both comparisons are strict, so matches that share an end, or overlap only in part, are
        // both kept. In "<p class=a>x<p>y</p>" the p row gives [0,20) and p_with_out_class gives
        // [12,20); both stay and "y" is rendered twice.
        if (other.start_pos < e.start_pos && other.end_pos > e.end_pos) {
          enclosed = true;
        } else if (other.start_pos > e.start_pos && other.end_pos < e.end_pos) {
          // Happens when the outer element's row comes later: in "<p><h1>a</h1></p>" the h1 at
          // [3,13) is listed first and removed once the p at [0,17) arrives. Erasing from list is
          // possible here because the loop walks the snapshot.
          std::erase_if(list, [&](const RefElement& x) {
            return x.start_pos == other.start_pos && x.end_pos == other.end_pos &&
                   x.tag == other.tag;
          });
        }
      }
      if (!enclosed) list.push_back(std::move(e));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const RefElement& a, const RefElement& b) {
    return a.start_pos < b.start_pos;
  });
  std::string joined;
  for (const RefElement& e : list) {
    const RefWrap& w = ref_wrap(e.tag);
    joined += std::string(w.prefix) + e.content + std::string(w.suffix);
  }
  // Runs on the joined text, one pattern after another, and so also removes span tags whose pair
  // the inline row could not match across a line feed.
  for (const Code& strip : c.strip) {
    std::string out;
    std::size_t done = 0;
    for (const Found& f : pcre_search_all(strip.get(), joined)) {
      out.append(joined, done, f.whole.begin - done);
      done = f.whole.end;
    }
    out.append(joined, done);
    joined = out;
  }
  return joined;
}

}  // namespace quenlo_ref
