#include "zibutil/lib/reporter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/clock.h"
#include "base/console.h"
#include "base/file.h"
#include "zibutil/lib/clear_str.h"

namespace zibutil {

Reporter::~Reporter() {
  if (fileHandle_ >= 0) ::close(fileHandle_);
}

base::Result<void> Reporter::Init(const std::string& outputDir, const std::string& comment) {
  outputDir_ = outputDir.empty() ? DefaultOutputDir : outputDir;
  comment_ = comment;
  std::error_code ec;
  createDir_ = !std::filesystem::exists(outputDir_, ec);
  std::filesystem::create_directories(outputDir_, ec);
  if (ec) return base::Fail(base::PathError("mkdir", outputDir_, ec.value()));
  path_ = outputDir_ + "/zibutil_report_" +
          base::FormatLocalTime(base::CurrentClock().Now(), "%Y%m%d_%H%M%S") + ".report";
  fileHandle_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fileHandle_ < 0) {
    return base::Fail(base::ErrorKind::kIo, "Create reporter file error: " +
                                                base::PathError("open", path_, errno).message());
  }
  Comment();
  return {};
}

void Reporter::Comment() {
  if (!written_) WriteLine("# " + comment_);
}

void Reporter::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  // Write errors on the report file are not reported.
  [[maybe_unused]] ssize_t n = ::write(fileHandle_, text.data(), text.size());
}

void Reporter::ReportError(const std::string& message) {
  std::lock_guard lock(mu_);
  if (fileHandle_ < 0) return;
  written_ = true;
  WriteLine("[Error] " + base::FormatLocalTime(base::CurrentClock().Now(), "%Y/%m/%d %H:%M:%S") +
            " " + message);
}

void Reporter::Prompt(const base::Error& err) {
  std::lock_guard lock(mu_);
  if (!written_ || prompted_) return;
  prompted_ = true;
  base::Out() << fmt::format("\r{}\rError occurs, message: {}. See more information in file: {}\n",
                             getClearBlanks(), err.message(), path_)
              << std::flush;
}

void Reporter::Clear() {
  std::lock_guard lock(mu_);
  if (fileHandle_ >= 0) ::close(fileHandle_);
  fileHandle_ = -1;
  if (written_) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (createDir_) std::filesystem::remove_all(outputDir_, ec);
}

base::Result<std::unique_ptr<Reporter>> GetReporter(bool need, const std::string& outputDir,
                                                    const std::string& comment) {
  if (!need) return nullptr;
  auto reporter = std::make_unique<Reporter>();
  if (auto ready = reporter->Init(outputDir, comment); !ready) return base::Fail(ready.error());
  return reporter;
}

std::string& commandLine() {
  static std::string comment;
  return comment;
}

}  // namespace zibutil
