// The life of a parse between its caller and its thread: the moves that
// decide who frees it and whether the body handler may run.

#include "page/parse_thread.h"

#include <gtest/gtest.h>

namespace {

using page::LifeEvent;
using page::next_life;
using page::ParseLife;

TEST(ParseLife, OneSideFreesAndNoHandlerRunsForAGoneCaller) {
  struct Case {
    const char* name;
    ParseLife life;
    LifeEvent event;
    ParseLife next;
  };
  const Case CASES[] = {
      {"thread starts", ParseLife::NOT_STARTED, LifeEvent::THREAD_STARTS, ParseLife::PARSING},
      {"handler starts", ParseLife::PARSING, LifeEvent::HANDLER_STARTS, ParseLife::HANDING_OVER},
      {"handler returns", ParseLife::HANDING_OVER, LifeEvent::HANDLER_RETURNS, ParseLife::PARSING},
      {"caller leaves a parse at once", ParseLife::PARSING, LifeEvent::CALLER_GIVES_UP,
       ParseLife::LEFT},
      {"caller waits for a handler", ParseLife::HANDING_OVER, LifeEvent::CALLER_GIVES_UP,
       ParseLife::GIVING_UP},
      {"handler returns to a waiting caller", ParseLife::GIVING_UP, LifeEvent::HANDLER_RETURNS,
       ParseLife::GIVEN_UP},
      {"waiting caller leaves", ParseLife::GIVEN_UP, LifeEvent::CALLER_LEAVES, ParseLife::LEFT},
      {"parse ends before the waiting caller leaves", ParseLife::GIVEN_UP, LifeEvent::PARSER_ENDS,
       ParseLife::ENDED},
      {"parse ends: the caller frees", ParseLife::PARSING, LifeEvent::PARSER_ENDS,
       ParseLife::ENDED},
      {"parse ends: the thread frees", ParseLife::LEFT, LifeEvent::PARSER_ENDS, ParseLife::ENDED},
      // Refused: the caller's data may be gone.
      {"no handler once left", ParseLife::LEFT, LifeEvent::HANDLER_STARTS, ParseLife::LEFT},
      {"no handler once given up", ParseLife::GIVEN_UP, LifeEvent::HANDLER_STARTS,
       ParseLife::GIVEN_UP},
      // A parse cannot end under a running handler, nor start twice.
      {"no end while handing over", ParseLife::HANDING_OVER, LifeEvent::PARSER_ENDS,
       ParseLife::HANDING_OVER},
      {"no second start", ParseLife::ENDED, LifeEvent::THREAD_STARTS, ParseLife::ENDED},
      {"no giving up an ended parse", ParseLife::ENDED, LifeEvent::CALLER_GIVES_UP,
       ParseLife::ENDED},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(next_life(c.life, c.event), c.next) << c.name;
  }
}

}  // namespace
