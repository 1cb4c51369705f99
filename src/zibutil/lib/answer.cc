#include "zibutil/lib/answer.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <utility>

#include "base/console.h"

namespace zibutil {

ScannedWord ScanWord() {
  std::string line;
  if (!std::getline(base::In(), line)) return {};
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
  console.out() << "\n";
  return answer;
}

}  // namespace zibutil
