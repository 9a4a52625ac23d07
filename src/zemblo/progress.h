// The console line of a download that has not finished after two seconds,
// so that a slow site can be told from a hung tool:
//
//   正在下载 blog.csdn.net：已收到 35.2 KiB，已用 6 秒
//
// On a terminal or a console window the line is rewritten in place once a
// second and wiped before the capture says anything else, so that the
// transcript reads as without it. Into a pipe or a file it is a line of
// its own, at most every five seconds. A download that ends within two
// seconds shows nothing.
//
//   DownloadProgress progress({platform::console_line, platform::console_text,
//                              platform::console_is_terminal()});
//   http.on_progress = [&](const page::HttpProgress& p) { progress.update(p); };
//   page::http_get(url, agent, http);
//   progress.finish();

#ifndef ZEMBLO_PROGRESS_H_
#define ZEMBLO_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "page/http.h"

namespace zemblo {

inline constexpr long PROGRESS_AFTER_MS = 2000;
inline constexpr long PROGRESS_IN_PLACE_EVERY_MS = 1000;
inline constexpr long PROGRESS_LINE_EVERY_MS = 5000;

// The line for `bytes` of `host` at `elapsed_ms`; a host name longer than
// 30 columns is cut with "…", so that the line fits an 80-column terminal.
//
//   progress_text("blog.csdn.net", 36045, 6400)
//       == "正在下载 blog.csdn.net：已收到 35.2 KiB，已用 6 秒"
//   progress_text("a.com", 900, 2000) == "正在下载 a.com：已收到 900 字节，已用 2 秒"
std::string progress_text(std::string_view host, std::size_t bytes, long elapsed_ms);

// When, counted from the download's start, the next line is due: the
// first at PROGRESS_AFTER_MS, then one every PROGRESS_IN_PLACE_EVERY_MS
// in place or PROGRESS_LINE_EVERY_MS line by line. `shown_ms` is when the
// last one was due, -1 before the first.
//
//   next_progress_ms(-1, true) == 2000     next_progress_ms(2000, true) == 3000
//   next_progress_ms(-1, false) == 2000    next_progress_ms(2000, false) == 7000
long next_progress_ms(long shown_ms, bool in_place);

// How wide `text` stands on a console at most: two columns for each East
// Asian wide or full-width character and for "…" (which a Chinese console
// draws wide), one for the others.
//
//   console_width("a字") == 3
std::size_t console_width(std::string_view text);

// Where the line goes.
struct ProgressConsole {
  std::function<void(std::string_view)> say;   // a line of its own
  std::function<void(std::string_view)> show;  // as it is, no line break
  bool in_place = false;                       // rewritten with "\r"
};

// Shows one download's progress from construction until finish(), from a
// thread of its own, which wakes when a line is due. update() may be
// called from any thread.
class DownloadProgress {
 public:
  explicit DownloadProgress(ProgressConsole console);
  ~DownloadProgress();
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  void update(const page::HttpProgress& progress);

  // Stops the line; one shown in place is wiped. Nothing is written after
  // it returns.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void run();

  ProgressConsole console_;
  Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;  // finish() was called
  bool done_ = false;     // the download is whole: no more lines
  std::string host_;
  std::size_t bytes_ = 0;
  std::size_t width_ = 0;  // of the line standing in place, 0 when none
  std::thread thread_;
};

}  // namespace zemblo

#endif  // ZEMBLO_PROGRESS_H_
