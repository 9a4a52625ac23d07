// Windows keeps the user's proxy as two lists: the proxies, one for every
// scheme or one per scheme, and the hosts that go direct. These read
// them for one address, and say the hosts that go direct in curl's terms
// for the addresses redirects lead to.
//
//   proxy_for("http=a:8080;https=b:8443", "https") == "b:8443"
//   proxy_for("a:8080", "http") == "a:8080"
//   proxy_for("https=b:8443", "http") == ""   (direct)
//   goes_direct("<local>;*.corp.example", "wiki.corp.example") == true
//   goes_direct("<local>", "intranet") == true   (no dot: a local name)
//   no_proxy_list("<local>;*.corp.example;10.1.2.3") == "corp.example,10.1.2.3"

#ifndef PAGE_PROXY_SETTINGS_H_
#define PAGE_PROXY_SETTINGS_H_

#include <string>
#include <string_view>

namespace page {

// The proxy of `proxies` (entries "[scheme=][scheme://]host[:port]",
// apart by ';' or blanks) for an address of `scheme`: the first entry
// for that scheme, else the first for every scheme; "" for none.
std::string proxy_for(std::string_view proxies, std::string_view scheme);

// Whether `host` matches an entry of `bypass` (apart by ';' or blanks;
// '*' stands for any run of characters; case does not count; "<local>"
// matches a name without a dot).
bool goes_direct(std::string_view bypass, std::string_view host);

// `bypass` as curl's list of hosts that go direct (apart by ','; a name
// also covers the names under it): "*" stays, "*.name" becomes "name",
// and entries curl has no words for ("<local>", other wildcards) are
// left out.
std::string no_proxy_list(std::string_view bypass);

}  // namespace page

#endif  // PAGE_PROXY_SETTINGS_H_
