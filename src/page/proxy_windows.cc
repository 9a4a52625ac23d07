// The user's proxy on Windows, which curl does not read (see
// http_system.h): the lists of Windows' settings, read for one address
// (proxy_settings.h).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "page/http_system.h"
#include "page/proxy_settings.h"
#include "platform/windows_text.h"

namespace page {

using platform::to_utf8;
using platform::to_wide;

namespace {

// The two lists of the user's proxy settings.
struct Settings {
  std::wstring proxies;
  std::wstring bypass;
};

std::wstring take(LPWSTR& text) {
  std::wstring value = text != nullptr ? text : L"";
  if (text != nullptr) GlobalFree(text);
  text = nullptr;
  return value;
}

struct HandleClose {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};

// The proxy that automatic detection or a configuration script names for
// `url`; nullopt when neither gives an answer. One session for the run,
// so that WinHTTP keeps what it found. The search and the script's
// download have limits of their own: they come before the download's.
std::optional<Settings> automatic(const std::wstring& url, LPCWSTR script, bool detect) {
  constexpr int LIMIT_MS = 5000;
  static std::mutex mutex;
  static std::unique_ptr<void, HandleClose> session([] {
    HINTERNET opened = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    if (opened != nullptr) WinHttpSetTimeouts(opened, LIMIT_MS, LIMIT_MS, LIMIT_MS, LIMIT_MS);
    return opened;
  }());
  const std::lock_guard<std::mutex> lock(mutex);
  if (!session) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS how{};
  if (script != nullptr) {
    how.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    how.lpszAutoConfigUrl = script;
  }
  if (detect) {
    how.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    how.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  how.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.get(), url.c_str(), &how, &info)) return std::nullopt;
  Settings found;
  found.proxies = take(info.lpszProxy);
  found.bypass = take(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) found = {};
  return found;
}

// The user's settings (Internet Options), automatic ones first; without
// them, the machine's WinHTTP settings (netsh winhttp).
Settings settings_for(const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    const std::wstring script = take(user.lpszAutoConfigUrl);
    Settings fixed{take(user.lpszProxy), take(user.lpszProxyBypass)};
    if (user.fAutoDetect || !script.empty()) {
      std::optional<Settings> found =
          automatic(url, script.empty() ? nullptr : script.c_str(), user.fAutoDetect);
      if (found) return *found;
    }
    return fixed;
  }
  WINHTTP_PROXY_INFO machine{};
  if (!WinHttpGetDefaultProxyConfiguration(&machine)) return {};
  Settings fixed{take(machine.lpszProxy), take(machine.lpszProxyBypass)};
  if (machine.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
  return fixed;
}

std::string part_of(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  char* text = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), part, &text, 0) != CURLUE_OK) {
    return {};
  }
  std::string value = text;
  curl_free(text);
  return value;
}

}  // namespace

// The address's own proxy, or none; for the addresses redirects lead to,
// the same proxy unless the bypass list names them in words curl has.
// An empty CURLOPT_PROXY also keeps curl from the environment's.
void use_system_proxy(CURL* curl, const std::string& url) {
  const Settings settings = settings_for(to_wide(url));
  const std::string bypass = to_utf8(settings.bypass);
  const std::string proxy = goes_direct(bypass, part_of(url, CURLUPART_HOST))
                                ? std::string()
                                : proxy_for(to_utf8(settings.proxies),
                                            part_of(url, CURLUPART_SCHEME));
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy_list(bypass).c_str());
}

}  // namespace page
