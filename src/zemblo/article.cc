/*
 * Turns a parsed page into an article in two steps that share one BodyMarkdown: the handler
 * converts the body during the parse, then article_of takes the result or rethrows the stored
 * failure.
 */
#include "zemblo/article.h"

#include <stdexcept>
#include <utility>

#include "errors/failure.h"
#include "page/plain_text.h"
#include "quenlo/quenlo.h"
#include "zemblo/plain_text_rule.h"
#include "zemblo/pre_clean.h"
#include "zemblo/title_filter.h"

namespace zemblo {
namespace {

std::string markdown_of(std::string body_html) {
  try {
    return quenlo::Quenlo(pre_clean(std::move(body_html))).markdown();
  } catch (const std::invalid_argument& e) {
    throw errors::failure_error(errors::Failure::NOT_CONVERTIBLE, {e.what()});
  }
}

}  // namespace

page::BodyHandler body_handler(BodyMarkdown& body) {
  // Captured by reference, so `body` must outlive the returned handler.
  return [&body](page::ParsedBody parsed) {
    try {
      std::string markdown = markdown_of(std::move(parsed.html));
      if (lost_most(markdown, parsed.visible)) {
        markdown = page::finish_plain_text(*parsed.plain_text);
        // file_text puts nothing between title and markdown, so this newline is what ends the
        // "#title" line.
        markdown.insert(markdown.begin(), '\n');
        body.plain_text = true;
      }
      body.markdown = std::move(markdown);
    } catch (...) {
      body.failure = std::current_exception();
    }
  };
}

Article article_of(const page::CapturedPage& page, BodyMarkdown& body,
                   std::string_view ccs_head, std::string_view css_text) {
  if (!page.title) throw errors::failure_error(errors::Failure::TITLE_NOT_FOUND, {ccs_head});
  if (body.failure) std::rethrow_exception(body.failure);
  // Tests the optional, not the text: a body that converts to "" still yields an article.
  if (!body.markdown) throw errors::failure_error(errors::Failure::BODY_NOT_FOUND, {css_text});
  // Moves the Markdown out, so call this once per `body`.
  return {filter_title(*page.title), std::move(*body.markdown), body.plain_text};
}

}  // namespace zemblo
