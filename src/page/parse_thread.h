// The thread a page's parse runs on, and the parse's life between the
// caller who started it and that thread: who may free the parse, and
// when the body handler may run on the caller's data.
//
// A caller may give up on a parse at any moment (the download failed, the
// deadline passed). It does not wait for the parser, which libxml2 can
// keep busy for minutes inside one tag; it waits only for a body handler
// under way, and none starts after. The parse is then left to its
// thread, which frees it as it ends. So exactly one side frees it: the
// caller, when the thread has ended first; the thread, when the caller
// left first.
//
//   ParseRun run;
//   start_parse_thread(run, [&] { parse(); if (parser_ended(run)) free(); });
//   ...
//   if (give_up(run)) free();   // the thread ended: the caller frees
//                               // else the thread frees once it ends

#ifndef PAGE_PARSE_THREAD_H_
#define PAGE_PARSE_THREAD_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace page {

// The stages of a parse's life. Every move between them is next_life's.
enum class ParseLife {
  NOT_STARTED,  // no thread runs it: the caller frees it
  PARSING,
  HANDING_OVER,  // the body handler runs, on the caller's data
  GIVING_UP,     // the caller gave up and waits for the handler to return
  GIVEN_UP,      // the handler has returned; the caller is still there
  LEFT,          // the caller is gone: the thread frees the parse
  ENDED,         // the thread is done with it: the caller frees it
};

enum class LifeEvent {
  THREAD_STARTS,
  HANDLER_STARTS,    // asked before the handler runs; refused once given up
  HANDLER_RETURNS,
  CALLER_GIVES_UP,
  CALLER_LEAVES,     // having given up, the caller no longer waits
  PARSER_ENDS,
};

// The stage `event` leads to from `life`; `life` itself for an event
// that cannot happen there (a handler asked to start after the caller
// gave up stays refused):
//
//   next_life(PARSING, HANDLER_STARTS)       == HANDING_OVER
//   next_life(HANDING_OVER, CALLER_GIVES_UP) == GIVING_UP
//   next_life(GIVING_UP, HANDLER_RETURNS)    == GIVEN_UP
//   next_life(PARSING, CALLER_GIVES_UP)      == LEFT
//   next_life(LEFT, HANDLER_STARTS)          == LEFT
ParseLife next_life(ParseLife life, LifeEvent event);

struct Worker;

// A parse's life, shared by the caller and the thread.
struct ParseRun {
  std::mutex mutex;
  std::condition_variable changed;
  ParseLife life = ParseLife::NOT_STARTED;
  Worker* worker = nullptr;  // the kept thread running it, if one does
};

// Runs `parse` on the kept parse thread, or on a thread of its own when
// that one is busy. One thread, kept for the program's life, parses the
// pages one at a time: its heap stays grown from one page to the next,
// and no thread is started per page. `parse` must end with
// parser_ended(run). Throws what starting a thread throws; `run` is then
// still NOT_STARTED.
void start_parse_thread(ParseRun& run, std::function<void()> parse);

// On the parse's thread, before the body handler: false when the caller
// has given up, and the handler must not run. Then handler_returned
// after it, also when it throws.
bool handler_may_start(ParseRun& run);
void handler_returned(ParseRun& run);

// On the parse's thread as its last use of the parse: true when the
// caller has left and the thread is to free it.
bool parser_ended(ParseRun& run);

// Waits until the parse has ended or the deadline has passed; false for
// the deadline.
bool wait_for_end(ParseRun& run, std::chrono::steady_clock::time_point deadline);

// The caller gives up: waits only for a handler under way. True when
// the parse has ended (or never started) and the caller is to free it;
// false when it is left to its thread, which frees it. A kept thread
// left to a parse is retired with it, and the next page gets a new one.
bool give_up(ParseRun& run);

}  // namespace page

#endif  // PAGE_PARSE_THREAD_H_
