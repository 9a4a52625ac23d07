// A program of someone else's that uses the installed converter: only
// <quenlo/quenlo.h> and libquenlo, found by CMake or by pkg-config. Each
// line of output exercises one kind of exported symbol (free function,
// class members, data table, thrown exception); check.sh compares it with
// expected.txt.

#include <quenlo/quenlo.h>

#include <iostream>
#include <stdexcept>

int main() {
  std::cout << quenlo::convert("<ul>\n<li>a</li>\n<li><b>b</b></li>\n</ul>");
  quenlo::Quenlo q("<h1>A</h1><p>B <code>c</code></p>");
  std::cout << q.markdown();
  quenlo::Element e(0, 12, "a <b>b</b>", "p");
  std::cout << e.content << '\n';
  std::cout << quenlo::BlOCK_ELEMENTS.size() << " block rows, strong is "
            << quenlo::markdown_wrap("b").prefix << '\n';
  try {
    quenlo::convert("<p>\xff</p>");
  } catch (const std::invalid_argument& error) {
    std::cout << error.what() << '\n';
  }
  return 0;
}
