// Windows' proxy lists read for one address: plain logic, tested here on
// every platform.

#include "page/proxy_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An entry with "scheme=" serves that scheme alone, in either case of letters; one without serves
// a scheme that has no entry of its own, and the first such entry wins. No match gives an empty
// string.
TEST(ProxySettings, TheProxyOfTheAddressScheme) {
  struct Case {
    const char* proxies;
    const char* scheme;
    const char* proxy;
  };
  const Case CASES[] = {
      {"proxy:8080", "https", "proxy:8080"},
      {"http=a:1;https=b:2", "https", "b:2"},
      {"http=a:1;https=b:2", "http", "a:1"},
      {"HTTPS=b:2", "https", "b:2"},
      {"https=b:2", "http", ""},
      {"ftp=f:21 any:3128", "http", "any:3128"},  // blanks part entries too
      {"first:1;second:2", "http", "first:1"},
      {"http://p:8080", "http", "http://p:8080"},
      {"", "http", ""},
      {";;  ;", "https", ""},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(page::proxy_for(c.proxies, c.scheme), c.proxy) << c.proxies << " for " << c.scheme;
  }
}

TEST(ProxySettings, HostsThatGoDirect) {
  struct Case {
    const char* bypass;
    const char* host;
    bool direct;
  };
  // The row of many stars nearly matches at a great many places, so a matcher that retried every
  // split would take far too long here.
  const Case CASES[] = {
      {"<local>", "intranet", true},
      {"<local>", "blog.csdn.net", false},
      {"*.corp.example", "wiki.corp.example", true},
      {"*.corp.example", "corp.example", false},
      {"*.CORP.example", "Wiki.corp.EXAMPLE", true},
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"a.example;b.example", "b.example", true},
      {"*", "anything", true},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"", "blog.csdn.net", false},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(page::goes_direct(c.bypass, c.host), c.direct) << c.bypass << " for " << c.host;
  }
}

// curl matches a plain domain together with its subdomains, so "*.corp.example" loses its "*.";
// entries with a star elsewhere, and "<local>", are left out.
TEST(ProxySettings, TheBypassListInCurlsTerms) {
  EXPECT_EQ(page::no_proxy_list("<local>;*.corp.example;10.1.2.3"), "corp.example,10.1.2.3");
  EXPECT_EQ(page::no_proxy_list("*"), "*");
  EXPECT_EQ(page::no_proxy_list("10.*;*.a.*;host"), "host");
  EXPECT_EQ(page::no_proxy_list(""), "");
}

}  // namespace
