#include "zemblo/progress.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "errors/failure.h"
#include "utf8/utf8.h"
#include "zemblo/texts.h"

namespace zemblo {
namespace {

// So that the whole line stays well within the 80 columns of a small
// terminal, and "\r" returns to its start.
constexpr std::size_t HOST_COLUMNS = 30;

struct Range {
  char32_t first;
  char32_t last;
};

// East Asian wide and full-width characters: the scripts a host name or
// the line's own text can hold, and the emoji blocks; and the ellipsis
// that marks a cut host name.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x2026, 0x2026},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

std::size_t columns_of(char32_t c) {
  for (const Range& r : WIDE) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

// `host` cut to HOST_COLUMNS at a character boundary, "…" marking the cut.
std::string shortened(std::string_view host) {
  if (console_width(host) <= HOST_COLUMNS) return std::string(host);
  std::string out;
  std::size_t width = 0;
  for (std::size_t i = 0; i < host.size();) {
    const utf8::CodePoint c = utf8::decode(host, i);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const std::size_t columns = c.length == 0 ? 1 : columns_of(c.value);
    if (width + columns > HOST_COLUMNS - 2) break;  // room for "…"
    out.append(host, i, length);
    width += columns;
    i += length;
  }
  return out + "…";
}

}  // namespace

std::size_t console_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::CodePoint c = utf8::decode(text, i);
    width += c.length == 0 ? 1 : columns_of(c.value);
    i += c.length == 0 ? 1 : c.length;
  }
  return width;
}

std::string progress_text(std::string_view host, std::size_t bytes, long elapsed_ms) {
  return filled(PROGRESS_LINE, {shortened(host), errors::amount(bytes, errors::Precision::ROUGH),
                                errors::duration(elapsed_ms, errors::Precision::ROUGH)});
}

long next_progress_ms(long shown_ms, bool in_place) {
  if (shown_ms < 0) return PROGRESS_AFTER_MS;
  return shown_ms + (in_place ? PROGRESS_IN_PLACE_EVERY_MS : PROGRESS_LINE_EVERY_MS);
}

DownloadProgress::DownloadProgress(ProgressConsole console) : console_(std::move(console)) {
  try {
    thread_ = std::thread(&DownloadProgress::run, this);
  } catch (const std::system_error&) {
    // No thread, no line: the download itself goes on.
  }
}

DownloadProgress::~DownloadProgress() { finish(); }

void DownloadProgress::update(const page::HttpProgress& progress) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (host_ != progress.host) host_.assign(progress.host);
  bytes_ = progress.bytes;
  if (progress.done) {
    done_ = true;
    wake_.notify_all();
  }
}

void DownloadProgress::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  if (width_ == 0) return;
  try {
    std::string wipe(width_ + 2, ' ');
    wipe.front() = '\r';
    wipe.back() = '\r';
    console_.show(wipe);
  } catch (const std::exception&) {
    // The console is gone; nothing stands on it to wipe.
  }
  width_ = 0;
}

// The console is written with the lock released, so that a console that
// blocks (a selection in a Windows console window) never holds up update().
void DownloadProgress::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (long shown_ms = -1;;) {
    const long due_ms = next_progress_ms(shown_ms, console_.in_place);
    const Clock::time_point due = start_ + std::chrono::milliseconds(due_ms);
    if (wake_.wait_until(lock, due, [this] { return stopped_ || done_; })) return;
    shown_ms = due_ms;
    if (host_.empty()) continue;
    const long elapsed_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    const std::string text = progress_text(host_, bytes_, elapsed_ms);
    std::string out = text;
    if (console_.in_place) {
      // Spaces cover what a longer line before left standing.
      const std::size_t width = console_width(text);
      out.insert(out.begin(), '\r');
      out.append(width_ > width ? width_ - width : 0, ' ');
      width_ = std::max(width_, width);
    }
    lock.unlock();
    try {
      if (console_.in_place) {
        console_.show(out);
      } else {
        console_.say(out);
      }
    } catch (const std::exception&) {
      // A line not shown is no failure of the download.
    }
    lock.lock();
  }
}

}  // namespace zemblo
