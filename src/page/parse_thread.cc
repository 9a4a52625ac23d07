#include "page/parse_thread.h"

#include <thread>
#include <utility>

namespace page {

ParseLife next_life(ParseLife life, LifeEvent event) {
  using L = ParseLife;
  using E = LifeEvent;
  switch (event) {
    case E::THREAD_STARTS:
      return life == L::NOT_STARTED ? L::PARSING : life;
    case E::HANDLER_STARTS:
      return life == L::PARSING ? L::HANDING_OVER : life;
    case E::HANDLER_RETURNS:
      if (life == L::HANDING_OVER) return L::PARSING;
      return life == L::GIVING_UP ? L::GIVEN_UP : life;
    case E::CALLER_GIVES_UP:
      if (life == L::PARSING) return L::LEFT;
      return life == L::HANDING_OVER ? L::GIVING_UP : life;
    case E::CALLER_LEAVES:
      return life == L::GIVEN_UP ? L::LEFT : life;
    case E::PARSER_ENDS:
      if (life == L::PARSING || life == L::GIVEN_UP || life == L::LEFT) return L::ENDED;
      return life;
  }
  return life;
}

namespace {

// Moves `run` on by `event` and wakes whoever waits on it; the stage it
// was in before.
ParseLife advance(ParseRun& run, LifeEvent event) {
  const ParseLife before = run.life;
  run.life = next_life(before, event);
  if (run.life != before) run.changed.notify_all();
  return before;
}

}  // namespace

// A kept thread whose parse was given up on is retired: it ends with
// that parse.
struct Worker {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> job;
  bool busy = false;  // from the job's handing over to its end
  bool retired = false;
};

namespace {

// The kept thread, made when first needed. Never freed: threads left to
// their parse may still be running as the program ends.
struct KeptWorker {
  std::mutex mutex;
  Worker* worker = nullptr;
};

KeptWorker& kept_worker() {
  static KeptWorker* const KEPT = new KeptWorker;
  return *KEPT;
}

void serve(Worker* worker) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(worker->mutex);
      worker->changed.wait(lock, [&] { return worker->busy || worker->retired; });
      if (!worker->busy) break;
      job = std::move(worker->job);
    }
    // The parse's owner may free it once it is done: not touched after.
    job();
    job = nullptr;
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->busy = false;
    if (worker->retired) break;
  }
  // Nobody else holds a retired worker.
  delete worker;
}

// Gives `parse` to the kept thread when it is free; nullptr when it is
// busy.
Worker* give_to_kept_thread(std::function<void()>& parse) {
  KeptWorker& kept = kept_worker();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.worker == nullptr) {
    // Kept only once its thread runs.
    auto* worker = new Worker;
    try {
      std::thread(serve, worker).detach();
    } catch (...) {
      delete worker;
      throw;
    }
    kept.worker = worker;
  }
  Worker& worker = *kept.worker;
  const std::lock_guard<std::mutex> job_lock(worker.mutex);
  if (worker.busy) return nullptr;
  worker.job = std::move(parse);
  worker.busy = true;
  worker.changed.notify_all();
  return &worker;
}

// Leaves `worker` to the parse it runs; the next page gets a new one.
void retire(Worker* worker) {
  KeptWorker& kept = kept_worker();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.worker != worker) return;
  kept.worker = nullptr;
  const std::lock_guard<std::mutex> job_lock(worker->mutex);
  worker->retired = true;
  worker->changed.notify_all();
}

}  // namespace

void start_parse_thread(ParseRun& run, std::function<void()> parse) {
  // The stage moves before the thread may run, and back if none will.
  {
    const std::lock_guard<std::mutex> lock(run.mutex);
    advance(run, LifeEvent::THREAD_STARTS);
  }
  try {
    Worker* worker = give_to_kept_thread(parse);
    if (worker == nullptr) {
      std::thread(std::move(parse)).detach();
    } else {
      const std::lock_guard<std::mutex> lock(run.mutex);
      run.worker = worker;
    }
  } catch (...) {
    const std::lock_guard<std::mutex> lock(run.mutex);
    run.life = ParseLife::NOT_STARTED;
    throw;
  }
}

bool handler_may_start(ParseRun& run) {
  const std::lock_guard<std::mutex> lock(run.mutex);
  return advance(run, LifeEvent::HANDLER_STARTS) == ParseLife::PARSING;
}

void handler_returned(ParseRun& run) {
  const std::lock_guard<std::mutex> lock(run.mutex);
  advance(run, LifeEvent::HANDLER_RETURNS);
}

bool parser_ended(ParseRun& run) {
  const std::lock_guard<std::mutex> lock(run.mutex);
  return advance(run, LifeEvent::PARSER_ENDS) == ParseLife::LEFT;
}

bool wait_for_end(ParseRun& run, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(run.mutex);
  const auto ended = [&] { return run.life == ParseLife::ENDED; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    run.changed.wait(lock, ended);
    return true;
  }
  return run.changed.wait_until(lock, deadline, ended);
}

bool give_up(ParseRun& run) {
  Worker* worker = nullptr;
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    if (run.life == ParseLife::NOT_STARTED || run.life == ParseLife::ENDED) return true;
    advance(run, LifeEvent::CALLER_GIVES_UP);
    run.changed.wait(lock, [&] { return run.life != ParseLife::GIVING_UP; });
    if (run.life == ParseLife::ENDED) return true;
    advance(run, LifeEvent::CALLER_LEAVES);
    // The thread may free the parse as soon as the lock is let go.
    worker = run.worker;
  }
  if (worker != nullptr) retire(worker);
  return false;
}

}  // namespace page
