// One answer to a question of a command: one word on one line of standard
// input (the console seam). An empty line or the end of input is no answer;
// of a line with several words the first counts. On a terminal the question
// keeps its row once answered, however the answer came (typed before or after
// the question showed, from a pipe, the end of input): what follows starts
// on the row below.
#pragma once

#include <optional>
#include <string>

namespace zibutil {

// One word of one line of standard input. ok is false for an empty line,
// a line of several words (word holds the first) and the end of the input.
struct ScannedWord {
  std::string word;
  bool ok = false;
};
ScannedWord ScanWord();

// The first word of the line; nullopt for an empty line or the end of input.
std::optional<std::string> ReadAnswer();
// The same with the terminal's echo off when standard input is one, for a
// secret.
std::optional<std::string> ReadSecretAnswer();

}  // namespace zibutil
