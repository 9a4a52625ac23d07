// The download joined to the parse: the body reaches its handler once
// whenever the page has one, in the page's charset, and an error page is
// never parsed.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/failure.h"
#include "http_fixture.h"
#include "page/page_fetch.h"

namespace {

using http_fixture::http;

TEST(FetchPage, BodyHandedOverOnceAndErrorPagesRefused) {
  struct Case {
    const char* path;
    std::optional<std::string> title;
    std::vector<std::string> handed;
    std::string failure;  // "" when none
  };
  const std::string article = "<article><p>正文</p></article>";
  const Case CASES[] = {
      {"/unclosed", "题", {article}, ""},
      {"/gbk", "题", {article}, ""},
      {"/size/0", std::nullopt, {}, ""},
      {"/status/404", std::nullopt, {},
       errors::failure_text(errors::Failure::STATUS_NOT_OK, {"404"})},
      // An error page is dropped at its first byte: no waiting for the rest.
      {"/stall-404", std::nullopt, {},
       errors::failure_text(errors::Failure::STATUS_NOT_OK, {"404"})},
      // Nor at its headers, when no body byte comes.
      {"/silent-404", std::nullopt, {},
       errors::failure_text(errors::Failure::STATUS_NOT_OK, {"404"})},
  };
  page::HttpOptions options;
  options.idle_timeout_ms = 20000;
  for (const Case& c : CASES) {
    std::vector<std::string> handed;
    std::optional<std::string> title;
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    try {
      title = page::fetch_page(http(c.path), "Loopback-Test/1.0", options, ".t", "article",
                               [&](page::ParsedBody body) {
                                 handed.push_back(std::move(body.html));
                               })
                  .title;
    } catch (const errors::Error& e) {
      failure = e.text();
    }
    EXPECT_EQ(failure, c.failure) << c.path;
    EXPECT_EQ(title, c.title) << c.path;
    EXPECT_EQ(handed, c.handed) << c.path;
    // Milliseconds, where waiting for the stalled error page would take
    // the 20 s idle limit: 10 s leaves room of thousands of times.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
  }
}

// The download's total time holds for the parse: a page libxml2 is long
// busy with (one tag of 400 000 attributes: over two minutes here, 20
// times the deadline on any machine) fails at the deadline, and the next
// page is parsed at once (in milliseconds: 10 s leaves 1000 times that,
// and is half of what waiting for the busy parse would take).
TEST(FetchPage, TheDeadlineHoldsForTheParse) {
  page::HttpOptions options;
  options.total_timeout_ms = 1000;
  const std::string late = errors::failure_text(
      errors::Failure::DEADLINE_PASSED, {errors::duration(options.total_timeout_ms), "127.0.0.1"});
  const auto no_body = [](page::ParsedBody) {};
  std::string failure;
  auto start = std::chrono::steady_clock::now();
  try {
    page::fetch_page(http("/attributes/400000"), "Loopback-Test/1.0", options, ".t", "article",
                     no_body);
  } catch (const errors::Error& e) {
    failure = e.text();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure, late);
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::milliseconds(10000));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(page::fetch_page(http("/unclosed"), "Loopback-Test/1.0", options, ".t", "article",
                             no_body)
                .title,
            "题");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
}

}  // namespace
