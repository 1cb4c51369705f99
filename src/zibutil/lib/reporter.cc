#include "zibutil/lib/reporter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "base/clock.h"
#include "base/console.h"
#include "base/file.h"
#include "base/made_folders.h"
#include "zibutil/lib/console_line.h"

namespace zibutil {
namespace {

constexpr const char* kDefaultOutputDir = "zibutil_output";
// Report files named for one second in one folder; more are refused.
constexpr int kMostReportsASecond = 1000;
// How often a run makes its output folder again when other runs take it away.
constexpr int kRemakes = 2;

}  // namespace

Reporter::~Reporter() {
  if (file_ != nullptr) std::fclose(file_);
}

base::Result<void> Reporter::Init(const std::string& outputDir, const std::string& comment) {
  outputDir_ = outputDir.empty() ? kDefaultOutputDir : outputDir;
  // The option's default, and the folder the user names as it stands.
  defaultDir_ = outputDir_ == kDefaultOutputDir;
  comment_ = comment;
  // An interrupt takes back what is made here.
  const base::ExitCleanup::Making making;
  if (making.refused()) return base::Fail(base::PathError("mkdir", outputDir_, EINTR));
  base::MadeFolders made;
  const auto makeFolder = [&]() -> base::Result<void> {
    const std::size_t before = made.folders.size();
    base::Result<void> ready = base::MakeFolders(outputDir_, made);
    if (made.folders.size() > before) ::chmod(outputDir_.c_str(), 0755);
    return ready;
  };
  if (auto ready = makeFolder(); !ready) {
    base::RemoveEmptyFolders(made);
    return ready;
  }
  const std::string stamp = base::FormatLocalTime(base::CurrentClock().Now(), "%Y%m%d_%H%M%S");
  const std::string name = outputDir_ + "/zibutil_report_" + stamp;
  // A run started in the same second writes a file of its own, never into another's.
  int fd = -1;
  for (int n = 1, remade = 0;;) {
    path_ = n == 1 ? name + ".report" : fmt::format("{}-{}.report", name, n);
    fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd >= 0) break;
    const int err = errno;
    // Another run's success took the folder away meanwhile: it is made again.
    if (err == ENOENT && remade++ < kRemakes && makeFolder()) continue;
    if (err != EEXIST || n == kMostReportsASecond) {
      base::RemoveEmptyFolders(made);
      return base::Fail(base::ErrorKind::kIo, "Create reporter file error: " +
                                                  base::PathError("open", path_, err).message());
    }
    ++n;
  }
  file_ = ::fdopen(fd, "a+");
  cleanup_ = std::make_unique<base::ExitCleanup>(std::move(made), path_, fd);
  Comment();
  return {};
}

void Reporter::writeLine(const std::string& line) {
  if (file_ == nullptr) return;
  const std::size_t written = std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  cleanup_->Wrote(static_cast<std::int64_t>(written));
}

void Reporter::Comment() {
  std::lock_guard lock(mu_);
  if (!written_) writeLine("# " + comment_ + "\n");
}

void Reporter::ReportError(const std::string& msg) {
  std::lock_guard lock(mu_);
  if (file_ == nullptr) return;
  written_ = true;
  if (cleanup_ != nullptr) cleanup_->Keep();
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

void Reporter::Clear(bool succeeded) {
  std::lock_guard lock(mu_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  cleanup_.reset();
  // rmdir takes only an empty folder, and never a link's.
  if (succeeded && defaultDir_) ::rmdir(outputDir_.c_str());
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

void Clear(Reporter* reporter, bool succeeded) {
  if (reporter != nullptr) reporter->Clear(succeeded);
}

}  // namespace zibutil
