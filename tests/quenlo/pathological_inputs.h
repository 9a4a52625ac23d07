// Adversarial inputs for the converter, one list for the test that checks
// the matcher's work grows linearly on each and for the benchmark that
// times each against the benign article. A backtracking engine goes
// quadratic or worse on most of them.
//
// A family makes an input of about `bytes` bytes: its repeated piece until
// the size is reached, plus a short fixed head or tail.
//
//   FAMILIES[0].make(9)     == "<p <p <p "
//   repeat_to("ab", 5)      == "ababab"
//   benign_article(2000)    -> headings, paragraphs, lists, code, tables and
//                              quotes, >= 2000 bytes, cut at no element

#ifndef QUENLO_TESTS_PATHOLOGICAL_INPUTS_H_
#define QUENLO_TESTS_PATHOLOGICAL_INPUTS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pathological {

// `piece` `n` times.
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// `unit` repeated until the text holds at least `bytes` bytes.
inline std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

// A plain article: headings, paragraphs with inline markup, lists, code,
// tables and quotes, repeated to `bytes` bytes.
inline std::string benign_article(std::size_t bytes) {
  const std::string_view unit =
      "<h2 id=\"s\">Section <code>title</code></h2>\n"
      "<p>Some text with <b>bold</b>, <i>italic</i>, <a href=\"https://e.x/a\">a link</a> and "
      "\u4E2D\u6587\u5185\u5BB9 that runs on for a while to look like prose.</p>\n"
      "<p class=\"note\">Another paragraph, <span class=\"k\">spanned</span> and <em>stressed</em>.</p>\n"
      "<ul>\n<li>first item</li>\n<li>second <strong>item</strong></li>\n</ul>\n"
      "<pre class=\"lang\"><code class=\"c\">int main() {\n  return 0; &lt;&gt;\n}</code></pre>\n"
      "<table><thead><tr><th>A</th><th>B</th></tr></thead>\n<tbody><tr><td>1</td><td>2</td></tr>\n"
      "</tbody></table>\n<blockquote><p>quoted</p></blockquote>\n";
  return repeat_to(unit, bytes);
}

// `open` `n` times, `middle`, `close` `n` times, with `n` so that the tags
// fill about `bytes` bytes.
inline std::string nested(std::string_view open, std::string_view middle, std::string_view close,
                          std::size_t bytes) {
  const std::size_t n = bytes / (open.size() + close.size()) + 1;
  return repeat(open, n) + std::string(middle) + repeat(close, n);
}

struct Family {
  const char* name;
  std::string (*make)(std::size_t bytes);
};

inline const Family FAMILIES[] = {
    {"unclosed \"<p \"", [](std::size_t b) { return repeat_to("<p ", b); }},
    {"unclosed \"<p class=x>\"", [](std::size_t b) { return repeat_to("<p class=x>", b); }},
    {"unclosed \"<p class=x>\" with text lines",
     [](std::size_t b) { return repeat_to("<p class=x>text\n", b); }},
    {"unclosed \"<p\\n\"", [](std::size_t b) { return repeat_to("<p\n", b); }},
    {"unclosed \"<h1>\"", [](std::size_t b) { return repeat_to("<h1>", b); }},
    {"unclosed \"<h1\"", [](std::size_t b) { return repeat_to("<h1", b); }},
    {"unclosed \"<pre><code>\"", [](std::size_t b) { return repeat_to("<pre><code>", b); }},
    {"\"<pre x>\" without code", [](std::size_t b) { return repeat_to("<pre x>a</pre>\n", b); }},
    {"\"<pre class=c>\" without code, code at the end",
     [](std::size_t b) { return repeat_to("<pre class=c>x</pre>\n", b) + "<code></code></pre>"; }},
    {"\"<pre>\" then code far away",
     [](std::size_t b) { return repeat_to("<pre>", b) + "<code>x</code>"; }},
    {"one line of \"<a \"", [](std::size_t b) { return "<p>" + repeat_to("<a ", b) + "</p>"; }},
    {"one line of \"<b>\"", [](std::size_t b) { return "<p>" + repeat_to("<b>", b) + "</p>"; }},
    {"one line of unclosed \"<img src=\\\"x\\\">\"",
     [](std::size_t b) { return "<p>" + repeat_to("<img src=\"x\">", b) + "</p>"; }},
    {"one line of \"<img src=\\\"\"",
     [](std::size_t b) { return "<p>" + repeat_to("<img src=\"", b) + "</p>"; }},
    {"one line of \"<a href=\\\"\"",
     [](std::size_t b) { return "<p>" + repeat_to("<a href=\"", b) + "</p>"; }},
    {"one line of \"<a href=\\\"u\\\"\" without \">\"",
     [](std::size_t b) { return "<p>" + repeat_to("<a href=\"u\" ", b) + "</p>"; }},
    {"one line of link fragments",
     [](std::size_t b) { return "<p>" + repeat_to("<a href=\"u\" x <a href=\"", b) + "</p>"; }},
    {"one line of unclosed links \"<a x href=\\\"u\\\">\"",
     [](std::size_t b) { return "<p>" + repeat_to("<a x href=\"u\">t", b) + "</p>"; }},
    {"anchors without href before one link",
     [](std::size_t b) { return "<p>" + repeat_to("<a name=\"t\">", b) + "<a href=\"u\">t</a></p>"; }},
    {"href attributes outside links",
     [](std::size_t b) { return "<p><a " + repeat_to("x href=\"u\">", b) + "</a></p>"; }},
    {"lines each opening \"<b>\", one closing tag at the end",
     [](std::size_t b) { return "<p>" + repeat_to("<b>x\n", b) + "</b></p>"; }},
    {"lines each opening a link, one closing tag at the end",
     [](std::size_t b) { return "<p>" + repeat_to("<a href=\"u\">\n", b) + "</a></p>"; }},
    {"lines each opening an image, one closing tag at the end",
     [](std::size_t b) { return "<p>" + repeat_to("<img src=\"x\">\n", b) + "</img></p>"; }},
    {"start tags whose href comes after their \">\"",
     [](std::size_t b) { return "<p>" + repeat_to("<a h>", b) + "href=\"u\">t</a></p>"; }},
    {"blockquotes nested deep",
     [](std::size_t b) { return nested("<blockquote>", "x", "</blockquote>", b); }},
    // One level per 200 bytes: 10000 levels at 2 MB, the rest a plain
    // article, so that depth meets ordinary content.
    {"an article in blockquotes nested 1 per 200 bytes",
     [](std::size_t b) {
       const std::size_t depth = b / 200;
       const std::string open = repeat("<blockquote>", depth);
       const std::string close = repeat("</blockquote>", depth);
       const std::size_t tags = open.size() + close.size();
       return open + benign_article(b > tags ? b - tags : 0) + close;
     }},
    {"lists nested deep", [](std::size_t b) { return nested("<ul><li>", "x", "</li></ul>", b); }},
    {"\"<li\" spam inside a ul", [](std::size_t b) { return "<ul>" + repeat_to("<li", b) + "</ul>"; }},
    {"\"<span\" without \">\"", [](std::size_t b) { return "<p>" + repeat_to("<span", b) + "</p>"; }},
    {"\"<span \" without \">\"",
     [](std::size_t b) { return "<p>" + repeat_to("<span ", b) + "</p>"; }},
    {"\"<div\" without \">\"", [](std::size_t b) { return "<p>" + repeat_to("<div", b) + "</p>"; }},
    {"cells and rows never closed",
     [](std::size_t b) { return "<tr>" + repeat_to("<td><th><tr>", b); }},
    {"\"<thead\" and \"<tr\" without \">\"",
     [](std::size_t b) { return repeat_to("<thead<tr", b) + "</thead></tr>"; }},
    {"closing tags only", [](std::size_t b) { return repeat_to("</p></a></li></code></pre>", b); }},
    {"many short paragraphs in one quote",
     [](std::size_t b) { return "<blockquote>" + repeat_to("<p>word</p>\n", b) + "</blockquote>"; }},
    {"one paragraph of words", [](std::size_t b) { return "<p>" + repeat_to("word ", b) + "</p>"; }},
};

}  // namespace pathological

#endif  // QUENLO_TESTS_PATHOLOGICAL_INPUTS_H_
