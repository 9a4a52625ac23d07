// libFuzzer target for the HTML serialiser and the page parsed as it
// arrives. Every element of the page the parser makes of the input (any
// bytes) is written by append_html and by libxml2's
// htmlNodeDumpFormatOutput with formatting off, and the two must be the
// same bytes, written without handing a node to libxml2. And the input
// fed in pieces to start_page / feed_page / finish_page must read as the
// whole input decoded and parsed at once: title, body HTML, visible count
// and plain text, for a pair of selectors, a piece size and a handler its
// first two bytes choose. A handler gets the body as soon as it is whole,
// its content freed as the parse went, with its visible count and plain
// text; the document then holds the title alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "whole_page.h"
#include "page/charset.h"
#include "page/html.h"
#include "page/plain_text.h"
#include "page/page_stream.h"
#include "page/html_serialise.h"
#include "libxml_reference.h"

namespace {

void compare(xmlDocPtr doc, xmlNodePtr element) {
  std::string ours;
  const std::size_t by_libxml = page::append_html(doc, element, ours);
  const std::string theirs = libxml_html(doc, element);
  if (ours == theirs && by_libxml == 0) return;
  std::fprintf(stderr, "<%s>: %zu nodes left to libxml2\nours:    %s\nlibxml2: %s\n",
               reinterpret_cast<const char*>(element->name), by_libxml, ours.c_str(),
               theirs.c_str());
  std::abort();
}

struct Selectors {
  const char* title;
  const char* body;
};

// The site table's rows, then pairs that hit what the dictionary makes.
constexpr Selectors SELECTORS[] = {
    {".title-article", "article"}, {".title", ".post-content"},
    {"#cb_post_title_url > span", ".postBody"}, {"title", "p"}, {"h1", "div"},
    {"b", "body"}, {"script", "html"}, {"a", "table > tr"}, {".x", "#a"}, {"p > b", "li"}};

struct Reading {
  std::optional<std::string> title, html, plain;
  std::optional<std::size_t> visible;
  bool operator==(const Reading&) const = default;
};

Reading read_body(const page::HtmlDocument& doc, std::optional<std::string> title,
                  const char* body) {
  return {std::move(title), fixtures::first_html(doc, body), page::first_plain_text(doc, body),
          fixtures::first_visible_count(doc, body)};
}

// How the streamed parse is run: with a handler that takes the body and
// its plain text, as the tool's does, or none (the body's tree kept whole).
enum class Handler { NONE, TAKES };

void compare_streamed(std::string_view page, unsigned choice, unsigned piece_choice) {
  const Selectors& s = SELECTORS[choice % std::size(SELECTORS)];
  const Handler handler =
      choice / std::size(SELECTORS) % 2 == 0 ? Handler::NONE : Handler::TAKES;
  const std::size_t piece = piece_choice < 200 ? 1 + piece_choice % 64 : page.size() + 1;
  const page::HtmlDocument doc = fixtures::parse_html(fixtures::decode_body(page, "text/html"));
  const Reading whole = read_body(doc, fixtures::first_text(doc, s.title), s.body);
  std::optional<Reading> early;
  page::BodyHandler on_body;
  if (handler != Handler::NONE) {
    on_body = [&](page::ParsedBody body) {
      early = Reading{std::nullopt, std::move(body.html),
                      page::finish_plain_text(*body.plain_text), body.visible};
    };
  }
  page::PageParse parse = page::start_page("text/html", s.title, s.body, on_body);
  for (std::size_t at = 0; at < page.size(); at += piece) {
    page::feed_page(parse, page.substr(at, piece));
  }
  page::CapturedPage captured = page::finish_page(parse);
  Reading streamed = early ? std::move(*early) : read_body(captured.doc, std::nullopt, s.body);
  streamed.title = std::move(captured.title);
  if (streamed == whole) return;
  const auto shown = [](const std::optional<std::string>& t) { return t ? t->c_str() : "(none)"; };
  std::fprintf(stderr,
               "selectors %s / %s, pieces of %zu, handler %d\nstreamed: title %s\nhtml %s\n"
               "plain %s\nwhole:    title %s\nhtml %s\nplain %s\n",
               s.title, s.body, piece, static_cast<int>(handler), shown(streamed.title),
               shown(streamed.html), shown(streamed.plain), shown(whole.title), shown(whole.html),
               shown(whole.plain));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const page::HtmlDocument doc =
      fixtures::parse_html(std::string_view(reinterpret_cast<const char*>(data), size));
  const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc.get());
  for (xmlNodePtr node = doc->children; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE) compare(doc.get(), node);
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == top) node = nullptr;
    }
    if (node != nullptr) node = node->next;
  }
  if (size >= 2) {
    compare_streamed(std::string_view(reinterpret_cast<const char*>(data), size), data[0], data[1]);
  }
  return 0;
}
