// A program of someone else's that uses the installed converter: only
// <quenlo/quenlo.h> and libquenlo, found by CMake or by pkg-config. Each
// line of output exercises one kind of exported symbol (free function,
// class members, the tables' views, thrown exception); check.sh compares
// it with expected.txt. Built as C++17, as the installed header promises.

#include <quenlo/quenlo.h>

#include <cstddef>
#include <iostream>
#include <stdexcept>

int main() {
  std::cout << quenlo::convert("<ul>\n<li>a</li>\n<li><b>b</b></li>\n</ul>");
  quenlo::Quenlo q("<h1>A</h1><p>B <code>c</code></p>");
  std::cout << q.markdown();
  quenlo::Element e(0, 12, "a <b>b</b>", "p");
  std::cout << e.content << '\n';
  const auto& blocks = quenlo::BlOCK_ELEMENTS;
  std::cout << blocks.size() << " block rows, " << blocks[0].key << " to "
            << blocks[blocks.size() - 1].key << '\n';
  std::size_t inline_rows = 0;
  for (const quenlo::Row& r : quenlo::INLINE_ELEMENTS) inline_rows += !r.pattern.empty();
  std::cout << inline_rows << " inline rows, strip list from " << quenlo::DELETE_ELEMENTS[0]
            << '\n';
  // markdown_wrap hands out the library's own row: the program's copy of
  // the view must point at the very rows the library reads.
  const quenlo::Wrap& strong = quenlo::markdown_wrap("b");
  for (std::size_t i = 0; i < quenlo::MARKDOWN.size(); ++i) {
    if (&quenlo::MARKDOWN[i] == &strong) {
      std::cout << "strong is " << strong.prefix << ", row " << i << " of "
                << quenlo::MARKDOWN.size() << '\n';
    }
  }
  try {
    quenlo::convert("<p>\xff</p>");
  } catch (const std::invalid_argument& error) {
    std::cout << error.what() << '\n';
  }
  return 0;
}
