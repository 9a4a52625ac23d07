// The tool's own words on the console, each once, so that a rewording is
// one line here. The failures' texts are errors::failure_text's (in
// src/errors/failure.cc); the address, the clipboard and the numbers are
// the user's. "{}" is a blank, filled in order:
//
//   filled(NOTICE_CUT, {"2100125", "2000"})
//       == "（剪切板的内容共有 2100125 个字符，以上只显示了前 2000 个）"
//   filled(PROGRESS_LINE, {"a.com", "35.2 KiB", "6 秒"})
//       == "正在下载 a.com：已收到 35.2 KiB，已用 6 秒"

#ifndef ZEMBLO_TEXTS_H_
#define ZEMBLO_TEXTS_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace zemblo {

// The clipboard holds no address of a supported site; the clipboard's
// text follows on the next lines.
inline constexpr std::string_view NOTICE =
    "你的剪切板不是文章的url，目前支持csdn,bbsmax,博客园,:下面是你的剪切板的内容";
// After a clipboard cut short in the notice: its characters, those shown.
inline constexpr std::string_view NOTICE_CUT =
    "（剪切板的内容共有 {} 个字符，以上只显示了前 {} 个）";
// Waiting for Enter before the clipboard is read again.
inline constexpr std::string_view PROMPT = "按任意键继续 ";
// A capture written.
inline constexpr std::string_view DONE = "获取文章完成";
// A capture failed; the failure's text follows on the same line.
inline constexpr std::string_view FAILED = "获取文章失败：";
// The body was saved as its plain text.
inline constexpr std::string_view PLAIN_TEXT =
    "正文中没有转换器能识别的段落，已按纯文本保存";
// A slow download: host, bytes so far and the time since it started, as
// errors::amount and errors::duration write a count going up.
inline constexpr std::string_view PROGRESS_LINE = "正在下载 {}：已收到 {}，已用 {}";

// `text` with its blanks filled by `words` in order; a blank with no word
// left stays "{}".
std::string filled(std::string_view text, std::initializer_list<std::string_view> words);

}  // namespace zemblo

#endif  // ZEMBLO_TEXTS_H_
