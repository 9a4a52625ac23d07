// The text a reader sees in a selected element: for a body the converter
// keeps nothing of, and to tell how much of a body the Markdown kept.
//
//   doc of "<article>a<br>b</article>":
//   page::first_plain_text(doc, "article") == "a\nb\n"

#ifndef PAGE_PLAIN_TEXT_H_
#define PAGE_PLAIN_TEXT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page/html.h"

struct _xmlNode;

namespace page {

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

// utf8::visible_count of the plain text of `element`, without building it
// (how much of it a reader sees).
std::size_t element_visible_count(const _xmlNode* element);

// element_visible_count and, `with_text`, the text first_plain_text gives
// of an element whose subtree comes in pieces, in document order, as a
// parse frees it: the element and each of its descendants that is opened
// before its first children are done (plain_text_open, then
// plain_text_close once it is closed), and each child done whole
// (plain_text_add).
//
//   PlainTextStreamPtr s = start_plain_text(true);
//   plain_text_open(*s, div);        // <div>
//   plain_text_add(*s, div->children);  // a   (then freed)
//   plain_text_add(*s, br);          // <br>
//   plain_text_add(*s, b);           // <b>c</b>
//   plain_text_close(*s, div);
//   finish_plain_text(*s) == "a\nc\n", plain_text_visible(*s) == 2
struct PlainTextStream;
struct PlainTextStreamFree {
  void operator()(PlainTextStream* stream) const;
};
using PlainTextStreamPtr = std::unique_ptr<PlainTextStream, PlainTextStreamFree>;

PlainTextStreamPtr start_plain_text(bool with_text);
void plain_text_open(PlainTextStream& stream, const _xmlNode* element);
void plain_text_add(PlainTextStream& stream, const _xmlNode* node);
void plain_text_close(PlainTextStream& stream, const _xmlNode* element);
std::size_t plain_text_visible(const PlainTextStream& stream);
std::string finish_plain_text(PlainTextStream& stream);

}  // namespace page

#endif  // PAGE_PLAIN_TEXT_H_
