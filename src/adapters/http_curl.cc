// HTTP GET with libcurl (Linux and macOS).

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

#include "adapters.h"
#include "messages.h"

namespace adapters {
namespace {

using Clock = std::chrono::steady_clock;

// State of one GET, shared by http_get, which fills in the limits, the two curl callbacks, which
// update it during the transfer, and fail, which reads the flags. A callback can only tell curl to
// stop, so too_big and idle record why it did; the curl code alone does not say.
struct Transfer {
  HttpResponse response;
  std::size_t max_body = 0;
  bool too_big = false;
  long idle_timeout_ms = 0;
  // No real byte count is -1, so the first progress call always counts as movement and starts the
  // idle clock.
  curl_off_t last_now = -1;
  Clock::time_point last_progress;
  bool idle = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count,
                    void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Comparing with the room left avoids adding n to the size, a sum that could wrap. With max_body
  // 10 and 8 bytes held, a piece of 2 still fits and one of 3 is refused.
  if (n > transfer->max_body - transfer->response.body.size()) {
    transfer->too_big = true;
    return 0;  // anything short of n makes curl stop with a write error
  }
  transfer->response.body.append(data, n);
  return n;
}

// curl's own low-speed limit counts in whole seconds; this one takes the
// milliseconds of HttpOptions. curl calls it at least once a second.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t,
                curl_off_t ulnow) {
  auto* transfer = static_cast<Transfer*>(user);
  Clock::time_point now = Clock::now();
  curl_off_t moved = dlnow + ulnow;
  // Any change counts, not just growth, so counters that start again at a lower value also restart
  // the idle clock.
  if (moved != transfer->last_now) {
    transfer->last_now = moved;
    transfer->last_progress = now;
    return 0;
  }
  auto still = std::chrono::duration_cast<std::chrono::milliseconds>(
      now - transfer->last_progress);
  // With a limit of 500, a call 499 ms after the last movement goes on and one at 500 ms gives up.
  // The non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK.
  if (still.count() >= transfer->idle_timeout_ms) {
    transfer->idle = true;
    return 1;
  }
  return 0;
}

void global_init() {
  // A function-local static is initialised exactly once, also when
  // several threads arrive together.
  static const CURLcode INIT = curl_global_init(CURL_GLOBAL_DEFAULT);
  // The result is kept, so after a failed initialisation every later call throws as well; it is
  // not tried again.
  if (INIT != CURLE_OK) throw std::runtime_error("无法初始化网络库");
}

// Returns one component of `url`, or an empty string when the address does not parse or lacks that
// part. Callers treat both cases alike.
std::string url_part(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return {};
  char* text = nullptr;
  // CURLU_NON_SUPPORT_SCHEME lets a scheme curl cannot handle parse too, so that check_url can
  // report it as unsupported rather than as a broken address.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(parsed.get(), part, &text, 0) != CURLUE_OK) {
    return {};
  }
  std::string value = text;
  // curl_url_get allocates the text for the caller, so it is copied first and then released with
  // curl's own function.
  curl_free(text);
  return value;
}

// Refuses up front what curl would otherwise guess at or mis-report: an
// address without a scheme (curl would add "http://"), or with other
// words around it.
void check_url(const std::string& url) {
  std::string scheme = url_part(url, CURLUPART_SCHEME);
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    throw std::runtime_error("不支持的地址（只支持 http 和 https）：" +
                             one_line(url));
  }
  if (scheme.empty() || url_part(url, CURLUPART_HOST).empty()) {
    throw std::runtime_error("地址无效：" + one_line(url));
  }
}

void check(CURLcode code) {
  if (code != CURLE_OK) {
    throw std::runtime_error(std::string("网络库设置失败：") +
                             curl_easy_strerror(code));
  }
}

// Turns a failed transfer into an exception with a readable message and never returns. Cases that
// break out of the switch end in the general message at the bottom.
[[noreturn]] void fail(CURLcode code, CURL* curl, const Transfer& transfer,
                       const char* error, const std::string& url,
                       const HttpOptions& options) {
  // The error buffer stays empty when curl has no details to add; the generic text for the code
  // stands in then.
  std::string detail = one_line(*error ? error : curl_easy_strerror(code));
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // After a redirect the effective address is the one that failed, so the host named below may
  // differ from the one in `url`. The string is copied because curl owns the original.
  std::string where = effective ? effective : url;
  std::string host = url_part(where, CURLUPART_HOST);
  switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      // A write error means an oversized page only if on_body set too_big; CURLE_FILESIZE_EXCEEDED
      // comes from curl's own check against the same limit.
      if (transfer.too_big || code == CURLE_FILESIZE_EXCEEDED) {
        throw std::runtime_error("网页内容超过 " + amount(options.max_body) +
                                 "，已拒绝");
      }
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.idle) {
        throw std::runtime_error("服务器 " + duration(options.idle_timeout_ms) +
                                 "没有响应，已放弃：" + one_line(host));
      }
      break;
    case CURLE_URL_MALFORMAT:
      throw std::runtime_error("地址无效：" + one_line(where));
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The first address was checked, so this is where a redirect led.
      throw std::runtime_error("重定向到不支持的协议：" + one_line(where));
    case CURLE_TOO_MANY_REDIRECTS:
      // Shows the address the caller asked for, since the effective one is just some hop along the
      // chain.
      throw std::runtime_error("重定向次数过多（超过 " +
                               std::to_string(options.max_redirects) +
                               " 次）：" + one_line(url));
    case CURLE_COULDNT_RESOLVE_HOST:
      throw std::runtime_error("无法解析主机名：" + one_line(host));
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw std::runtime_error("无法解析代理服务器的主机名：" + detail);
    case CURLE_COULDNT_CONNECT:
      throw std::runtime_error("无法连接服务器：" + detail);
    case CURLE_OPERATION_TIMEDOUT:
      throw std::runtime_error("连接超时：" + one_line(host));
    case CURLE_PEER_FAILED_VERIFICATION:
      throw std::runtime_error("证书验证失败：" + detail);
    case CURLE_SSL_CACERT_BADFILE:
      throw std::runtime_error("无法读取受信任的证书文件：" + detail);
    case CURLE_SSL_CONNECT_ERROR:
      throw std::runtime_error("安全连接（TLS）建立失败：" + detail);
    case CURLE_GOT_NOTHING:
      throw std::runtime_error("服务器没有返回任何数据：" + one_line(host));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      throw std::runtime_error("网络传输中断：" + detail);
    case CURLE_PARTIAL_FILE:
      throw std::runtime_error("网页没有完整传来：" + detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      throw std::runtime_error("服务器的响应无法识别：" + detail);
    default:
      break;
  }
  throw std::runtime_error("下载网页失败：" + detail);
}

}  // namespace

HttpResponse http_get(const std::string& url, const std::string& user_agent,
                      const HttpOptions& options) {
  // The value is pasted into a raw header line below, where a line break would begin another
  // header.
  if (user_agent.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("User-Agent holds a line break");
  }
  global_init();
  check_url(url);

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(),
                                              curl_easy_cleanup);
  if (!curl) throw std::bad_alloc();
  // curl keeps only a pointer to this list, so it has to stay alive until curl_easy_perform is
  // done.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      nullptr, curl_slist_free_all);
  // "Accept:" with nothing after it removes curl's default Accept header,
  // so that the User-Agent is the only header this request sets.
  for (const std::string& line :
       {"User-Agent: " + user_agent, std::string("Accept:")}) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is untouched and still owned by `headers`, which frees it.
    if (!list) throw std::bad_alloc();
    (void)headers.release();  // `list` is the same list, grown
    headers.reset(list);
  }

  Transfer transfer;
  transfer.max_body = options.max_body;
  transfer.idle_timeout_ms = options.idle_timeout_ms;
  transfer.last_progress = Clock::now();
  char error[CURL_ERROR_SIZE] = "";

  CURL* c = curl.get();
  check(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
  check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()));
  check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects have their own protocol list; check_url sees only the first address.
  check(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L));
  check(curl_easy_setopt(c, CURLOPT_MAXREDIRS,
                         static_cast<long>(options.max_redirects)));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!options.ca_file.empty()) {
    check(curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str()));
  }
  check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         options.connect_timeout_ms));
  // Progress reporting is off by default, and on_progress would then never run, leaving no idle
  // timeout.
  check(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress));
  check(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer));
  // Stops early when the server announces a length above the limit; on_body enforces it when no
  // length is given.
  check(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options.max_body)));
  check(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body));
  check(curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer));
  check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error));
  // No signals: the tool's own handlers stay undisturbed.
  check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) fail(code, c, transfer, error, url, options);

  // An HTTP error status such as 404 is not a curl failure here, so it reaches the caller as a
  // normal response.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
  // The pointer is null when the server sent no Content-Type.
  if (content_type) transfer.response.content_type = content_type;
  // A member of a local is not moved implicitly; without std::move the whole body would be copied.
  return std::move(transfer.response);
}

}  // namespace adapters
