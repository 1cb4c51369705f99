// The bordered text table every listing and description command prints.
//
//   +------+-------+
//   | NAME | COUNT |
//   +------+-------+
//   | a    |     3 |
//   +------+-------+
//
// Options are set before rows are added: a row's cells are re-flowed (or not)
// when the row is appended, and on a terminal their control characters are
// escaped then but for the colours of base::Colorize (base::OutMessage). A
// Table is a plain value; use one per thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Columns in terminal cells, as base::ColumnCounter counts them: colour
// escapes and controls 0, East Asian wide characters 2, combining marks and
// the Hangul vowels and finals of a decomposed syllable 0, every other
// character 1.
size_t DisplayWidth(std::string_view text);

// Breaks `text` at blanks into lines of at most `limit` columns (a longer word
// stands alone and is not split), choosing the breaks with the least sum of
// squared spare widths over all lines but the last. Line feeds count as blanks.
std::vector<std::string> WrapText(std::string_view text, size_t limit);

enum class Align {
  kDefault,  // decimal numbers to the right, everything else to the left
  kCenter,
  kRight,
  kLeft,
};

class Table {
 public:
  // Cells wrapped at this many columns unless wrapping is off.
  static constexpr size_t kWrapWidth = 30;

  // Header texts are shown upper-cased with "_" as a blank, centred. A table
  // without a header shows no header row.
  void SetHeader(const std::vector<std::string>& header);
  // On by default. Off keeps each line of a cell as it is.
  void SetAutoWrapText(bool wrap) { wrap_ = wrap; }
  void SetColumnAlignment(std::vector<Align> alignment) { alignment_ = std::move(alignment); }
  // Prints a non-empty cell blank when it equals the cell above it.
  void SetAutoMergeCells(bool merge) { merge_ = merge; }

  void Append(const std::vector<std::string>& row);

  std::string Render() const;
  // Writes the rendered table to standard output in one write.
  void Print() const;

 private:
  struct Cell {
    std::string text;                // as given, for merging
    std::vector<std::string> lines;  // as shown
  };

  std::vector<std::string> Lines(std::string_view text) const;
  void Widen(const std::vector<std::string>& lines, size_t column);
  Align AlignmentOf(size_t column) const;

  bool wrap_ = true;
  bool merge_ = false;
  std::vector<Align> alignment_;
  std::vector<std::vector<std::string>> header_;
  std::vector<std::vector<Cell>> rows_;
  std::vector<size_t> widths_;
};

}  // namespace console
