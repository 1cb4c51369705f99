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
constexpr int kBarWidth = 40;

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

}  // namespace

ProgressBar::ProgressBar(std::int64_t total, bool terminal)
    : total_(total),
      terminal_(terminal),
      started_(base::CurrentClock().Steady()),
      last_line_(started_ - kLineEvery) {}

ProgressBar::~ProgressBar() {
  Stop();
  if (terminal_ && !finished_ && last_width_ > 0) base::Err() << '\n' << std::flush;
}

void ProgressBar::Start() {
  started_ = base::CurrentClock().Steady();
  task_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; })) {
      lock.unlock();
      Redraw();
      lock.lock();
    }
  });
}

void ProgressBar::Finish() {
  Stop();
  finished_ = true;
  Draw(total_, /*last=*/true);
}

void ProgressBar::Redraw() { Draw(done_.load(std::memory_order_relaxed), /*last=*/false); }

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
  if (!terminal_ && !last && (done == last_drawn_ || now - last_line_ < kLineEvery)) return;
  std::string line = Render(done, total_, now - started_);
  std::string text;
  if (terminal_) {
    // Blanks over what a longer previous line left behind.
    text =
        '\r' + line + std::string(last_width_ > line.size() ? last_width_ - line.size() : 0, ' ');
    if (last) text += '\n';
  } else {
    text = line + '\n';
  }
  base::Err() << text << std::flush;
  last_drawn_ = done;
  last_line_ = now;
  last_width_ = line.size();
}

std::string ProgressBar::Render(std::int64_t done, std::int64_t total,
                                std::chrono::nanoseconds elapsed) {
  double fraction = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 1.0;
  int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(filled, '=');
  if (filled < kBarWidth) {
    bar += '>';
    bar += std::string(kBarWidth - filled - 1, '-');
  }
  double seconds = std::chrono::duration<double>(elapsed).count();
  double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  return fmt::format("{} / {} [{}] {:.2f}% {}/s", Bytes(static_cast<double>(done)),
                     Bytes(static_cast<double>(total)), bar, fraction * 100, Bytes(speed));
}

}  // namespace vemocmd
