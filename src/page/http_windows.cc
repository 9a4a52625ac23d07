// HTTP GET through WinHTTP, the system's own client: nothing to ship, and
// it verifies server certificates against the system's trusted roots.
// Redirects are followed here rather than by WinHTTP, so that every hop is
// checked the same way (http and https only, at most max_redirects) and
// the outcome does not depend on the WinHTTP version.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "page/http.h"
#include "errors/failure.h"
#include "platform/windows_text.h"

namespace page {

using errors::Failure;
using errors::failure_error;
using errors::failure_text;
using errors::one_line;
using errors::amount;
using errors::duration;
using platform::system_message;
using platform::to_utf8;
using platform::to_wide;
namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;
// Windows' own default limit on a response's headers, held here too,
// since wine's WinHTTP has none.
constexpr DWORD MAX_RESPONSE_HEADER = 64 * 1024;

using Clock = std::chrono::steady_clock;

struct HandleClose {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

// What WinHTTP tells of one request through its status callback.
struct Notes {
  DWORD certificate_flags = 0;  // the certificate's problems
  bool connected = false;       // a new connection was made for it
  bool answered = false;        // bytes of an answer came
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* notes = reinterpret_cast<Notes*>(context);
  if (notes == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) notes->connected = true;
  if (status == WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED && info != nullptr &&
      length >= sizeof(DWORD) && *static_cast<const DWORD*>(info) > 0) {
    notes->answered = true;
  }
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && info != nullptr &&
      length >= sizeof(DWORD)) {
    notes->certificate_flags = *static_cast<const DWORD*>(info);
  }
}

using errors::one_line;
std::string one_line(std::wstring_view text) { return one_line(to_utf8(text)); }

bool starts_with_nocase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool http_scheme(std::wstring_view url) {
  return starts_with_nocase(url, L"http://") || starts_with_nocase(url, L"https://");
}

// Whether `reference` begins with a scheme ("file:", "mailto:", "http:").
bool has_scheme(std::wstring_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const wchar_t c = reference[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (c == L':') return i > 0;
    if (!letter && !(i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) {
      return false;
    }
  }
  return false;
}

struct Target {
  std::wstring url;     // as requested, without the fragment
  std::wstring origin;  // "http://host:port"
  std::wstring path;    // without query
  std::wstring object;  // path and query
  std::wstring host;
  std::wstring lookup;  // the host's ASCII form, "" when it has none
  INTERNET_PORT port = 0;
  bool secure = false;
};

// An international host name ("例子.测试") is looked up, and sent, in
// its ASCII form ("xn--fsqu00a.xn--0zwm56d"); "" when it has none.
std::wstring ascii_name(const std::wstring& host) {
  if (std::all_of(host.begin(), host.end(), [](wchar_t c) { return c < 0x80; })) return host;
  const int size = static_cast<int>(host.size());
  const int length = IdnToAscii(0, host.c_str(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, host.c_str(), size, ascii.data(), length) != length) return {};
  return ascii;
}

// nullopt when WinHTTP cannot use `url`.
std::optional<Target> crack(std::wstring url) {
  url = url.substr(0, url.find(L'#'));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0 ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return std::nullopt;
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.lookup = ascii_name(target.host);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  std::size_t path_start = url.size();
  if (parts.lpszUrlPath != nullptr && parts.dwUrlPathLength > 0) {
    path_start = static_cast<std::size_t>(parts.lpszUrlPath - url.c_str());
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  } else if (parts.lpszExtraInfo != nullptr && parts.dwExtraInfoLength > 0) {
    path_start = static_cast<std::size_t>(parts.lpszExtraInfo - url.c_str());
  }
  target.origin = url.substr(0, path_start);
  if (target.path.empty()) target.path = L"/";
  target.object = target.path;
  if (parts.lpszExtraInfo != nullptr) {
    target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  target.url = std::move(url);
  return target;
}

// Refuses up front what WinHTTP would otherwise guess at or mis-report: an
// address without a scheme, of another scheme, or with blanks, line breaks
// or other words around it.
Target first_target(const std::string& url) {
  const std::wstring wide = to_wide(url);
  for (wchar_t c : wide) {
    if (c <= L' ' || c == 0x7f) throw failure_error(Failure::ADDRESS_INVALID, {one_line(url)});
  }
  if (has_scheme(wide) && !http_scheme(wide)) {
    throw failure_error(Failure::ADDRESS_UNSUPPORTED, {one_line(url)});
  }
  std::optional<Target> target;
  if (http_scheme(wide)) target = crack(wide);
  if (!target) throw failure_error(Failure::ADDRESS_INVALID, {one_line(url)});
  return *target;
}

// Where a Location header leads from `base` (RFC 3986 reference
// resolution, without removing dot segments: servers take those).
std::wstring resolve(const Target& base, const std::wstring& location) {
  if (has_scheme(location)) return location;
  if (location.rfind(L"//", 0) == 0) {
    return std::wstring(base.secure ? L"https:" : L"http:") + location;
  }
  if (location.empty() || location.front() == L'#') return base.url;
  if (location.front() == L'/') return base.origin + location;
  if (location.front() == L'?') return base.origin + base.path + location;
  return base.origin + base.path.substr(0, base.path.rfind(L'/') + 1) + location;
}

Failure certificate_problem(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return Failure::CERTIFICATE_UNTRUSTED_ISSUER;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return Failure::CERTIFICATE_WRONG_HOST;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
    return Failure::CERTIFICATE_OUT_OF_DATE;
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return Failure::CERTIFICATE_REVOKED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) {
    return Failure::CERTIFICATE_REVOCATION_UNKNOWN;
  }
  return Failure::CERTIFICATE_INVALID;
}

// The system's text for `error`, WinHTTP's own first; its number when
// there is none.
std::string reason(DWORD error) {
  std::string text = system_message(error, GetModuleHandleW(L"winhttp.dll"));
  if (text.empty()) text = system_message(error);
  if (text.empty()) text = failure_text(Failure::ERROR_CODE, {std::to_string(error)});
  return text;
}

// What a timeout of the blocking call under way means. DEADLINE: its
// limits were cut to what was left of the whole download's time.
enum class Stage { CONNECT, RECEIVE, DEADLINE };

[[noreturn]] void fail(DWORD error, Stage stage, DWORD certificate_flags, const Target& target,
                       const HttpOptions& options) {
  const std::string host = one_line(target.host);
  auto server = [&](Failure failure) { return failure_error(failure, {host}); };
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      throw server(Failure::NAME_NOT_RESOLVED);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      throw failure_error(Failure::CANNOT_CONNECT, {host, std::to_string(target.port)});
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what wine reports for a read that timed out
      if (stage == Stage::DEADLINE) {
        throw failure_error(Failure::DEADLINE_PASSED, {duration(options.total_timeout_ms), host});
      }
      if (stage == Stage::CONNECT) throw server(Failure::CONNECT_TIMEOUT);
      throw failure_error(Failure::IDLE_TIMEOUT, {duration(options.idle_timeout_ms), host});
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: {
      DWORD flags = certificate_flags;
      if (error == ERROR_WINHTTP_SECURE_INVALID_CA) flags |= WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
      if (error == ERROR_WINHTTP_SECURE_CERT_CN_INVALID) {
        flags |= WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
      }
      if (error == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID) {
        flags |= WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
      }
      throw failure_error(Failure::CERTIFICATE_REFUSED,
                          {failure_text(certificate_problem(flags)), host});
    }
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // Also how wine reports a certificate it does not trust.
      throw server(Failure::TLS_FAILED);
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      throw failure_error(Failure::ADDRESS_INVALID, {one_line(target.url)});
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      throw server(Failure::INTERRUPTED);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
    case ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW:
      throw server(Failure::UNRECOGNISED);
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
      throw server(Failure::HEADER_TOO_LARGE);
    case ERROR_INSUFFICIENT_BUFFER:
      // What wine reports for a malformed chunk size; the buffers given
      // to WinHTTP are never too small.
      throw server(Failure::UNRECOGNISED);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      throw failure_error(Failure::DOWNLOAD_OUT_OF_MEMORY);
    default:
      break;
  }
  throw failure_error(Failure::DOWNLOAD_FAILED, {reason(error)});
}

void set_number(HINTERNET handle, DWORD option, DWORD value) {
  // A value an older WinHTTP does not know keeps its default.
  WinHttpSetOption(handle, option, &value, sizeof(value));
}

// WinHTTP knows no limit on a whole download, only on each wait, so
// before each blocking call the waits are cut to what is left of it.
// Returns what a timeout of that call will mean.
Stage arm(HINTERNET request, Stage stage, Clock::time_point deadline, const Target& target,
          const HttpOptions& options) {
  const long long left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    throw failure_error(Failure::DEADLINE_PASSED,
                        {duration(options.total_timeout_ms), one_line(target.host)});
  }
  // 0 would mean no limit at all.
  auto cut = [left](long ms) {
    return static_cast<int>(std::max<long long>(1, std::min<long long>(ms, left)));
  };
  const int connect_ms = cut(options.connect_timeout_ms);
  const int idle_ms = cut(options.idle_timeout_ms);
  WinHttpSetTimeouts(request, connect_ms, connect_ms, idle_ms, idle_ms);
  set_number(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(idle_ms));
  const long usual = stage == Stage::CONNECT
                         ? std::max(options.connect_timeout_ms, options.idle_timeout_ms)
                         : options.idle_timeout_ms;
  return left <= usual ? Stage::DEADLINE : stage;
}

std::wstring query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

Handle open_session(const std::wstring& agent) {
  // The system's automatic proxy settings where WinHTTP knows them
  // (Windows 8.1 and later), else the WinHTTP proxy configuration.
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session == nullptr) throw failure_error(Failure::NETWORK_INIT, {reason(GetLastError())});
  set_number(session, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  return Handle(session);
}

// The session of the run. WinHttpOpen's agent is sent as the User-Agent
// header, so another agent takes a session of its own. Never closed: a
// request thread given up on may still use it, and the end of the
// process closes its connections.
std::shared_ptr<void> session_for(const std::wstring& agent) {
  struct Kept {
    std::mutex mutex;
    std::wstring agent;
    std::shared_ptr<void> session;
  };
  static Kept* const KEPT = new Kept;
  const std::lock_guard<std::mutex> lock(KEPT->mutex);
  if (!KEPT->session || KEPT->agent != agent) {
    KEPT->session = std::shared_ptr<void>(open_session(agent).release(), HandleClose());
    KEPT->agent = agent;
  }
  return KEPT->session;
}

// One request whose response headers have arrived.
struct Exchange {
  Handle connection;
  Handle request;
  DWORD status = 0;
};

// Tells the caller how far the download has come.
void report(const HttpOptions& options, const Target& target, std::size_t bytes,
            bool done = false) {
  if (!options.on_progress) return;
  try {
    options.on_progress(HttpProgress{one_line(target.host), bytes, done});
  } catch (...) {
    // Progress is only shown.
  }
}

// Whether a request failed on a kept connection the server had closed
// (before the request, or on reading it): nothing of an answer came, and
// no new connection was made for it. Worth one more try, on a new one.
bool kept_connection_died(DWORD error, const Notes& notes) {
  if (notes.connected || notes.answered) return false;
  switch (error) {
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:  // wine: closed before a byte
    case ERROR_WINHTTP_RESEND_REQUEST:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return true;
    default:
      return false;
  }
}

// nullopt: the request met a kept connection that had died, and no byte
// of an answer came.
std::optional<Exchange> send_once(HINTERNET session, const Target& target,
                                  Clock::time_point deadline, const HttpOptions& options,
                                  bool may_retry) {
  Exchange exchange;
  exchange.connection.reset(WinHttpConnect(session, target.lookup.c_str(), target.port, 0));
  if (!exchange.connection) fail(GetLastError(), Stage::CONNECT, 0, target, options);
  exchange.request.reset(WinHttpOpenRequest(exchange.connection.get(), L"GET",
                                            target.object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            target.secure ? WINHTTP_FLAG_SECURE : 0));
  HINTERNET request = exchange.request.get();
  if (!request) fail(GetLastError(), Stage::CONNECT, 0, target, options);

  // No connection is kept for a later request. WinHTTP would hand an idle
  // one on without looking at it, and nothing tells whether the server
  // sent on it meanwhile (an answer nobody asked for, or "408 Request
  // Timeout" before it drops the connection), which the next request
  // would take for its own answer: a new connection costs a round trip,
  // the wrong article more. (A session per download would not do: wine
  // keeps idle connections for the whole process, not per session.)
  set_number(request, WINHTTP_OPTION_DISABLE_FEATURE,
             WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE);
  set_number(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, MAX_RESPONSE_HEADER);
  Notes notes;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&notes);
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  WinHttpSetStatusCallback(
      request, on_status,
      WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
          WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE,
      0);

  Stage stage = arm(request, Stage::CONNECT, deadline, target, options);
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0)) {
    const DWORD error = GetLastError();
    if (may_retry && kept_connection_died(error, notes)) return std::nullopt;
    fail(error, stage, notes.certificate_flags, target, options);
  }
  stage = arm(request, Stage::RECEIVE, deadline, target, options);
  if (!WinHttpReceiveResponse(request, nullptr)) {
    const DWORD error = GetLastError();
    if (may_retry && kept_connection_died(error, notes)) return std::nullopt;
    fail(error, stage, notes.certificate_flags, target, options);
  }
  DWORD header_size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &header_size, WINHTTP_NO_HEADER_INDEX);
  if (header_size / sizeof(wchar_t) > MAX_RESPONSE_HEADER) {
    throw failure_error(Failure::HEADER_TOO_LARGE, {one_line(target.host)});
  }
  DWORD size = sizeof(exchange.status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &exchange.status, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    fail(GetLastError(), Stage::RECEIVE, 0, target, options);
  }
  // The callback must not outlive `notes`.
  WinHttpSetStatusCallback(request, nullptr, 0, 0);
  context = 0;
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  return exchange;
}

Exchange send(HINTERNET session, const Target& target, Clock::time_point deadline,
              const HttpOptions& options) {
  report(options, target, 0);
  if (target.lookup.empty()) {
    throw failure_error(Failure::NAME_NOT_RESOLVED, {one_line(target.host)});
  }
  std::optional<Exchange> exchange = send_once(session, target, deadline, options, true);
  if (!exchange) exchange = send_once(session, target, deadline, options, false);
  return std::move(*exchange);
}

// An exchange under way in a thread of its own, shared with the caller,
// who may stop waiting for it.
struct Pending {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<Exchange> exchange;
  std::exception_ptr failure;
};

// send() in a thread of its own, waited for until the deadline only.
// WinHTTP bounds each wait for header bytes (wine) or for all headers
// together (Windows), never the whole download: headers that come a byte
// at a time, without end, would hold the tool past its deadline. A
// thread given up on keeps its handles, the session's included, and
// ends with its connection.
Exchange send_by_deadline(const std::shared_ptr<void>& session, const Target& target,
                          Clock::time_point deadline, const HttpOptions& options) {
  auto pending = std::make_shared<Pending>();
  std::thread([pending, session, target, deadline, options] {
    std::optional<Exchange> exchange;
    std::exception_ptr failure;
    try {
      exchange.emplace(send(session.get(), target, deadline, options));
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(pending->mutex);
    pending->exchange = std::move(exchange);
    pending->failure = failure;
    pending->done = true;
    pending->finished.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) {
    throw failure_error(Failure::DEADLINE_PASSED,
                        {duration(options.total_timeout_ms), one_line(target.host)});
  }
  if (pending->failure) std::rethrow_exception(pending->failure);
  return std::move(*pending->exchange);
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps the body in response.body, or hands it to options.on_body as it
// comes. Returns its size.
std::size_t read_body(HINTERNET request, const Target& target, Clock::time_point deadline,
                      const HttpOptions& options, HttpResponse& response) {
  const std::wstring length = query_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  std::optional<unsigned long long> declared;
  if (!length.empty()) {
    declared = wcstoull(length.c_str(), nullptr, 10);
    if (*declared > options.max_body) {
      throw failure_error(Failure::BODY_TOO_LARGE, {amount(options.max_body)});
    }
    if (!options.on_body) response.body.reserve(static_cast<std::size_t>(*declared));
  }
  std::size_t received = 0;
  std::string chunk(READ_CHUNK, '\0');
  for (;;) {
    // Waits for some data, but not for a whole chunk, so that each wait
    // is bounded by the deadline.
    const Stage stage = arm(request, Stage::RECEIVE, deadline, target, options);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      fail(GetLastError(), stage, 0, target, options);
    }
    if (available == 0) break;
    DWORD read = 0;
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
    if (!WinHttpReadData(request, chunk.data(), wanted, &read)) {
      fail(GetLastError(), stage, 0, target, options);
    }
    if (read == 0) break;
    if (read > options.max_body - received) {
      throw failure_error(Failure::BODY_TOO_LARGE, {amount(options.max_body)});
    }
    if (options.on_body) {
      options.on_body(response, std::string_view(chunk.data(), read));
    } else {
      response.body.append(chunk.data(), read);
    }
    received += read;
    report(options, target, received);
  }
  // WinHTTP ends a body cut short by the server as if it were whole.
  if (declared && received < *declared) {
    throw failure_error(Failure::INCOMPLETE, {one_line(target.host)});
  }
  return received;
}

}  // namespace

HttpResponse http_get(const std::string& url, const std::string& user_agent,
                      const HttpOptions& options) {
  if (user_agent.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("User-Agent holds a line break");
  }
  if (!options.resolve.empty()) throw std::invalid_argument("WinHTTP takes no addresses for names");
  Target target = first_target(url);
  if (!options.ca_file.empty()) {
    // WinHTTP trusts the system's certificate store only.
    throw failure_error(Failure::CA_FILE_UNSUPPORTED, {one_line(options.ca_file)});
  }

  // WinHttpOpen's agent is sent as the User-Agent header; no other header
  // is added. Each request arms its own limits before each wait.
  const std::shared_ptr<void> session = session_for(to_wide(user_agent));

  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(options.total_timeout_ms);
  for (int redirects = 0;; ++redirects) {
    Exchange exchange = send_by_deadline(session, target, deadline, options);
    const std::wstring location = query_header(exchange.request.get(), WINHTTP_QUERY_LOCATION);
    if (is_redirect(exchange.status) && !location.empty()) {
      if (redirects >= options.max_redirects) {
        throw failure_error(Failure::TOO_MANY_REDIRECTS,
                            {std::to_string(options.max_redirects), one_line(url)});
      }
      const std::wstring next = resolve(target, location);
      if (!http_scheme(next)) {
        throw failure_error(Failure::REDIRECT_UNSUPPORTED, {one_line(next)});
      }
      std::optional<Target> cracked = crack(next);
      if (!cracked) throw failure_error(Failure::REDIRECT_INVALID, {one_line(next)});
      target = std::move(*cracked);
      continue;
    }
    HttpResponse response;
    response.status = static_cast<long>(exchange.status);
    response.content_type = to_utf8(query_header(exchange.request.get(), WINHTTP_QUERY_CONTENT_TYPE));
    if (options.on_head) options.on_head(response);
    const std::size_t received =
        read_body(exchange.request.get(), target, deadline, options, response);
    report(options, target, received, true);
    return response;
  }
}

}  // namespace page
