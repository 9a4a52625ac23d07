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

struct ServerText {
  ServerFailure failure;
  const char* text;
};
const ServerText SERVER_TEXTS[] = {
    {ServerFailure::NAME_NOT_RESOLVED, "无法解析主机名："},
    {ServerFailure::CONNECT_TIMEOUT, "连接超时："},
    {ServerFailure::INTERRUPTED, "网络传输中断："},
    {ServerFailure::EMPTY_REPLY, "服务器没有返回任何数据："},
    {ServerFailure::UNRECOGNISED, "服务器的响应无法识别："},
    {ServerFailure::HEADER_TOO_LARGE, "服务器的响应头过大，已拒绝："},
    {ServerFailure::INCOMPLETE, "网页没有完整传来，连接提前关闭了："},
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

std::string body_too_large(std::size_t limit) {
  return "网页内容超过 " + amount(limit) + "，已拒绝";
}

std::string idle_timeout(long ms, std::string_view host) {
  return "服务器 " + duration(ms) + "没有响应，已放弃：" + one_line(host);
}

std::string deadline_passed(long ms, std::string_view host) {
  return "下载超过 " + duration(ms) + "仍未完成，已放弃：" + one_line(host);
}

std::string server_failure(ServerFailure failure, std::string_view host) {
  for (const ServerText& t : SERVER_TEXTS) {
    if (t.failure == failure) return t.text + one_line(host);
  }
  return "下载网页失败：" + one_line(host);
}

std::string too_many_redirects(int limit, std::string_view url) {
  return "重定向次数过多（超过 " + std::to_string(limit) + " 次）：" + one_line(url);
}

std::string certificate_failure(CertificateProblem problem, std::string_view host) {
  const char* why = "证书无效";
  switch (problem) {
    case CertificateProblem::UNTRUSTED_ISSUER: why = "证书不是由受信任的机构签发"; break;
    case CertificateProblem::WRONG_HOST: why = "证书与主机名不符"; break;
    case CertificateProblem::OUT_OF_DATE: why = "证书已过期或尚未生效"; break;
    case CertificateProblem::REVOKED: why = "证书已被吊销"; break;
    case CertificateProblem::REVOCATION_UNKNOWN: why = "无法检查证书是否已被吊销"; break;
    case CertificateProblem::OTHER: break;
  }
  return std::string("证书验证失败：") + why + "：" + one_line(host);
}

}  // namespace adapters
