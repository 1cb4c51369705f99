/*
 * Helpers behind interactive commands: a yes/no prompt, a list search, argument splitting, a
 * directory check and a bash runner. AskForConfirmation loops over ReadAnswer, which turns one
 * line of input into a verdict, until that verdict is yes or no. IsDirEmpty and RunCommand hand
 * failures back through base::Result instead of printing them. Nothing is kept between calls.
 */
#include "vemocmd/console/interaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <istream>

#include "base/console.h"
#include "base/file.h"
#include "base/process.h"

namespace console {
namespace {

constexpr std::array<std::string_view, 5> kYesWords = {"y", "Y", "yes", "Yes", "YES"};
constexpr std::array<std::string_view, 5> kNoWords = {"n", "N", "no", "No", "NO"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

enum class Answer { kYes, kNo, kNeither };

// One line read as an answer: an empty line or the end of input is yes; a
// line of two or more words is no answer at all.
Answer ReadAnswer() {
  std::string line;
  if (!std::getline(base::In(), line)) return Answer::kYes;
  std::vector<std::string_view> words;
  std::string_view rest = line;
  // Each pass cuts one word off the front. Trailing blanks leave an empty range that is dropped,
  // so " yes " counts as the single word "yes". The words are views into line, which must outlive
  // them.
  while (!rest.empty()) {
    size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    if (end > start) words.push_back(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  if (words.empty()) return Answer::kYes;
  if (words.size() > 1) return Answer::kNeither;
  auto in = [&](const auto& list) {
    return std::find(list.begin(), list.end(), words[0]) != list.end();
  };
  if (in(kYesWords)) return Answer::kYes;
  if (in(kNoWords)) return Answer::kNo;
  return Answer::kNeither;
}

}  // namespace

bool AskForConfirmation(std::string_view question) {
  if (!question.empty()) {
    base::Out() << question << " [Y/n]";
    base::Out().flush();
  }
  // This cannot spin at the end of input, because ReadAnswer takes a failed read as yes.
  while (true) {
    switch (ReadAnswer()) {
      case Answer::kYes:
        return true;
      case Answer::kNo:
        return false;
      case Answer::kNeither:
        base::Out() << "Please type yes or no and then press enter:\n";
        base::Out().flush();
        break;
    }
  }
}

int posString(const std::vector<std::string>& list, std::string_view text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return static_cast<int>(i);
  }
  return -1;
}

NameAndRegion GetNameAndRegion(std::string_view argument,
                               const std::function<std::string()>& current_region) {
  size_t slash = argument.find('/');
  // Exactly one slash splits: "r1/web" gives name "web" and region "r1", while "a/b/c" stays whole
  // as a name. In "/web" the region is empty and current_region is still not called.
  if (slash != std::string_view::npos && argument.find('/', slash + 1) == std::string_view::npos) {
    return {std::string(argument.substr(slash + 1)), std::string(argument.substr(0, slash))};
  }
  return {std::string(argument), current_region()};
}

base::Result<bool> IsDirEmpty(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // Until fdopendir succeeds the descriptor is still ours to close. errno is saved first because
    // close may change it.
    int err = errno;
    close(fd);
    return base::Fail(base::PathError("readdirent", path, err));
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero beforehand.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    closedir(dir);
    return false;
  }
  // Read errno before closedir, which may overwrite it.
  int err = errno;
  closedir(dir);
  if (err != 0) return base::Fail(base::PathError("readdirent", path, err));
  return true;
}

base::Result<void> RunCommand(std::string_view command_line, bool verbose) {
  base::ProcessSpec spec{{"bash", "-c", std::string(command_line)}};
  if (verbose) {
    spec.out = spec.err = base::ChildOutput::kConsole;
    base::Result<base::ProcessResult> run = base::CurrentProcessRunner().Run(spec);
    if (!run) return base::Fail(run.error());
    if (!run->ok()) return base::Fail(base::ErrorKind::kUnknown, run->StatusText());
    return {};
  }
  spec.out = base::ChildOutput::kDiscard;
  spec.err = base::ChildOutput::kCapture;
  base::Result<base::ProcessResult> run = base::CurrentProcessRunner().Run(spec);
  if (run && run->ok()) return {};
  std::string text = run ? run->err : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return base::Fail(base::ErrorKind::kUnknown, std::move(text));
}

}  // namespace console
