#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "page/http.h"
#include "errors/failure.h"
#include "http_fixture.h"
#include "thrown.h"

namespace {

const std::string USER_AGENT = "Loopback-Test/1.0 (测试)";

using http_fixture::Fixture;
using http_fixture::fixture;
using http_fixture::http;

using errors::Failure;

// The failure http_get throws; one of kind NONE when it throws none.
errors::Error failure(const std::string& url, const page::HttpOptions& options = {}) {
  return thrown([&] { page::http_get(url, USER_AGENT, options); });
}

// Whether `e` is a failure of `kind` with `details`.
bool fails_as(const errors::Error& e, Failure kind, const std::vector<std::string>& details) {
  return e.kind == kind && e.details == details;
}

// What on_body was handed, and what http_get returned besides.
struct Handed {
  std::string body;
  std::set<std::pair<long, std::string>> heads;  // status and Content-Type
  int pieces = 0;
  page::HttpResponse returned;
};

Handed handed(const std::string& url, page::HttpOptions options = {}) {
  Handed h;
  options.on_body = [&h](const page::HttpResponse& head, std::string_view piece) {
    h.body += piece;
    h.heads.insert({head.status, head.content_type});
    ++h.pieces;
  };
  h.returned = page::http_get(url, USER_AGENT, options);
  return h;
}

TEST(HttpGet, ReturnsStatusAndBodyOfTheFinalResponse) {
  struct Case {
    const char* path;
    long status;
    std::string body;
    std::string content_type;
  };
  const Case CASES[] = {
      {"/page", 200,
       "<html><head><title>页</title></head><body><p>你好</p></body></html>",
       "text/html; charset=utf-8"},
      {"/status/404", 404, "<h1>error 404</h1>", "text/html; charset=utf-8"},
      {"/status/500", 500, "<h1>error 500</h1>", "text/html; charset=utf-8"},
      {"/chain/10", 200, "end of chain", "text/plain; charset=gbk"},
      {"/size/0", 200, "", "text/html; charset=utf-8"},
  };
  for (const Case& c : CASES) {
    page::HttpResponse r = page::http_get(http(c.path), USER_AGENT);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.content_type, c.content_type) << c.path;
  }
}

// The request's own header, and the compressions the client decodes.
TEST(HttpGet, SendsTheUserAgentAndTheEncodingsItDecodes) {
  page::HttpResponse r = page::http_get(http("/headers"), USER_AGENT);
  std::map<std::string, std::string> headers;
  std::istringstream lines(r.body);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Host", "127.0.0.1:" + std::to_string(fixture().http_port)},
                                                         {"User-Agent", USER_AGENT},
                                                         {"Accept-Encoding", "gzip, br"}}))
      << r.body;
}

// A compressed page is decoded as it comes: the same bytes as sent
// uncompressed, handed over or kept.
TEST(HttpGet, CompressedPagesComeDecoded) {
  const std::string PAGE =
      "<html><head><title>页</title></head><body><p>你好</p></body></html>";
  for (const char* path : {"/encoded/gzip", "/encoded/br", "/encoded/gzip/chunked",
                           "/encoded/br/chunked"}) {
    const page::HttpResponse kept = page::http_get(http(path), USER_AGENT);
    EXPECT_EQ(kept.body, PAGE) << path;
    EXPECT_EQ(kept.content_type, "text/html; charset=utf-8") << path;
    std::string handed;
    page::HttpOptions streamed;
    streamed.on_body = [&handed](const page::HttpResponse&, std::string_view piece) {
      handed += piece;
    };
    page::http_get(http(path), USER_AGENT, streamed);
    EXPECT_EQ(handed, PAGE) << path;
  }
}

TEST(HttpGet, FailuresNameTheirCause) {
  const page::HttpOptions plain;
  page::HttpOptions small;
  small.max_body = 1000;
  page::HttpOptions impatient;
  impatient.idle_timeout_ms = 300;
  page::HttpOptions hurried;
  hurried.total_timeout_ms = 2000;
  page::HttpOptions impatient_and_hurried = impatient;
  impatient_and_hurried.total_timeout_ms = 4000;
  const std::string port = std::to_string(fixture().http_port);
  const std::string seconds_2 = errors::duration(2000);
  const std::string ms_300 = errors::duration(300);
  struct Case {
    const char* name;
    std::string url;
    page::HttpOptions options;
    Failure kind;
    std::vector<std::string> details;
  };
  const Case CASES[] = {
      {"redirect to file://", http("/to-file"), plain, Failure::REDIRECT_UNSUPPORTED,
       {"file:///etc/passwd"}},
      {"endless redirects", http("/loop"), plain, Failure::TOO_MANY_REDIRECTS,
       {"10", http("/loop")}},
      {"declared size over the limit", http("/size/1001"), small, Failure::BODY_TOO_LARGE,
       {errors::amount(1000)}},
      {"streamed size over the limit", http("/stream/5000"), small, Failure::BODY_TOO_LARGE,
       {errors::amount(1000)}},
      // The limit holds for the page as decoded, not as sent.
      {"gzip bomb", http("/bomb/gzip"), plain, Failure::BODY_TOO_LARGE,
       {errors::amount(std::size_t{64} << 20)}},
      {"brotli bomb", http("/bomb/br"), plain, Failure::BODY_TOO_LARGE,
       {errors::amount(std::size_t{64} << 20)}},
      {"stalled transfer", http("/stall"), impatient, Failure::IDLE_TIMEOUT,
       {ms_300, "127.0.0.1"}},
      {"slow body past the deadline", http("/drip"), hurried, Failure::DEADLINE_PASSED,
       {seconds_2, "127.0.0.1"}},
      {"header bytes without end past the deadline", http("/endless-headers"), hurried,
       Failure::DEADLINE_PASSED, {seconds_2, "127.0.0.1"}},
      // Only the request's own connection counts, not one kept meanwhile.
      {"stalled while the connection redirected from receives",
       http("/to-localhost-stall/" + port), impatient_and_hurried, Failure::IDLE_TIMEOUT,
       {ms_300, "localhost"}},
      {"one header line of 1 MiB", http("/header-flood"), plain, Failure::HEADER_TOO_LARGE,
       {"127.0.0.1"}},
      {"1 MB of header lines", http("/header-many"), plain, Failure::HEADER_TOO_LARGE,
       {"127.0.0.1"}},
      {"closed without a byte", http("/nothing"), plain, Failure::EMPTY_REPLY, {"127.0.0.1"}},
      {"closed before the declared length", http("/cut-short"), plain, Failure::INCOMPLETE,
       {"127.0.0.1"}},
      {"malformed chunk", http("/bad-chunk"), plain, Failure::UNRECOGNISED, {"127.0.0.1"}},
      {"no status line", http("/no-status-line"), plain, Failure::UNRECOGNISED, {"127.0.0.1"}},
      {"connection reset", http("/reset"), plain, Failure::INTERRUPTED, {"127.0.0.1"}},
      {"no scheme", "127.0.0.1/page", plain, Failure::ADDRESS_INVALID, {"127.0.0.1/page"}},
      {"words around the address", "see " + http("/page"), plain, Failure::ADDRESS_INVALID,
       {"see " + http("/page")}},
      {"line break inside", http("/page") + "\nmore", plain, Failure::ADDRESS_INVALID,
       {http("/page") + " more"}},
      // Shown, not handed to the terminal to act on.
      {"terminal controls", "\x1b]0;t\x07\x1b[2J" + http("/page"), plain,
       Failure::ADDRESS_INVALID, {"\\x1b]0;t\\x07\\x1b[2J" + http("/page")}},
      {"empty address", "", plain, Failure::ADDRESS_INVALID, {""}},
      // The client takes the address as given: blanks show between 「」.
      {"line break after the address", http("/page") + "\n", plain, Failure::ADDRESS_INVALID,
       {http("/page") + " "}},
      {"other scheme", "file:///etc/passwd", plain, Failure::ADDRESS_UNSUPPORTED,
       {"file:///etc/passwd"}},
      {"ftp", "ftp://127.0.0.1/x", plain, Failure::ADDRESS_UNSUPPORTED, {"ftp://127.0.0.1/x"}},
  };
  for (const Case& c : CASES) {
    const errors::Error e = failure(c.url, c.options);
    EXPECT_TRUE(fails_as(e, c.kind, c.details)) << c.name << ": " << e.text();
    EXPECT_EQ(e.text().find('\n'), std::string::npos) << c.name;
  }
}

// "例子.测试" is "xn--fsqu00a.xn--0zwm56d" to a resolver; the test names
// that form's address, so the request reaches the loopback server only
// if the client looked the name up by it.
TEST(HttpGet, InternationalHostNamesAreLookedUpByTheirAsciiForm) {
  const std::string port = std::to_string(fixture().http_port);
  page::HttpOptions named;
  named.resolve = {"xn--fsqu00a.xn--0zwm56d:" + port + ":127.0.0.1"};
  struct Case {
    const char* name;
    std::string url;
  };
  const Case CASES[] = {
      {"asked for", "http://例子.测试:" + port + "/headers"},
      {"redirected to", http("/to-international-name/" + port)},
  };
  for (const Case& c : CASES) {
    std::string body;
    const errors::Error e =
        thrown([&] { body = page::http_get(c.url, USER_AGENT, named).body; });
    EXPECT_EQ(e.text(), "") << c.name;
    EXPECT_NE(body.find("Host: xn--fsqu00a.xn--0zwm56d:" + port + "\n"), std::string::npos)
        << c.name << ": " << body;
  }
  // Unknown to every resolver: a name that cannot be looked up, never an
  // invalid address.
  for (const std::string& url : {"http://例子.测试:" + port + "/headers",
                                  http("/to-international-name/" + port)}) {
    const errors::Error e = failure(url);
    EXPECT_TRUE(fails_as(e, Failure::NAME_NOT_RESOLVED, {"例子.测试"})) << url << ": " << e.text();
  }
}

// Every byte is progress, those of the headers too. The bytes come 0.1 s
// apart: the idle limit leaves 20 times that, and each transfer takes
// longer than the limit.
TEST(HttpGet, IdleTimeoutIsNotATotalTimeout) {
  page::HttpOptions options;
  options.idle_timeout_ms = 2000;
  struct Case {
    const char* path;
    std::string body;
  };
  const Case CASES[] = {
      {"/trickle", "012345678901234567890123456789"},  // the body over about 3 s
      {"/slow-headers", "ok"},     // the headers over about 4 s
  };
  for (const Case& c : CASES) {
    try {
      EXPECT_EQ(page::http_get(http(c.path), USER_AGENT, options).body, c.body) << c.path;
    } catch (const errors::Error& e) {
      ADD_FAILURE() << c.path << ": " << e.text();
    }
  }
}

TEST(HttpGet, BodyExactlyAtTheLimitIsTaken) {
  page::HttpOptions small;
  small.max_body = 1000;
  EXPECT_EQ(page::http_get(http("/size/1000"), USER_AGENT, small).body,
            std::string(1000, 'x'));
}

TEST(HttpGet, ClosedPortCannotConnect) {
  // Nothing listens on port 1 of a test machine.
  const errors::Error e = failure("http://127.0.0.1:1/");
  EXPECT_TRUE(fails_as(e, Failure::CANNOT_CONNECT, {"127.0.0.1", "1"})) << e.text();
}

TEST(HttpGet, VerifiesServerCertificates) {
  const Fixture& f = fixture();
  if (f.self_signed_port == 0) GTEST_SKIP() << "no openssl command";
  auto https = [](int port, const char* host = "127.0.0.1") {
    return "https://" + std::string(host) + ":" + std::to_string(port) + "/page";
  };
  const page::HttpOptions plain;
  page::HttpOptions trusting;
  trusting.ca_file = f.ca_file;
  const std::vector<std::string> UNTRUSTED = {
      errors::failure_text(Failure::CERTIFICATE_UNTRUSTED_ISSUER), "127.0.0.1"};
  struct Case {
    const char* name;
    std::string url;
    page::HttpOptions options;
    std::vector<std::string> details;  // of CERTIFICATE_REFUSED
  };
  const Case CASES[] = {
      {"self-signed", https(f.self_signed_port), plain, UNTRUSTED},
      {"self-signed, test CA trusted", https(f.self_signed_port), trusting,
       UNTRUSTED},
      {"test CA not trusted", https(f.ca_signed_port), plain, UNTRUSTED},
      // The certificate names 127.0.0.1 only.
      {"other host name", https(f.ca_signed_port, "localhost"), trusting,
       {errors::failure_text(Failure::CERTIFICATE_WRONG_HOST), "localhost"}},
  };
  for (const Case& c : CASES) {
    const errors::Error e = failure(c.url, c.options);
    EXPECT_TRUE(fails_as(e, Failure::CERTIFICATE_REFUSED, c.details)) << c.name << ": " << e.text();
  }

  page::HttpResponse r =
      page::http_get(https(f.ca_signed_port), USER_AGENT, trusting);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("你好"), std::string::npos);
}

// Kept connections: the client's port names the connection a request
// came on (/peer answers with it). An answer only ever answers the
// request just sent: a kept connection on which anything came while it
// was idle, or that holds bytes past its last answer, is not used again,
// over TLS too (where such bytes may wait in the TLS layer, unseen on the
// socket).
TEST(HttpGet, KeepsTheConnectionAndReplacesOneTheServerClosed) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    bool same_connection;
  };
  const Case CASES[] = {
      {"kept open", "/peer", "/peer", true},
      {"closed by the server while idle", "/peer-then-close", "/peer", false},
      // Read, then closed without a byte: retried once, on a new one.
      {"closed by the server on the next request", "/peer", "/drop-reused", false},
      {"an answer nobody asked for while idle", "/peer-then-unasked", "/peer", false},
      {"408 and the end of the connection while idle", "/peer-then-408", "/peer", false},
      // Answered with a 408 on the kept connection: sent once more on a new one.
      {"408 to the request on the kept connection", "/peer", "/timeout-reused", false},
      {"an answer past the last one's length", "/peer-then-excess", "/peer", false},
  };
  const Fixture& f = fixture();
  page::HttpOptions trusting;
  trusting.ca_file = f.ca_file;
  struct Scheme {
    const char* name;
    std::string base;
    page::HttpOptions options;
  };
  std::vector<Scheme> schemes = {{"http", http(""), {}}};
  if (f.ca_signed_port != 0) {
    schemes.push_back({"https", "https://127.0.0.1:" + std::to_string(f.ca_signed_port), trusting});
  }
  for (const Scheme& scheme : schemes) {
    for (const Case& c : CASES) {
      const std::string name = std::string(scheme.name) + ", " + c.name;
      std::string first;
      errors::Error e = thrown(
          [&] { first = page::http_get(scheme.base + c.first, USER_AGENT, scheme.options).body; });
      EXPECT_EQ(e.text(), "") << name;
      // What the server sends after its answer is there before the next request.
      http_fixture::send_unasked();
      std::string second;
      e = thrown(
          [&] { second = page::http_get(scheme.base + c.second, USER_AGENT, scheme.options).body; });
      EXPECT_EQ(e.text(), "") << name;
      // The port is the answer's first line.
      first = first.substr(0, first.find('\n'));
      EXPECT_FALSE(second.empty()) << name;
      EXPECT_EQ(second.find_first_not_of("0123456789"), std::string::npos) << name << ": " << second;
      EXPECT_EQ(first == second, c.same_connection) << name << ": " << first << ", " << second;
    }
  }
}

// A request on a kept connection that fails on the new one too fails as
// it would have without one.
TEST(HttpGet, FailuresAfterAKeptConnectionNameTheirCause) {
  struct Case {
    const char* path;
    Failure kind;  // with the host
  };
  const Case CASES[] = {
      {"/nothing", Failure::EMPTY_REPLY},
      {"/cut-short", Failure::INCOMPLETE},
      {"/reset", Failure::INTERRUPTED},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(page::http_get(http("/peer"), USER_AGENT).status, 200) << c.path;
    const errors::Error e = failure(http(c.path));
    EXPECT_TRUE(fails_as(e, c.kind, {"127.0.0.1"})) << c.path << ": " << e.text();
  }
}

// A TLS connection is kept too, but serves only requests that trust what
// it was verified against.
TEST(HttpGet, KeepsTlsConnectionsOnlyForTheSameCaFile) {
  const Fixture& f = fixture();
  if (f.ca_signed_port == 0) GTEST_SKIP() << "no openssl command";
  const std::string base = "https://127.0.0.1:" + std::to_string(f.ca_signed_port);
  page::HttpOptions trusting;
  trusting.ca_file = f.ca_file;
  const std::string first = page::http_get(base + "/peer", USER_AGENT, trusting).body;
  EXPECT_EQ(page::http_get(base + "/peer", USER_AGENT, trusting).body, first);
  const errors::Error e = failure(base + "/peer");
  EXPECT_TRUE(fails_as(e, Failure::CERTIFICATE_REFUSED,
                       {errors::failure_text(Failure::CERTIFICATE_UNTRUSTED_ISSUER), "127.0.0.1"}))
      << e.text();
  EXPECT_EQ(page::http_get(base + "/peer", USER_AGENT, trusting).status, 200);
}

TEST(HttpGet, OnBodyIsHandedTheBodyThatWouldBeKept) {
  struct Case {
    const char* path;
    int least_pieces;
  };
  const Case CASES[] = {
      {"/page", 1},
      {"/status/404", 1},           // any status: the caller decides
      {"/chain/3", 1},              // after redirects
      {"/redirect-with-body", 1},   // whose body is not the page's
      {"/stream/5000", 1},          // no declared length
      {"/size/300000", 2},          // as it arrives, not at the end
      {"/size/0", 0},
  };
  for (const Case& c : CASES) {
    const page::HttpResponse kept = page::http_get(http(c.path), USER_AGENT);
    const Handed h = handed(http(c.path));
    EXPECT_EQ(h.body, kept.body) << c.path;
    EXPECT_GE(h.pieces, c.least_pieces) << c.path;
    EXPECT_EQ(h.returned.body, "") << c.path;
    EXPECT_EQ(h.returned.status, kept.status) << c.path;
    EXPECT_EQ(h.returned.content_type, kept.content_type) << c.path;
    if (!kept.body.empty()) {
      EXPECT_EQ(h.heads, (std::set<std::pair<long, std::string>>{{kept.status, kept.content_type}}))
          << c.path;
    }
  }
  EXPECT_EQ(handed(http("/redirect-with-body")).body.find("moved"), std::string::npos);
}

struct Stop {
  int piece;
};

TEST(HttpGet, WhatOnBodyThrowsStopsTheDownloadAndComesOutUnchanged) {
  int pieces = 0;
  page::HttpOptions options;
  options.on_body = [&pieces](const page::HttpResponse&, std::string_view) {
    throw Stop{++pieces};
  };
  try {
    page::http_get(http("/size/3000000"), USER_AGENT, options);
    ADD_FAILURE() << "nothing thrown";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.piece, 1);
  }
  EXPECT_EQ(pieces, 1);
  // The thread's connections serve on.
  EXPECT_EQ(page::http_get(http("/page"), USER_AGENT).status, 200);
}

// The status is known with the headers: an error page's body, which may
// never come, need not be waited for.
TEST(HttpGet, OnHeadTellsTheFinalResponseOnceBeforeItsBody) {
  struct Case {
    const char* path;
    std::vector<std::string> heads;  // "status Content-Type", as told in order
    bool stop = false;               // on_head throws
    std::string body;                // what on_body was handed
  };
  const std::string html = "text/html; charset=utf-8";
  const Case CASES[] = {
      {"/chain/2", {"200 text/plain; charset=gbk"}, false, "end of chain"},
      {"/redirect-with-body", {"200 " + html}, false, "<html>"},
      {"/continue", {"200 text/plain"}, false, "ok"},
      {"/no-location", {"302 " + html}, false, "nowhere to go"},
      {"/size/0", {"200 " + html}, false, ""},
      {"/silent-404", {"404 " + html}, true, ""},
  };
  for (const Case& c : CASES) {
    std::vector<std::string> heads;
    std::string body;
    page::HttpOptions options;
    options.idle_timeout_ms = 20000;
    options.on_head = [&](const page::HttpResponse& head) {
      EXPECT_EQ(body, "") << c.path << ": told after the body began";
      heads.push_back(std::to_string(head.status) + " " + head.content_type);
      if (c.stop) throw Stop{0};
    };
    options.on_body = [&](const page::HttpResponse&, std::string_view piece) { body += piece; };
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;
    try {
      page::http_get(http(c.path), USER_AGENT, options);
    } catch (const Stop&) {
      stopped = true;
    }
    EXPECT_EQ(heads, c.heads) << c.path;
    EXPECT_EQ(stopped, c.stop) << c.path;
    EXPECT_EQ(body.substr(0, c.body.size()), c.body) << c.path;
    if (c.body.empty()) {
      EXPECT_EQ(body, "") << c.path;
    }
    // Milliseconds, where waiting for the stalled body would take the
    // 20 s idle limit: 5 s leaves room of thousands of times.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
  }
  // The thread's connections serve on.
  EXPECT_EQ(page::http_get(http("/page"), USER_AGENT).status, 200);
}

// The thread's kept connections are in use meanwhile.
TEST(HttpGet, OnBodyMayAskForAnotherPage) {
  std::string inner;
  page::HttpOptions options;
  options.on_body = [&inner](const page::HttpResponse&, std::string_view) {
    if (inner.empty()) inner = page::http_get(http("/chain/2"), USER_AGENT).body;
  };
  EXPECT_EQ(page::http_get(http("/size/300000"), USER_AGENT, options).status, 200);
  EXPECT_EQ(inner, "end of chain");
  EXPECT_EQ(page::http_get(http("/page"), USER_AGENT).status, 200);
}

TEST(HttpGet, OnBodyCountsTowardsTheSizeLimit) {
  page::HttpOptions small;
  small.max_body = 1000;
  struct Case {
    const char* path;
    Failure kind;  // BODY_TOO_LARGE with the limit, or NONE
  };
  const Case CASES[] = {
      {"/size/1000", Failure::NONE},
      {"/size/1001", Failure::BODY_TOO_LARGE},
      {"/stream/5000", Failure::BODY_TOO_LARGE},
  };
  for (const Case& c : CASES) {
    Handed h;
    const errors::Error e = thrown([&] { h = handed(http(c.path), small); });
    const std::vector<std::string> limit = {errors::amount(1000)};
    EXPECT_TRUE(fails_as(e, c.kind, c.kind == Failure::NONE ? std::vector<std::string>{} : limit))
        << c.path << ": " << e.text();
    EXPECT_LE(h.body.size(), 1000u) << c.path;
  }
}

}  // namespace
