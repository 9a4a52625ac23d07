// The one table of failure texts: each kind's Chinese text, written here
// only, with the words and units that fill their blanks. "{}" is a blank,
// filled with the details in order.

#include "errors/failure.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "utf8/utf8.h"

namespace errors {
namespace {

// Turns a failure kind and its details into the line a user reads, and makes the pieces that go
// into such details. A kind's numeric value is its row in TEXTS, so a lookup is a single index,
// and compile-time checks hold the table to that. Both failure_text overloads and Error::text end
// in the same template, filled, so a thrown Error reads just like a text built directly. one_line,
// amount and duration know nothing of the table: a caller runs them first and passes their results
// as details.
struct FailureText {
  Failure kind;
  std::string_view text;
};

// In the order of the enum, one row per kind (checked below).
constexpr FailureText TEXTS[] = {
    {Failure::NONE, ""},
    {Failure::CLIPBOARD_NO_PROGRAM,
     "找不到读取剪贴板的程序，请安装 xclip、xsel 或 wl-clipboard（Wayland）"},
    {Failure::CLIPBOARD_NO_DESKTOP,
     "没有图形桌面（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），无法读取剪贴板"},
    {Failure::CLIPBOARD_NOT_FOUND, "无法读取剪贴板：找不到 {}"},
    {Failure::CLIPBOARD_NOT_STARTED, "无法读取剪贴板：{} 无法启动：{}"},
    {Failure::CLIPBOARD_TIMED_OUT, "无法读取剪贴板：{} 超过 {}仍未结束，已放弃"},
    {Failure::CLIPBOARD_PROGRAM_FAILED, "无法读取剪贴板：{} 出错退出（退出码 {}）"},
    {Failure::CLIPBOARD_PROGRAM_KILLED, "无法读取剪贴板：{} 被信号 {} 终止"},
    {Failure::CLIPBOARD_TOO_LARGE, "无法读取剪贴板：内容超过 {}"},
    {Failure::CLIPBOARD_BUSY, "无法读取剪贴板：剪贴板一直被其他程序占用"},
    {Failure::CLIPBOARD_SYSTEM, "无法读取剪贴板：{}"},
    {Failure::NETWORK_INIT, "无法初始化网络库：{}"},
    {Failure::NETWORK_SETUP, "网络库设置失败：{}"},
    {Failure::CA_FILE_UNREADABLE, "无法读取受信任的证书文件：{}"},
    // An address stands between 「」, so that blanks at its ends show.
    {Failure::ADDRESS_INVALID, "地址无效：「{}」"},
    {Failure::ADDRESS_UNSUPPORTED, "不支持的地址（只支持 http 和 https）：「{}」"},
    {Failure::REDIRECT_UNSUPPORTED, "重定向到不支持的协议：「{}」"},
    {Failure::REDIRECT_INVALID, "重定向到无效的地址：「{}」"},
    {Failure::TOO_MANY_REDIRECTS, "重定向次数过多（超过 {} 次）：「{}」"},
    {Failure::NAME_NOT_RESOLVED, "无法解析主机名：{}"},
    {Failure::PROXY_NOT_RESOLVED, "无法解析代理服务器的主机名：{}"},
    {Failure::CANNOT_CONNECT, "无法连接服务器：{} 端口 {}"},
    {Failure::CONNECT_TIMEOUT, "连接超时：{}"},
    {Failure::IDLE_TIMEOUT, "服务器 {}没有响应，已放弃：{}"},
    {Failure::DEADLINE_PASSED, "下载超过 {}仍未完成，已放弃：{}"},
    {Failure::INTERRUPTED, "网络传输中断：{}"},
    {Failure::EMPTY_REPLY, "服务器没有返回任何数据：{}"},
    {Failure::UNRECOGNISED, "服务器的响应无法识别：{}"},
    {Failure::HEADER_TOO_LARGE, "服务器的响应头过大，已拒绝：{}"},
    {Failure::INCOMPLETE, "网页没有完整传来，连接提前关闭了：{}"},
    {Failure::BODY_TOO_LARGE, "网页内容超过 {}，已拒绝"},
    {Failure::DOWNLOAD_OUT_OF_MEMORY, "内存不足，无法下载网页"},
    {Failure::CERTIFICATE_REFUSED, "证书验证失败：{}：{}"},
    {Failure::TLS_FAILED, "安全连接（TLS）建立失败，证书不受信任或协议不兼容：{}"},
    {Failure::DOWNLOAD_FAILED, "下载网页失败：{}"},
    {Failure::CERTIFICATE_UNTRUSTED_ISSUER, "证书不是由受信任的机构签发"},
    {Failure::CERTIFICATE_WRONG_HOST, "证书与主机名不符"},
    {Failure::CERTIFICATE_OUT_OF_DATE, "证书已过期或尚未生效"},
    {Failure::CERTIFICATE_REVOKED, "证书已被吊销"},
    {Failure::CERTIFICATE_INVALID, "证书无效"},
    {Failure::STATUS_NOT_OK, "服务器返回状态码 {}"},
    {Failure::TITLE_NOT_FOUND, "页面中找不到标题（{}）"},
    {Failure::BODY_NOT_FOUND, "页面中找不到正文（{}）"},
    {Failure::NOT_CONVERTIBLE, "正文无法转换（{}）"},
    {Failure::PAGE_TOO_LARGE, "网页过大，无法解析"},
    {Failure::MEMORY_EXHAUSTED, "内存不足"},
    {Failure::INPUT_IS_FOLDER, "“{}”是文件夹，不是 HTML 文件"},
    {Failure::INPUT_NOT_FILE_OR_PIPE, "“{}”既不是普通文件，也不是管道"},
    {Failure::INPUT_TOO_LARGE, "“{}”过大，内存放不下"},
    {Failure::INPUT_OVER_LIMIT, "“{}”超过 {}，已拒绝"},
    {Failure::READ_FAILED, "无法读取“{}”：{}"},
    {Failure::TARGET_READ_ONLY, "文件“{}”是只读的"},
    {Failure::TARGET_NOT_REGULAR, "“{}”不是普通文件，没有写入"},
    {Failure::FILE_NAME_TOO_LONG, "文件名“{}”过长，无法保存"},
    {Failure::NO_NAME_TAKEN, "文件名“{}”过长：文件系统连一个字的文件名也不接受"},
    {Failure::WRITE_FAILED, "无法写入文件“{}”：{}"},
    {Failure::NAME_RESERVED, "文件名“{}”是 Windows 保留的设备名，无法保存"},
    {Failure::NAME_DOTS, "文件名不能是“.”或“..”"},
    {Failure::NAME_SLASH, "文件名不能含有“/”"},
    {Failure::NAME_NUL, "文件名不能含有空字符"},
    {Failure::BROWSER_MISSING, "无法打开文件管理器：找不到 {}"},
    {Failure::BROWSER_PACKAGE_MISSING, "无法打开文件管理器：找不到 {}（请安装 {}）"},
    {Failure::BROWSER_FAILED, "无法打开文件管理器：{}"},
    {Failure::BROWSER_NO_FOLDER, "无法取得文章所在的目录，未打开文件管理器"},
    {Failure::NO_PERMISSION, "没有权限"},
    {Failure::DISK_FULL, "磁盘空间不足"},
    {Failure::QUOTA_EXCEEDED, "磁盘配额已用完"},
    {Failure::READ_ONLY_FILE_SYSTEM, "文件系统是只读的"},
    {Failure::FOLDER_IN_THE_WAY, "已有同名的文件夹"},
    {Failure::NAME_TOO_LONG, "文件名过长"},
    {Failure::NOT_FOUND, "文件或文件夹不存在"},
    {Failure::NOT_A_FOLDER, "路径中有一段不是文件夹"},
    {Failure::FILE_TOO_BIG, "文件超过了系统允许的大小"},
    {Failure::BUSY, "文件正被占用"},
    {Failure::IO_ERROR, "读写出错"},
    {Failure::UNKNOWN_ERROR, "未知错误"},
    {Failure::ERROR_CODE, "错误代码 {}"},
};

// Lets filled index the table by kind. A row left out or swapped shifts a later kind off its own
// number and stops the build.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < std::size(TEXTS); ++i) {
    if (TEXTS[i].kind != static_cast<Failure>(i)) return false;
  }
  // The loop alone would pass a table that lacks its last rows. ERROR_CODE has to stay the last
  // enumerator, since the end of the enum is known here by that name.
  return TEXTS[std::size(TEXTS) - 1].kind == Failure::ERROR_CODE;
}
static_assert(rows_in_enum_order(), "one row per kind, in the order of the enum");

constexpr bool texts_distinct() {
  for (std::size_t i = 0; i < std::size(TEXTS); ++i) {
    // Starting past i compares each pair once and no row with itself.
    for (std::size_t j = i + 1; j < std::size(TEXTS); ++j) {
      if (TEXTS[i].text == TEXTS[j].text) return false;
    }
  }
  return true;
}
static_assert(texts_distinct(), "two kinds with one text are one kind");

// Details is an initializer_list of views or a vector of strings; both only need begin, end and
// elements a string can append. The text is scanned once and inserted details are not scanned
// again, so a "{}" inside an address stays as it is.
template <typename Details>
std::string filled(Failure kind, const Details& details) {
  const std::size_t row = static_cast<std::size_t>(kind);
  // The bound is checked first, so a number cast to Failure from outside the enum never reads past
  // the table.
  const std::string_view text = row < std::size(TEXTS) ? TEXTS[row].text : "";
  std::string line;
  auto next = std::begin(details);
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "{}") == 0) {
      // A blank with no detail left is dropped, and surplus details are ignored: CANNOT_CONNECT
      // with only "a.com" ends after "端口 ".
      if (next != std::end(details)) line += *next++;
      i += 2;
    } else {
      // Going byte by byte is enough: no byte of a multi-byte UTF-8 character equals "{".
      line += text[i++];
    }
  }
  return line;
}

}  // namespace

std::string failure_text(Failure kind, std::initializer_list<std::string_view> details) {
  return filled(kind, details);
}

std::string failure_text(Failure kind, const std::vector<std::string>& details) {
  return filled(kind, details);
}

std::string Error::text() const { return filled(kind, details); }

// Copies the views into strings the Error owns, so it can be thrown past the buffers they point
// into.
Error failure_error(Failure kind, std::initializer_list<std::string_view> details, int code) {
  return Error{kind, std::vector<std::string>(details.begin(), details.end()), code};
}

std::string one_line(std::string_view text, std::size_t limit) {
  // Line breaks and tabs are the blanks they stand for; any other control
  // is shown, not sent to the terminal to act on.
  std::string flat(text);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // A "\r" counts only before a "\n", which the forward loop has not yet replaced: "a\r\nb" gets
    // two blanks. A lone "\r" is left for shown_controls.
    const bool breaks =
        flat[i] == '\n' || (flat[i] == '\r' && i + 1 < flat.size() && flat[i + 1] == '\n');
    if (breaks || flat[i] == '\t') flat[i] = ' ';
  }
  // Must follow the loop, or line breaks would be shown as controls, and precede the cut, because
  // escapes lengthen the text.
  std::string line = utf8::shown_controls(flat);
  if (line.size() > limit) {
    // line[cut] is the first byte dropped; while it continues a character, the cut moves back to
    // that character's start. With three-byte characters and a limit of 200, byte 200 is the last
    // of the one starting at 198, so 198 bytes stay. The "…" comes on top of the limit.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += "…";
  }
  return utf8::valid(line);
}

namespace {

struct Unit {
  std::size_t size;
  std::string_view name;
};

constexpr Unit KIB{std::size_t{1} << 10, "KiB"};
constexpr Unit MIB{std::size_t{1} << 20, "MiB"};
constexpr Unit GIB{std::size_t{1} << 30, "GiB"};
constexpr std::string_view BYTES = "字节";
constexpr long MS_PER_SECOND = 1000;
constexpr std::string_view SECONDS = "秒";
constexpr std::string_view MILLISECONDS = "毫秒";

// Largest first. Limits are set in whole MiB or GiB; any other reads in
// bytes, as it was set. A count going up stays in MiB past a GiB, so that
// its tenths still move.
constexpr Unit EXACT_UNITS[] = {GIB, MIB};
// With no GiB here, 3 GiB reads "3072.0 MiB".
constexpr Unit ROUGH_UNITS[] = {MIB, KIB};

std::string with_unit(std::string number, std::string_view unit) {
  number += ' ';
  number += unit;
  return number;
}

}  // namespace

std::string amount(std::size_t bytes, Precision precision) {
  if (precision == Precision::EXACT) {
    for (const Unit& unit : EXACT_UNITS) {
      // The first test keeps 0 out, which is a multiple of every unit and would read "0 GiB". 1536
      // MiB is no whole number of GiB, so it falls through to MiB.
      if (bytes >= unit.size && bytes % unit.size == 0) {
        return with_unit(std::to_string(bytes / unit.size), unit.name);
      }
    }
  } else {
    for (const Unit& unit : ROUGH_UNITS) {
      if (bytes >= unit.size) {
        // Integer division cuts and never rounds up: 36045 * 10 / 1024 is 352, written "35.2", and
        // one byte short of a MiB still reads "1023.9 KiB".
        const std::size_t tenths = bytes * 10 / unit.size;
        return with_unit(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10),
                         unit.name);
      }
    }
  }
  return with_unit(std::to_string(bytes), BYTES);
}

std::string duration(long ms, Precision precision) {
  // ROUGH drops the part of a second, so 900 ms reads as 0 seconds. EXACT uses seconds only when
  // nothing is lost: 1500 stays in milliseconds, and so does 0.
  if (precision == Precision::ROUGH || (ms >= MS_PER_SECOND && ms % MS_PER_SECOND == 0)) {
    return with_unit(std::to_string(ms / MS_PER_SECOND), SECONDS);
  }
  return with_unit(std::to_string(ms), MILLISECONDS);
}

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be private to this source.
const std::string_view STANDARD_INPUT = "标准输入";
const std::string_view STANDARD_OUTPUT = "标准输出";
const std::string_view LIST_SEPARATOR = "、";

}  // namespace errors
