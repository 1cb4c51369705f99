/*
 * Builds the one flag set through which the command line steers glog. Plain switches and the log
 * directory are bound directly to glog's global variables, while settings that need their own
 * parsing go through small cli::Value classes. Those classes hold no copy of the setting: Set
 * writes to the logger and String reads back from it, so the logger's globals are the shared
 * state. Their constructors write the defaults, which is why building the set has side effects and
 * is done once, inside LoggerFlags.
 */
#include "cmd/vemocmd/app/options/logger_flags.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <glog/vlog_is_on.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strconv.h"

namespace app {
namespace {

// Asks for base 10 and 32 bits, so that the narrowing cast below keeps the value.
base::Result<int32_t> ParseLevel(std::string_view text) {
  auto number = base::ParseInt(text, 10, 32);
  if (!number) return base::Fail(number.error());
  return static_cast<int32_t>(*number);
}

// --v: the verbosity of V logs.
class LevelValue final : public cli::Value {
 public:
  // Overwrites whatever verbosity was set earlier, so the value has to be constructed before the
  // command line is parsed.
  LevelValue() { FLAGS_v = 0; }
  base::Result<void> Set(std::string_view text) override {
    auto level = ParseLevel(text);
    if (!level) return base::Fail(level.error());
    FLAGS_v = *level;
    return {};
  }
  std::string String() const override { return std::to_string(FLAGS_v); }
  std::string Type() const override { return "Level"; }
};

// --stderrthreshold: a severity by name or by number.
class SeverityValue final : public cli::Value {
 public:
  SeverityValue() { FLAGS_stderrthreshold = google::GLOG_ERROR; }
  base::Result<void> Set(std::string_view text) override {
    // Names are tried first, ignoring ASCII case, and the loop index is the severity itself:
    // "warning" matches at 1 and stores 1. The text "2" matches no name, falls through to the
    // number parser and stores 2, the same as "error".
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity) {
      if (base::EqualFoldAscii(text, google::GetLogSeverityName(severity))) {
        FLAGS_stderrthreshold = severity;
        return {};
      }
    }
    auto number = base::ParseInt(text, 10, 32);
    if (!number) return base::Fail(number.error());
    FLAGS_stderrthreshold = static_cast<int32_t>(*number);
    return {};
  }
  std::string String() const override { return std::to_string(FLAGS_stderrthreshold); }
  std::string Type() const override { return "severity"; }
};

// Keeps the logger's own notes off standard error for its lifetime: setting
// a module's level announces itself there, and the flags must change no output.
class QuietStandardError {
 public:
  // A note can reach standard error through either switch or through the threshold, so all three
  // are changed. Each exchange saves the old value and sets the new one in a single step.
  QuietStandardError()
      : to_stderr_(std::exchange(FLAGS_logtostderr, false)),
        also_to_stderr_(std::exchange(FLAGS_alsologtostderr, false)),
        threshold_(std::exchange(FLAGS_stderrthreshold, google::GLOG_FATAL)) {}
  ~QuietStandardError() {
    FLAGS_logtostderr = to_stderr_;
    FLAGS_alsologtostderr = also_to_stderr_;
    FLAGS_stderrthreshold = threshold_;
  }
  // A copy would restore the saved settings a second time, at the end of its own lifetime.
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  bool to_stderr_;
  bool also_to_stderr_;
  int32_t threshold_;
};

// --vmodule: pattern=N settings, applied to the logger as they are given.
class ModuleSpecValue final : public cli::Value {
 public:
  ModuleSpecValue() { FLAGS_vmodule.clear(); }
  base::Result<void> Set(std::string_view text) override {
    // Settings are collected first and applied only after the whole text has parsed, so a bad
    // piece changes nothing: "net=2,db" fails without touching net. Empty pieces are skipped, so
    // "net=2,,db=1" gives two settings.
    std::vector<std::pair<std::string, int32_t>> settings;
    for (std::string_view rest = text; !rest.empty();) {
      size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      // The last piece has no comma and must end the loop explicitly: npos + 1 wraps to 0, and
      // substr(0) would return the same text for ever.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (piece.empty()) continue;
      size_t equals = piece.find('=');
      if (equals == std::string_view::npos || equals == 0) return SyntaxError();
      auto level = ParseLevel(piece.substr(equals + 1));
      if (!level) return SyntaxError();
      settings.emplace_back(std::string(piece.substr(0, equals)), *level);
    }
    // Must be alive while the levels are set; its destructor puts the saved settings back when Set
    // returns.
    QuietStandardError quiet;
    for (const auto& [pattern, level] : settings) google::SetVLOGLevel(pattern.c_str(), level);
    FLAGS_vmodule = std::string(text);
    return {};
  }
  std::string String() const override { return FLAGS_vmodule; }
  std::string Type() const override { return "moduleSpec"; }

 private:
  static std::unexpected<base::Error> SyntaxError() {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "syntax error: expect comma-separated list of filename=N");
  }
};

// --log_backtrace_at: file:N, or empty for none.
class TraceLocationValue final : public cli::Value {
 public:
  TraceLocationValue() { Assign(""); }
  base::Result<void> Set(std::string_view text) override {
    if (!text.empty()) {
      size_t colon = text.rfind(':');
      if (colon == std::string_view::npos || colon == 0 ||
          !base::ParseInt(text.substr(colon + 1), 10, 32)) {
        return base::Fail(base::ErrorKind::kInvalidArgument, "syntax error: expect file:N");
      }
    }
    Assign(std::string(text));
    return {};
  }
  std::string String() const override {
    std::string text;
    google::GetCommandLineOption(kName, &text);
    return text;
  }
  std::string Type() const override { return "traceLocation"; }

 private:
  // The logger's headers do not declare this flag: it is reached by name.
  static constexpr const char* kName = "log_backtrace_at";
  static void Assign(const std::string& text) { google::SetCommandLineOption(kName, text.c_str()); }
};

// The four Value objects are handed over to the set, which owns them from then on. An empty second
// name means the flag has no shorthand; only v has one.
cli::FlagSet MakeLoggerFlags() {
  cli::FlagSet flags;
  flags.Bool(&FLAGS_logtostderr, "logtostderr", "", false,
             "log to standard error instead of files");
  flags.Bool(&FLAGS_alsologtostderr, "alsologtostderr", "", false,
             "log to standard error as well as files");
  flags.Var(std::make_unique<LevelValue>(), "v", "v", "log level for V logs");
  flags.Var(std::make_unique<SeverityValue>(), "stderrthreshold", "",
            "logs at or above this threshold go to stderr");
  flags.Var(std::make_unique<ModuleSpecValue>(), "vmodule", "",
            "comma-separated list of pattern=N settings for file-filtered logging");
  flags.Var(std::make_unique<TraceLocationValue>(), "log_backtrace_at", "",
            "when logging hits line file:N, emit a stack trace");
  flags.String(&FLAGS_log_dir, "log_dir", "", "",
               "If non-empty, write log files in this directory");
  return flags;
}

}  // namespace

const cli::FlagSet& LoggerFlags() {
  // Being a local static, the set is built on the first call only. A later call therefore cannot
  // reset values that the parser has already written.
  static const cli::FlagSet flags = MakeLoggerFlags();
  return flags;
}

}  // namespace app
