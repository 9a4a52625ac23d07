// One lock and one condition for both sides: each side waits for the
// other at most once per half queue, so the two seldom trade places.

#include "page/text_queue.h"

#include <algorithm>
#include <cstring>

namespace page {
namespace {

std::size_t queued(const TextQueue& queue) { return queue.text.size() - queue.read_at; }

}  // namespace

int read_text(void* context, char* buffer, int length) {
  TextQueue& queue = *static_cast<TextQueue*>(context);
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.wanted = std::min<std::size_t>(static_cast<std::size_t>(length), QUEUED_TEXT);
  const auto ready = [&] {
    return queue.stopped || queue.ended || queued(queue) >= queue.wanted;
  };
  // A writer held back until half the queue is read must not wait on a
  // reader that waits for it.
  if (!ready()) queue.changed.notify_all();
  queue.changed.wait(lock, ready);
  queue.wanted = 0;
  if (queue.stopped) return -1;
  const std::size_t n = std::min<std::size_t>(queued(queue), static_cast<std::size_t>(length));
  std::memcpy(buffer, queue.text.data() + queue.read_at, n);
  queue.read_at += n;
  // What was read goes, once it is the larger part of the queue.
  if (queue.read_at == queue.text.size() || queue.read_at > queue.text.size() / 2) {
    queue.text.erase(0, queue.read_at);
    queue.read_at = 0;
  }
  // A writer held back by a full queue goes on once half of it is read:
  // woken at every read, it would trade places with the reader every few
  // kilobytes.
  if (queued(queue) <= QUEUED_TEXT / 2) queue.changed.notify_all();
  return static_cast<int>(n);
}

Queued queue_text(TextQueue& queue, std::string_view text, bool end) {
  std::unique_lock<std::mutex> lock(queue.mutex);
  const auto room = [&] { return queue.closed || queued(queue) < QUEUED_TEXT; };
  if (queue.deadline == std::chrono::steady_clock::time_point::max()) {
    queue.changed.wait(lock, room);
  } else if (!queue.changed.wait_until(lock, queue.deadline, room)) {
    return Queued::LATE;
  }
  if (queue.closed) return Queued::NOWHERE;
  queue.text.append(text);
  if (end) queue.ended = true;
  if (queue.ended || (queue.wanted > 0 && queued(queue) >= queue.wanted)) {
    queue.changed.notify_all();
  }
  return Queued::YES;
}

void stop_reading(TextQueue& queue) {
  const std::lock_guard<std::mutex> lock(queue.mutex);
  queue.stopped = true;
  queue.changed.notify_all();
}

void close_queue(TextQueue& queue) {
  const std::lock_guard<std::mutex> lock(queue.mutex);
  queue.closed = true;
  queue.changed.notify_all();
}

}  // namespace page
