// The one-line Chinese messages that both HTTP clients write, so that the
// same failure reads the same on every platform, and their pieces.
//
//   amount(64 << 20) == "64 MiB"     amount(10) == "10 字节"
//   duration(30000)  == "30 秒"      duration(500) == "500 毫秒"
//   deadline_passed(120000, "a.com") == "下载超过 120 秒仍未完成，已放弃：a.com"

#ifndef ADAPTERS_MESSAGES_H_
#define ADAPTERS_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace adapters {

std::string amount(std::size_t bytes);
std::string duration(long ms);

// The body would pass `limit`.
std::string body_too_large(std::size_t limit);
// No byte arrived for `ms`.
std::string idle_timeout(long ms, std::string_view host);
// The whole download, redirects included, took longer than `ms`.
std::string deadline_passed(long ms, std::string_view host);

// Failures that name only the server.
enum class ServerFailure {
  NAME_NOT_RESOLVED,
  CONNECT_TIMEOUT,
  INTERRUPTED,       // the connection broke during the exchange
  EMPTY_REPLY,       // closed without a byte
  UNRECOGNISED,      // not a valid HTTP response
  HEADER_TOO_LARGE,  // past the HTTP client's own limit
  INCOMPLETE,        // closed before the declared end of the body
};
// server_failure(ServerFailure::HEADER_TOO_LARGE, "a.com")
//     == "服务器的响应头过大，已拒绝：a.com"
std::string server_failure(ServerFailure failure, std::string_view host);
std::string too_many_redirects(int limit, std::string_view url);

// Why a server certificate was refused.
enum class CertificateProblem {
  UNTRUSTED_ISSUER,
  WRONG_HOST,
  OUT_OF_DATE,
  REVOKED,
  REVOCATION_UNKNOWN,
  OTHER,
};
// "证书验证失败：证书与主机名不符：a.com"
std::string certificate_failure(CertificateProblem problem, std::string_view host);

}  // namespace adapters

#endif  // ADAPTERS_MESSAGES_H_
