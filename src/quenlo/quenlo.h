// quenlo: HTML fragment in, Markdown out, by pattern matching alone.
//
// No document tree is built. The block patterns of BlOCK_ELEMENTS find
// headings, rules, quotes, lists, code blocks, paragraphs, table headers
// and rows; a match that another match strictly encloses is dropped; the
// inner text of each kept match is rewritten by the inline patterns of
// INLINE_ELEMENTS (emphasis, code, links, images, items, cells); the
// rendered blocks are joined in document order and the leftover span and
// div tags of DELETE_ELEMENTS are stripped.
//
//   quenlo::convert("<h2 id=\"t1\">Title</h2>")         == "\n## Title\n"
//   quenlo::convert("<p class=\"x\">A <b>B</b></p>")    == "\nA **B**\n"
//   quenlo::convert("<ul>\n<li>a</li>\n<li>b</li>\n</ul>") == "\n- a\n- b\n"
//   quenlo::convert("<div>hello</div>")                 == ""
//
// Text outside every kept block element never reaches the output, and
// character references pass through unchanged:
//
//   quenlo::convert("<section><p>A</p>tail text</section>") == "\nA\n"
//   quenlo::convert("<p>a &lt; b</p>")                      == "\na &lt; b\n"
//
// Pattern semantics (all tables below are written in this dialect):
//   "."    one character except U+000A; with dot_all also U+000A.
//          A carriage return is an ordinary character.
//   "\s"   one character of the Unicode White_Space set: U+0009..U+000D,
//          U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
//          U+202F, U+205F, U+3000.
//   "*?"   lazy repetition; "[^x]" a negated one-character class.
//   Block rows match case-insensitively under Unicode simple case folding
//   (U+212A KELVIN SIGN matches the k of "blockquote"); inline rows and the
//   strip list are case-sensitive.
//
// Input must be valid UTF-8. Anything else throws std::invalid_argument
// whose message names the byte offset of the first bad sequence, and
// nothing is converted:
//
//   quenlo::convert("<p>\xff</p>")   // throws: "invalid UTF-8 at byte 3"
//
// Every search runs in time linear in its text: there is no backtracking
// and no resource limit to run into, however long or unlucky the input.

#ifndef QUENLO_QUENLO_H_
#define QUENLO_QUENLO_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Marks the API that a shared libquenlo exports; everything else in the
// library is built hidden. Empty where visibility does not apply.
#if defined(__GNUC__) && !defined(_WIN32)
#define QUENLO_API __attribute__((visibility("default")))
#else
#define QUENLO_API
#endif

namespace quenlo {

// One row of a pattern table: a key and its pattern text.
struct Row {
  std::string_view key;
  std::string_view pattern;
};

// One row of the wrapper table: how an element of this key is rendered,
// and the default replacement of the inline row of the same key.
struct Wrap {
  std::string_view key;
  std::string_view prefix;
  std::string_view suffix;
};

// A table as programs see it: where its rows (of static storage) are and
// how many. Two words whatever the row count, so that rows added, removed
// or changed leave a shared libquenlo's binary interface as it was; its
// own layout is part of that interface.
//
//   for (const quenlo::Row& r : quenlo::BlOCK_ELEMENTS) use(r.key);
//   quenlo::INLINE_ELEMENTS[0].key == "td"
template <class T>
struct Table {
  const T* rows;
  std::size_t count;

  constexpr const T* begin() const noexcept { return rows; }
  constexpr const T* end() const noexcept { return rows + count; }
  constexpr std::size_t size() const noexcept { return count; }
  constexpr bool empty() const noexcept { return count == 0; }
  constexpr const T& operator[](std::size_t i) const noexcept { return rows[i]; }
};

// A program keeps its own copy of each of these it reads (a copy
// relocation), taken as it is loaded: so the library fills them in at
// compile time, not by a constructor, and the copy holds the rows from
// the start, for the program's own static constructors too.

// The wrapper table.
extern QUENLO_API const Table<Wrap> MARKDOWN;

// The block table, scanned case-insensitively with "." matching U+000A.
// Every row has one group (the inner text) except "hr", which has none.
extern QUENLO_API const Table<Row> BlOCK_ELEMENTS;

// The inline table, applied in order, case-sensitive, "." stopping at
// U+000A. Rows "img" and "a" have two groups: the address, then the text.
extern QUENLO_API const Table<Row> INLINE_ELEMENTS;

// The strip list, applied in order to the joined result, case-sensitive.
extern QUENLO_API const Table<std::string_view> DELETE_ELEMENTS;

// Prefix and suffix of a MARKDOWN key; empty for an unknown key.
QUENLO_API const Wrap& markdown_wrap(std::string_view key);

// One block match with its inner text, rewritten on construction.
//
//   Element e(0, 12, "a <b>b</b>", "p");   // e.content == "a **b**"
//   Element l(0, 30, "\n<li>a</li>\n", "ol");   // l.content == "\n1. a\n"
struct QUENLO_API Element {
  Element(std::size_t start, std::size_t end, std::string inner,
          std::string_view key);

  // Rewrites `content` by the inline rules for this element's `tag`.
  void parse_inline();

  // prefix + content + suffix, appended to `out`.
  void render(std::string& out) const;

  std::size_t start_pos;
  std::size_t end_pos;
  std::string content;
  std::string_view tag;  // a key of BlOCK_ELEMENTS (static storage)
};

// A converter holding one input.
//
//   quenlo::Quenlo q("<h1>A</h1><p>B</p>");
//   q.markdown();                  // "\n# A\n\nB\n", converted afresh each call
//   q.convert("<hr/>");            // "\n---\n\n"; `html` is unchanged
//
// One object must not run two conversions at once; distinct objects may.
class QUENLO_API Quenlo {
 public:
  Quenlo() = default;
  explicit Quenlo(std::string html) : html(std::move(html)) {}

  // Converts `html` afresh.
  std::string markdown();

  // Converts `input`, keeps the result as the last result and returns it.
  std::string convert(std::string_view input);

  std::string html;

 private:
  // What convert() gave last. Part of a converter's state by design, so
  // that one object stands for one conversion and its outcome; nothing in
  // the library reads it back yet, and a member that hands it out would
  // need no change elsewhere.
  std::string last_;
};

// Converts `input` and returns the Markdown, keeping no last result. Safe
// to call from several threads at once: each thread reuses working
// buffers of its own.
QUENLO_API std::string convert(std::string_view input);

}  // namespace quenlo

#endif  // QUENLO_QUENLO_H_
