// Failures the user can meet, and how they travel.
//
// Every function of the platform and page components that can fail
// throws an errors::Error, and nothing else, for a failure a user
// can meet: its kind, the details that fill the kind's text, and the
// system's error code behind it when there is one. Whoever shows the
// failure picks the words: the tool prints the one Chinese text of the
// kind, the converter's command line its own English line.
//
//   try {
//     platform::write_file_atomically(folder / name, bytes);
//   } catch (const errors::Error& e) {
//     platform::console_line(e.text());  // "文件“a.md”是只读的"
//   }
//
// Two things are not failures and travel as the standard library's:
// std::bad_alloc when memory runs out, and std::invalid_argument for a
// caller's mistake (a selector of a form no caller uses).

#ifndef ERRORS_FAILURE_H_
#define ERRORS_FAILURE_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "errors/failure_kinds.h"

namespace errors {

// The one Chinese text of `kind`, its blanks filled with `details` in
// order (failure_kinds.h names them); "" for NONE.
//
//   failure_text(Failure::CANNOT_CONNECT, {"a.com", "443"})
//       == "无法连接服务器：a.com 端口 443"
std::string failure_text(Failure kind, std::initializer_list<std::string_view> details = {});
std::string failure_text(Failure kind, const std::vector<std::string>& details);

// A failure on its way to whoever shows it.
struct Error {
  Failure kind = Failure::NONE;
  std::vector<std::string> details;  // the blanks of kind's text, in order
  int code = 0;  // the system's error code behind it, 0 when none; which
                 // code (errno, GetLastError()) each function says

  // The console line: failure_text(kind, details).
  std::string text() const;
};

//   throw failure_error(Failure::BODY_TOO_LARGE, {"64 MiB"});
Error failure_error(Failure kind, std::initializer_list<std::string_view> details = {},
                    int code = 0);

// `text` as it may stand in a one-line message (an address from the
// clipboard can hold line breaks and be long): line breaks and tabs
// become blanks, other controls are shown as utf8::shown_controls shows
// them, ill-formed UTF-8 becomes U+FFFD, and past `limit` bytes it is cut
// at a character boundary and "…" added.
//
//   one_line("a\nb") == "a b"
//   one_line("a\x1b[2Jb") == "a\\x1b[2Jb"
//   one_line(300 × "a") == 200 × "a" + "…"
inline constexpr std::size_t DETAIL_LIMIT = 200;
std::string one_line(std::string_view text, std::size_t limit = DETAIL_LIMIT);

// Sizes and times as the programs write them, so that one reads the same
// in every message and on the download line. A limit is written EXACT, as
// it was set: in the largest unit it is a whole number of. A count going
// up is written ROUGH, cut to what shows it move: a tenth of a KiB or MiB,
// whole seconds.
//
//   amount(64 << 20) == "64 MiB"     amount(10) == "10 字节"
//   amount(1 << 30)  == "1 GiB"      amount(1536) == "1536 字节"
//   amount(36045, Precision::ROUGH) == "35.2 KiB"
//   amount(900, Precision::ROUGH)   == "900 字节"
//   duration(30000)  == "30 秒"      duration(500) == "500 毫秒"
//   duration(6400, Precision::ROUGH) == "6 秒"
enum class Precision { EXACT, ROUGH };
std::string amount(std::size_t bytes, Precision precision = Precision::EXACT);
std::string duration(long ms, Precision precision = Precision::EXACT);

// Words that fill the blanks of failure texts: the names of the standard
// streams where a text names a file, and the mark between the names of a
// list.
//
//   failure_text(Failure::READ_FAILED, {STANDARD_INPUT, "…"})
//       == "无法读取“标准输入”：…"
//   "xclip" + std::string(LIST_SEPARATOR) + "xsel" == "xclip、xsel"
extern const std::string_view STANDARD_INPUT;
extern const std::string_view STANDARD_OUTPUT;
extern const std::string_view LIST_SEPARATOR;

}  // namespace errors

#endif  // ERRORS_FAILURE_H_
