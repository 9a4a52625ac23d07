// Message texts shared by every platform.

#include "messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "adapters.h"

namespace adapters {
namespace {

struct ErrnoText {
  int code;
  const char* text;
};
const ErrnoText ERRNO_TEXTS[] = {
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {ENOSPC, "磁盘空间不足"},
#ifdef EDQUOT
    {EDQUOT, "磁盘配额已用完"},
#endif
    {EROFS, "文件系统是只读的"},
    {EISDIR, "已有同名的文件夹"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOENT, "文件或文件夹不存在"},
    {ENOTDIR, "路径中有一段不是文件夹"},
    {EFBIG, "文件超过了系统允许的大小"},
    {EBUSY, "文件正被占用"},
    {EIO, "读写出错"},
};

}  // namespace

std::string errno_text(int code) {
  if (code == 0) return "未知错误";
  for (const ErrnoText& e : ERRNO_TEXTS) {
    if (e.code == code) return e.text;
  }
  return valid_utf8(std::strerror(code));
}

std::string one_line(std::string_view text) {
  constexpr std::size_t LIMIT = 200;
  std::string line;
  for (char c : text) {
    line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  }
  if (line.size() > LIMIT) {
    std::size_t cut = LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += "…";
  }
  return valid_utf8(line);
}

std::string amount(std::size_t bytes) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
  return std::to_string(bytes) + " 字节";
}

std::string duration(long ms) {
  if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
  return std::to_string(ms) + " 毫秒";
}

}  // namespace adapters
