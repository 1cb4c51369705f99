// The error report file of a batch run: a comment line, then one dated line
// per failed entry, and a notice on standard output where the file lies at
// the first reported error. Each run writes a file of its own, never one that
// is there already. A report without error lines is removed when the reporter
// is cleared, as long as it holds only what the reporter wrote, and then the
// folders the reporter made, each only while it is empty; an interrupt before
// then takes them back too (base::ExitCleanup). After a successful run the
// default output folder goes too when it is empty, whoever made it: another
// run's report may have kept it when the run that made it ended.
//
// A reporter serves one run; its operations may be called from every task of
// the run at once and are serialised by a lock of its own. Every operation
// does nothing on no reporter (a null pointer), so callers need not test.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/exit_cleanup.h"

namespace zibutil {

class Reporter {
 public:
  ~Reporter();

  // Creates the output directory ("zibutil_output" when empty) and the file
  // "zibutil_report_YYYYMMDD_HHMMSS.report" in it, and writes the comment.
  // When another run has that name already, the file is
  // "zibutil_report_YYYYMMDD_HHMMSS-N.report" with the first free N from 2.
  base::Result<void> Init(const std::string& outputDir, const std::string& comment);
  void ReportError(const std::string& msg);
  // Tells once, after the first reported error, where the file lies.
  void Prompt(const base::Error& err);
  // Closes the file; removes it when no error line was written, and then
  // the folders Init made while they are empty, and the default output
  // folder while it is empty when the run succeeded.
  void Clear(bool succeeded = false);

  const std::string& path() const { return path_; }
  const std::string& outputDir() const { return outputDir_; }

 private:
  void Comment();
  void writeLine(const std::string& line);

  std::mutex mu_;
  std::FILE* file_ = nullptr;
  bool written_ = false;
  bool prompted_ = false;
  std::string path_;
  std::string comment_;
  std::string outputDir_;
  bool defaultDir_ = false;
  std::unique_ptr<base::ExitCleanup> cleanup_;
};

// No reporter and no error unless need is set.
base::Result<std::unique_ptr<Reporter>> GetReporter(bool need, const std::string& outputDir,
                                                    const std::string& comment);

void ReportError(Reporter* reporter, const std::string& msg);
void Prompt(Reporter* reporter, const base::Error& err);
void Clear(Reporter* reporter, bool succeeded = false);

}  // namespace zibutil
