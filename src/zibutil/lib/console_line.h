// The console line that a run rewrites in place: getClearStr takes back what
// the line before it showed, and the console lock keeps the progress line
// (read side) away from a question waiting for its answer (write side),
// which holds the output lock of the lines as well (batch.h).
//
// Both are process-wide and safe from any thread.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>

namespace zibutil {

// text as it rewrites a terminal's console line (base::LineRedraw): the rows
// that the text before took are taken back, counted in columns at standard
// output's width, read anew each time, and text follows, which the terminal
// wraps; what follows the last line end of text is the line the next call
// takes back.
std::string getClearStr(const std::string& text);
// The console line was ended by what went to the terminal past getClearStr:
// the line end of an answer to a question, or a line printed below the
// progress line. The next text takes nothing back.
void consoleLineEnded();

// How a line that rewrites the console shows: on a terminal through
// getClearStr, with the control characters of what it names escaped
// (shownLine); elsewhere as it is, without a carriage return or cursor
// moves, so that a file or a pipe gets plain lines. Every line a monitor or a
// question of these commands prints is made here.
std::string consoleLine(const std::string& text);
// A line of standard output that names outside text (keys, names, a server's
// message): on a terminal its control characters are escaped but the line
// ends it starts or ends with, which are the line's own; elsewhere as it is.
std::string shownLine(std::string_view text);
// A progress line as printed: on a terminal the text as it is, rewriting the
// line in place; elsewhere with a line end after it, so that each line stays
// one of its own in a file or a pipe. A text that shows nothing stays as it is.
std::string progressLine(std::string text);
// Whether standard output is a terminal.
bool consoleIsTerminal();

// The console lock: the progress line takes the read side, a question the
// write side until it is answered.
std::shared_mutex& consoleMutex();

}  // namespace zibutil
