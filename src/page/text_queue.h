// The decoded text of a page on its way from the download to the parser's
// thread. The download's side appends (queue_text), the parser's side
// reads it as libxml2 asks for input (read_text); what is queued past
// QUEUED_TEXT holds the download back, so that a page never stands whole
// in memory, and the parser waits only when it has nothing to read.
//
//   TextQueue q;
//   queue_text(q, "<p>a", false);   // the parser may read "<p>a"
//   queue_text(q, "</p>", true);    // and then "</p>", then the end (0)
//   stop_reading(q);                // reads fail (-1): the parse stops
//   close_queue(q);                 // the reader is gone: queue_text -> NOWHERE

#ifndef PAGE_TEXT_QUEUE_H_
#define PAGE_TEXT_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace page {

// Decoded text waiting for the parser past this much holds the download
// back. A download faster than the parse (a near server) keeps the queue
// full; more would only add to a capture's memory, never to its speed.
inline constexpr std::size_t QUEUED_TEXT = 256 << 10;

struct TextQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;          // not yet read by the parser past read_at
  std::size_t read_at = 0;
  std::size_t wanted = 0;    // how much the waiting reader waits for
  bool ended = false;        // no more text will come
  bool stopped = false;      // reads fail: the parse is given up
  bool closed = false;       // the reader is gone: text goes nowhere
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// libxml2's input callback, `context` a TextQueue: fills the whole of
// every read, waiting for the download when it must, as a file would;
// short only at the end (0 then), or for a read larger than the queue
// can hold; -1 once stopped.
int read_text(void* context, char* buffer, int length);

enum class Queued {
  YES,
  NOWHERE,  // the reader is gone (close_queue): the text has nowhere to go
  LATE,     // the queue was still full at the deadline: nothing was queued
};

// Appends `text`, `end` when no more will come, waiting while more than
// QUEUED_TEXT is queued; the reader is woken only when it has what it
// waits for.
Queued queue_text(TextQueue& queue, std::string_view text, bool end);

// Makes every read from now on fail, waking a waiting reader.
void stop_reading(TextQueue& queue);

// Says the reader will read no more, waking a waiting writer.
void close_queue(TextQueue& queue);

}  // namespace page

#endif  // PAGE_TEXT_QUEUE_H_
