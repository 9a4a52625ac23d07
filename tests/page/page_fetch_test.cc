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

}  // namespace
