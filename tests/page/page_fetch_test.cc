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
                               [&](std::string html, std::size_t) {
                                 handed.push_back(std::move(html));
                                 return false;
                               })
                  .title;
    } catch (const errors::Error& e) {
      failure = e.text();
    }
    EXPECT_EQ(failure, c.failure) << c.path;
    EXPECT_EQ(title, c.title) << c.path;
    EXPECT_EQ(handed, c.handed) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
  }
}

// The download's total time holds for the parse: a page libxml2 is long
// busy with (time quadratic in the attributes of one tag) fails at the
// deadline, whether the parse is left to finish the page or the download
// waits for it to take more, and the next page is parsed at once.
TEST(FetchPage, TheDeadlineHoldsForTheParse) {
  const char* const CASES[] = {"/attributes/25000", "/attributes-then-more/25000"};
  page::HttpOptions options;
  options.total_timeout_ms = 1500;
  const std::string late = errors::failure_text(
      errors::Failure::DEADLINE_PASSED, {errors::duration(options.total_timeout_ms), "127.0.0.1"});
  const auto no_body = [](std::string, std::size_t) { return false; };
  for (const char* path : CASES) {
    std::string failure;
    auto start = std::chrono::steady_clock::now();
    try {
      page::fetch_page(http(path), "Loopback-Test/1.0", options, ".t", "article", no_body);
    } catch (const errors::Error& e) {
      failure = e.text();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure, late) << path;
    EXPECT_GE(took, std::chrono::milliseconds(1400)) << path;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << path;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(page::fetch_page(http("/unclosed"), "Loopback-Test/1.0", options, ".t", "article",
                               no_body)
                  .title,
              "题")
        << "after " << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
        << "after " << path;
  }
}

}  // namespace
