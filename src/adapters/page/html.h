// The page as a tree: libxml2's HTML parser, the site table's selectors
// over it, and the selected element as HTML text or as the text a reader
// sees. libxml2's types stay behind this header: the document is an
// opaque pointer to whoever includes it.
//
//   adapters::HtmlDocument doc = adapters::parse_html("<h1 class=t>标题</h1>");
//   adapters::first_text(doc, ".t") == "标题"

#ifndef ADAPTERS_PAGE_HTML_H_
#define ADAPTERS_PAGE_HTML_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace adapters {

struct HtmlDocFree {
  void operator()(_xmlDoc* doc) const;
};
using HtmlDocument = std::unique_ptr<_xmlDoc, HtmlDocFree>;

// Parses UTF-8 text as HTML, tolerating malformed markup; the encoding is
// fixed to UTF-8 whatever the page declares. No text node or nesting
// depth is cut short, and libxml2 prints nothing. Never null; throws
// Error (PAGE_TOO_LARGE, "网页过大，无法解析") when memory runs out.
HtmlDocument parse_html(std::string_view utf8);

// The XPath of a selector of the forms the site table uses: type, ".class"
// (one whitespace-separated word of @class, case-sensitive), "#id", the
// child combinator ">", and a trailing "::text" (own text nodes).
// Throws std::invalid_argument for any other form. XPath 1.0 has no way
// to name a form feed, which HTML counts as white space between class
// words: for a class list holding one, the selection below differs.
//
//   css_to_xpath("article")   == "/descendant::article"
//   css_to_xpath(".title")    ==
//     "/descendant::*[contains(@class, 'title') and "
//     "contains(concat(' ', normalize-space(@class), ' '), ' title ')]"
//   css_to_xpath("#cb_post_title_url > span::text")
//          == "/descendant::*[@id='cb_post_title_url']/span/text()"
std::string css_to_xpath(std::string_view css);

// The first own text node (document order) of the elements `css` selects,
// unchanged; nullopt when there is none. `css` has no "::text". The
// selection is a walk of the tree that stops at the first hit, with the
// results of the XPath form (form feeds apart, see above).
std::optional<std::string> first_text(const HtmlDocument& doc,
                                      std::string_view css);

// The first element `css` selects, serialised as HTML with formatting off
// (start tag, content, end tag; void elements as their start tag alone;
// non-ASCII as itself); nullopt when there is none.
std::optional<std::string> first_html(const HtmlDocument& doc,
                                      std::string_view css);

// The text a reader sees in the first element `css` selects, for a body
// the converter keeps nothing of; nullopt when there is none, "" when it
// shows no text. Text in document order; each <br> ends a line; a blank
// line before and after each block (div, p, h1-h6, li, tr, pre,
// blockquote, ul, ol, table, hr and the other HTML blocks); the cells of
// a row share its line, a blank between them; outside <pre>, runs of
// ASCII white space become one blank, and none stays at either end of a
// line; <pre> lines are kept as they are, blank ones too; script, style,
// template and noscript are left out. Outside <pre> a line of white space
// alone (U+00A0 and U+3000 too) is blank, and runs of blank lines become
// one; no blank line at the start or end; every line ends with "\n".
//
//   <div>第一段。<br><br><b>小标题</b><br>第二段，<a href="u">链接</a>。
//   <p> a   b </p><pre>x  y
//     z</pre><script>f()</script></div>
//     -> "第一段。\n\n小标题\n第二段，链接。\n\na b\n\nx  y\n  z\n"
std::optional<std::string> first_plain_text(const HtmlDocument& doc,
                                            std::string_view css);

// How many characters a reader sees in the first element `css` selects:
// utf8::visible_count of its first_plain_text, counted without building
// the text; nullopt when there is none.
//
//   <div>第一段。<br><b>小标题</b> <script>f()</script></div>  -> 7
std::optional<std::size_t> first_visible_count(const HtmlDocument& doc,
                                               std::string_view css);

}  // namespace adapters

#endif  // ADAPTERS_PAGE_HTML_H_
