/*
 * Draws a byte counter's progress, on a timer thread while running and once more from Finish. Add
 * only raises an atomic count; each tick reads it and passes it to Draw, which decides whether a
 * line is due and has Render compose the text. The mutex covers only the stop flag. The other
 * drawing fields have no lock, so Finish and the destructor join the thread before they touch
 * them.
 */
#include "vemocmd/progress_bar.h"

#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/console.h"
#include "fmt/format.h"

namespace vemocmd {
namespace {

constexpr std::chrono::milliseconds kRedrawEvery{200};
constexpr std::chrono::seconds kLineEvery{1};
constexpr std::size_t kBarWidth = 40;
constexpr std::size_t kLeastBarWidth = 10;
// The widest an amount ("1023.99 KiB") and the percentage ("100.00%") are
// drawn, so that the bar keeps its width while the numbers change.
constexpr std::size_t kWidestBytes = 11;
constexpr std::size_t kWidestPercent = 7;

// Divides by 1024 until the value drops below it or the units run out: 1536 becomes "1.50 KiB",
// and beyond PiB the number just grows.
std::string Bytes(double bytes) {
  static constexpr std::array<const char*, 6> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < kUnits.size()) {
    bytes /= 1024;
    ++unit;
  }
  if (unit == 0) return fmt::format("{:.0f} B", bytes);
  return fmt::format("{:.2f} {}", bytes, kUnits[unit]);
}

// Needs a fraction from 0 to 1, which Render's clamp ensures; above 1 the subtraction would wrap.
// At 0.375 and width 40 it gives 15 '=', one '>' and 24 '-'; a full bar has no '>'.
std::string Bar(double fraction, std::size_t width) {
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
  std::string bar = "[" + std::string(filled, '=');
  if (filled < width) {
    bar += '>';
    bar.append(width - filled - 1, '-');
  }
  return bar + "]";
}

}  // namespace

// last_line_ starts one interval in the past, so the first line outside a terminal need not wait a
// second. It is computed from started_, which must stay declared before it.
ProgressBar::ProgressBar(std::int64_t total, bool terminal)
    : total_(total),
      terminal_(terminal),
      started_(base::CurrentClock().Steady()),
      last_line_(started_ - kLineEvery) {}

ProgressBar::~ProgressBar() {
  Stop();
  if (terminal_ && !finished_ && drawn_) base::Err() << '\n' << std::flush;
}

void ProgressBar::Start() {
  started_ = base::CurrentClock().Steady();
  task_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; })) {
      // Drawing happens without the lock, so Stop can set its flag while a slow write is under
      // way.
      lock.unlock();
      Redraw();
      lock.lock();
    }
  });
}

// Draws total_ whatever Add has counted, so the last line shows 100% even if the count fell short.
void ProgressBar::Finish() {
  Stop();
  finished_ = true;
  Draw(total_, /*last=*/true);
}

void ProgressBar::Redraw() { Draw(done_.load(std::memory_order_relaxed), /*last=*/false); }

// The flag changes under the lock, so the thread cannot miss the wake-up between its check and its
// sleep. The joinable test lets the destructor call this again after Finish, or without Start.
void ProgressBar::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (task_.joinable()) task_.join();
}

void ProgressBar::Draw(std::int64_t done, bool last) {
  auto now = base::CurrentClock().Steady();
  // Elsewhere a line only when the count moved: the last one too, which a
  // tick at the full total drew already.
  if (!terminal_ && (done == last_drawn_ || (!last && now - last_line_ < kLineEvery))) return;
  std::string text;
  if (terminal_) {
    base::ConsoleStreams& console = base::Console();
    const std::size_t columns = console.err_columns();
    // The last column stays free: a line that fills the row wraps on some terminals.
    const std::size_t room = (columns > 0 ? columns : base::LineRedraw::kUntoldColumns) - 1;
    text = redraw_.Replace(Render(done, total_, now - started_, room), columns,
                           console.terminal_moves_cursor());
    if (last) {
      text += '\n';
      redraw_.Ended();
    }
  } else {
    text = Render(done, total_, now - started_) + '\n';
  }
  base::Err() << text << std::flush;
  last_drawn_ = done;
  last_line_ = now;
  drawn_ = true;
}

std::string ProgressBar::Render(std::int64_t done, std::int64_t total,
                                std::chrono::nanoseconds elapsed,
                                std::optional<std::size_t> limit) {
  // A total of zero or less counts as complete, which also avoids dividing by zero.
  const double fraction =
      total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                : 1.0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const std::string amounts =
      Bytes(static_cast<double>(done)) + " / " + Bytes(static_cast<double>(total));
  const std::string percent = fmt::format("{:.2f}%", fraction * 100);
  // This is the average since the start, not the current rate; with no time elapsed it is 0.
  const std::string speed = Bytes(seconds > 0 ? static_cast<double>(done) / seconds : 0) + "/s";
  if (!limit) return amounts + " " + Bar(fraction, kBarWidth) + " " + percent + " " + speed;
  const std::size_t width = *limit;

  // Each form in turn, the first that fits: all parts, then without the
  // speed, without the amounts, and the percentage alone.
  const std::size_t amounts_room = kWidestBytes + 3 + Bytes(static_cast<double>(total)).size() + 1;
  const std::size_t speed_room = 1 + kWidestBytes + 2;
  struct Form {
    bool amounts, bar, speed;
  };
  for (const Form form : {Form{true, true, true}, Form{true, true, false}, Form{false, true, false},
                          Form{false, false, false}}) {
    // Adds up the columns beside the bar's inside; the 3 are its brackets and the space after it.
    // For a total of "4.00 MiB" all parts need 7 + 23 + 14 + 3 = 47, so 79 columns leave a bar of
    // 32, and below 57 the speed is dropped.
    std::size_t room = kWidestPercent + (form.amounts ? amounts_room : 0) +
                       (form.speed ? speed_room : 0) + (form.bar ? 3 : 0);
    std::string line = form.amounts ? amounts + " " : "";
    if (form.bar) {
      if (width < room + kLeastBarWidth) continue;
      line += Bar(fraction, std::min(kBarWidth, width - room)) + " ";
    }
    line += percent;
    if (form.speed) line += " " + speed;
    // Measured again because an amount can outgrow its reserved width, as PiB has no larger unit.
    if (line.size() <= width) return line;
  }
  return percent.substr(0, width);
}

}  // namespace vemocmd
