// The title an article's file is named by: what a file name may safely
// hold on every system the tool runs on.

#ifndef ZEMBLO_TITLE_FILTER_H_
#define ZEMBLO_TITLE_FILTER_H_

#include <string>
#include <string_view>

namespace zemblo {

// Keeps only U+4E00..U+9FA5, a-z, A-Z, 0-9 and "^", code point by code
// point; bytes that are not well-formed UTF-8 go too.
//
//   filter_title("Hello, World! 第1篇：入门 (上)") == "HelloWorld第1篇入门上"
//   filter_title("x^2 的解法")                     == "x^2的解法"
//   filter_title("ｅｘ café さ한")                 == "caf"
std::string filter_title(std::string_view title);

}  // namespace zemblo

#endif  // ZEMBLO_TITLE_FILTER_H_
