#include "zibutil/lib/answer.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "base/console.h"

namespace zibutil {

std::optional<std::string> ReadAnswer() {
  std::string line;
  if (!std::getline(base::In(), line)) return std::nullopt;
  std::istringstream words(line);
  std::string word;
  if (!(words >> word)) return std::nullopt;
  return word;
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
