// The parse of a page as it arrives: the decoder on the caller's side,
// the text queue between it and the parser's thread, the pruned tree that
// the parser builds there.

#include "page/page_stream.h"

#include <exception>
#include <string>
#include <utility>

#include "page/charset.h"
#include "page/parse_thread.h"
#include "page/pruned_tree.h"
#include "page/text_queue.h"

namespace page {

struct PageParseState {
  BodyDecoder decoder;
  TextQueue queue;
  ParseRun run;
  PrunedTreePtr tree;  // the parser's thread's own until the parse has ended
  ParseClock::time_point deadline = ParseClock::time_point::max();
};

namespace {

// The caller's handler, run only while the caller is there: it works on
// the caller's data.
BodyHandler while_wanted(ParseRun& run, BodyHandler on_body) {
  if (!on_body) return {};
  return [&run, on_body = std::move(on_body)](ParsedBody body) {
    if (!handler_may_start(run)) return;
    try {
      on_body(std::move(body));
    } catch (...) {
      handler_returned(run);
      throw;
    }
    handler_returned(run);
  };
}

// The parse, on its thread; its last act ends its life, and the state
// may be gone after it.
void parse(PageParseState& state) {
  parse_into(*state.tree, read_text, &state.queue);
  close_queue(state.queue);
  if (parser_ended(state.run)) delete &state;
}

// Waits for the parse to end and throws what stopped it, if anything;
// ParseLate when it has not ended by the deadline.
void join_parser(PageParseState& state) {
  if (!wait_for_end(state.run, state.deadline)) throw ParseLate{};
}

void queue(PageParseState& state, std::string_view text, bool end) {
  switch (queue_text(state.queue, text, end)) {
    case Queued::YES:
      return;
    case Queued::LATE:
      throw ParseLate{};
    case Queued::NOWHERE:
      // A parser stops before the end when it ran out of memory or the
      // handler threw: that is what the caller is told.
      join_parser(state);
      throw_failure(*state.tree);
      return;
  }
}

}  // namespace

void PageParseStateFree::operator()(PageParseState* state) const {
  if (state == nullptr) return;
  stop_reading(state->queue);
  if (give_up(state->run)) delete state;
}

PageParse start_page(std::string_view content_type, std::string_view title_css,
                     std::string_view body_css, BodyHandler on_body,
                     ParseClock::time_point deadline) {
  PageParse page{std::unique_ptr<PageParseState, PageParseStateFree>(new PageParseState)};
  PageParseState& state = *page.state;
  state.decoder = start_decoding(content_type);
  state.tree = start_tree(title_css, body_css, while_wanted(state.run, std::move(on_body)));
  state.deadline = deadline;
  state.queue.deadline = deadline;
  start_parse_thread(state.run, [&state] { parse(state); });
  return page;
}

void feed_page(PageParse& page, std::string_view bytes) {
  PageParseState& state = *page.state;
  const std::string text = decode_more(state.decoder, bytes);
  if (!text.empty()) queue(state, text, false);
}

CapturedPage finish_page(PageParse& page) {
  PageParseState& state = *page.state;
  queue(state, decode_end(state.decoder), true);
  join_parser(state);
  CapturedPage captured = take_page(*state.tree);
  page.state.reset();
  return captured;
}

}  // namespace page
