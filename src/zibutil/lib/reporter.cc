#include "zibutil/lib/reporter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/file.h"
#include "zibutil/lib/console_line.h"

namespace zibutil {
namespace {

constexpr const char* kDefaultOutputDir = "zibutil_output";

}  // namespace

Reporter::~Reporter() {
  if (file_ != nullptr) std::fclose(file_);
}

base::Result<void> Reporter::Init(const std::string& outputDir, const std::string& comment) {
  outputDir_ = outputDir.empty() ? kDefaultOutputDir : outputDir;
  comment_ = comment;
  std::error_code ec;
  createDir_ = !std::filesystem::exists(outputDir_, ec);
  std::filesystem::create_directories(outputDir_, ec);
  if (ec) return base::Fail(base::ErrorKind::kIo, "mkdir " + outputDir_ + ": " + ec.message());
  ::chmod(outputDir_.c_str(), 0755);
  const std::string stamp = base::FormatLocalTime(base::CurrentClock().Now(), "%Y%m%d_%H%M%S");
  path_ = outputDir_ + "/zibutil_report_" + stamp + ".report";
  const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) {
    return base::Fail(base::ErrorKind::kIo, "Create reporter file error: " +
                                                base::PathError("open", path_, errno).message());
  }
  file_ = ::fdopen(fd, "a+");
  Comment();
  cleanup_ = std::make_unique<InterruptCleanup>(
      createDir_ ? std::vector<std::string>{outputDir_} : std::vector<std::string>{}, path_);
  return {};
}

void Reporter::writeLine(const std::string& line) {
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void Reporter::Comment() {
  std::lock_guard lock(mu_);
  if (!written_) writeLine("# " + comment_ + "\n");
}

void Reporter::ReportError(const std::string& msg) {
  std::lock_guard lock(mu_);
  if (file_ == nullptr) return;
  written_ = true;
  if (cleanup_ != nullptr) cleanup_->keep();
  const std::string stamp = base::FormatLocalTime(base::CurrentClock().Now(), "%Y/%m/%d %H:%M:%S");
  writeLine("[Error] " + stamp + " " + msg + "\n");
}

void Reporter::Prompt(const base::Error& err) {
  std::lock_guard lock(mu_);
  if (!written_ || prompted_) return;
  prompted_ = true;
  // On a terminal the notice first takes back the progress line it replaces.
  const std::string lead = consoleIsTerminal() ? getClearStr("") : "";
  base::Out() << fmt::format("{}Error occurs, message: {}. See more information in file: {}\n",
                             lead, base::OutText(err.message()), path_)
              << std::flush;
}

void Reporter::Clear() {
  std::lock_guard lock(mu_);
  cleanup_.reset();
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (written_ || path_.empty()) return;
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

void ReportError(Reporter* reporter, const std::string& msg) {
  if (reporter != nullptr) reporter->ReportError(msg);
}

void Prompt(Reporter* reporter, const base::Error& err) {
  if (reporter != nullptr) reporter->Prompt(err);
}

void Clear(Reporter* reporter) {
  if (reporter != nullptr) reporter->Clear();
}

}  // namespace zibutil
