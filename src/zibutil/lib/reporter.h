// The report file of a batch run: failures of single files or objects are
// written to "zibutil_report_<date>_<time>.report" in the output directory
// instead of stopping the run, and the user is told once where it lies. A
// report that stayed empty is removed on Clear, with the output directory
// when the run made it.
//
// One Reporter lives for one run; ReportError, Prompt and Clear take its own
// lock, so several tasks may report at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace zibutil {

// The output directory used when none is given.
inline constexpr const char* DefaultOutputDir = "zibutil_output";

class Reporter {
 public:
  ~Reporter();

  // Makes the directory (with its parents) and opens the file, then writes
  // the comment line.
  base::Result<void> Init(const std::string& outputDir, const std::string& comment);
  // "[Error] YYYY/MM/DD HH:MM:SS " + message, one line.
  void ReportError(const std::string& message);
  // Once, after the first error line: where the report file lies.
  void Prompt(const base::Error& err);
  // Closes the file; removes it when it holds no error line, and the
  // directory when Init made it.
  void Clear();

  const std::string& path() const { return path_; }

 private:
  void Comment();
  void WriteLine(const std::string& line);

  std::mutex mu_;
  bool written_ = false;
  bool prompted_ = false;
  std::string path_;
  std::string comment_;
  std::string outputDir_;
  bool createDir_ = false;
  int fileHandle_ = -1;
};

// No reporter and no error without need; else a reporter after Init.
base::Result<std::unique_ptr<Reporter>> GetReporter(bool need, const std::string& outputDir,
                                                    const std::string& comment);

// The comment at the head of every report file; empty unless a caller sets it.
std::string& commandLine();

}  // namespace zibutil
