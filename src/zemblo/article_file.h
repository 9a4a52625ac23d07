// An article as a file: "<title>.md" in the folder the tool runs in,
// written whole or not at all.
//
//   write_article(".", {"标题", "\n正文\n"})  -> "./标题.md" holding "#标题\n正文\n"

#ifndef ZEMBLO_ARTICLE_FILE_H_
#define ZEMBLO_ARTICLE_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "zemblo/article.h"

namespace zemblo {

// The output file name of a filtered title: title + ".md", the title
// cut at a character boundary so that the name takes at most 255 bytes
// of UTF-8 (platform::fitted_file_name), however long the folder's path.
//
//   file_name_for("标题")        == "标题.md"
//   file_name_for(200 × "字")    == 84 × "字" + ".md"   (255 bytes)
std::string file_name_for(std::string_view title);

// The file's bytes: "#" + title + markdown, each "\n" written as the
// platform's line break, no byte-order mark.
//
//   file_text("T", "\nx\n") == "#T\nx\n"   ("#T\r\nx\r\n" on Windows)
std::string file_text(std::string_view title, std::string_view markdown);

// Writes `article` into `folder` under file_name_for(title), in
// one step (platform::write_file_atomically): an existing file is either
// replaced whole or left as it was, and a read-only one is refused
// (TARGET_READ_ONLY), as is a FIFO, device or socket of that name, which
// is neither replaced nor written into (TARGET_NOT_REGULAR). Where the
// file system refuses the name as too
// long, the longest shorter name it takes is used; the heading keeps the
// whole title. Returns the path written. Throws errors::Error.
std::filesystem::path write_article(const std::filesystem::path& folder,
                                    const Article& article);

}  // namespace zemblo

#endif  // ZEMBLO_ARTICLE_FILE_H_
