#include "zibutil/lib/answer.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <utility>

#include "base/console.h"

namespace zibutil {
namespace {

// On a terminal the question stays on its row once answered, and what
// follows starts below it: a terminal that echoes an answer typed after the
// question showed shows its line end; for an answer typed before, from
// elsewhere, or the end of the input, one is written.
void endQuestionRow(bool lineEnded) {
  base::ConsoleStreams& console = base::Console();
  if (!console.out_is_terminal() || (lineEnded && console.in_echoes_line_end())) return;
  console.out() << "\n" << std::flush;
}

}  // namespace

ScannedWord ScanWord() {
  // An answer typed before the question showed echoed its line end above it.
  const bool typedAhead = base::Console().in_line_typed_ahead();
  std::string line;
  const bool read = static_cast<bool>(std::getline(base::In(), line));
  endQuestionRow(read && !base::In().eof() && !typedAhead);
  if (!read) return {};
  std::istringstream words(line);
  ScannedWord scanned;
  if (!(words >> scanned.word)) return {};
  std::string more;
  scanned.ok = !(words >> more);
  return scanned;
}

std::optional<std::string> ReadAnswer() {
  ScannedWord scanned = ScanWord();
  if (scanned.word.empty()) return std::nullopt;
  return std::move(scanned.word);
}

std::optional<std::string> ReadSecretAnswer() {
  base::ConsoleStreams& console = base::Console();
  if (!console.set_in_echo(false)) return ReadAnswer();
  std::optional<std::string> answer = ReadAnswer();
  console.set_in_echo(true);
  return answer;
}

}  // namespace zibutil
