/*
 * Lays out text tables and measures text in terminal columns. SetHeader and Append split each cell
 * into lines and widen the columns at once, so Render only pads and joins what is stored.
 * DisplayWidth is the common measure: wrapping, column widths and padding all rely on it, and
 * borders line up only while they agree. The wrap and merge settings differ in timing: wrapping is
 * applied as cells are added, merging when the table is rendered.
 */
#include "vemocmd/console/table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "base/color.h"
#include "base/column_counter.h"
#include "base/console.h"
#include "base/strconv.h"

namespace console {
namespace {

// Length of the colour escape ("ESC [ n;n m" or "... K") at `i`, or 0.
size_t EscapeLength(std::string_view s, size_t i) {
  // Takes numbers of one to three digits joined by ";". For ESC "[1;31m" j moves past "1", ";" and
  // "31" to the "m", giving 7 bytes. ESC "[m" gives 3, but a ";" with no digit after it gives 0.
  if (i + 1 >= s.size() || s[i] != '\x1b' || s[i + 1] != '[') return 0;
  size_t j = i + 2;
  bool need_digit = false;
  while (j < s.size()) {
    size_t digits = 0;
    while (j < s.size() && digits < 3 && s[j] >= '0' && s[j] <= '9') {
      ++j;
      ++digits;
    }
    if (digits == 0) {
      if (need_digit) return 0;
      break;
    }
    if (j < s.size() && s[j] == ';') {
      ++j;
      need_digit = true;
      continue;
    }
    break;
  }
  if (j < s.size() && (s[j] == 'm' || s[j] == 'K')) return j + 1 - i;
  return 0;
}

// The text the number test looks at: a decimal with optional sign, fraction
// and thousands separated by commas ("-1,234.5"), blanks around it allowed.
bool IsDecimal(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < s.size() && digit(s[i])) ++i;
  if (i == 0) return false;
  // Comma groups are allowed only after one to three leading digits. "1,234" passes; "1234,567"
  // skips this block and fails at the final length test, and "1,2345" fails on the digit after its
  // group.
  if (i <= 3) {
    while (i < s.size() && s[i] == ',') {
      if (s.size() - i < 4 || !digit(s[i + 1]) || !digit(s[i + 2]) || !digit(s[i + 3])) {
        return false;
      }
      i += 4;
    }
    if (i < s.size() && digit(s[i])) return false;
  }
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

void AppendAligned(std::string& out, const std::string& text, size_t width, Align align) {
  // The min keeps the unsigned subtraction from wrapping when the text is wider than the column.
  size_t gap = width - std::min(width, DisplayWidth(text));
  if (align == Align::kDefault) align = IsDecimal(text) ? Align::kRight : Align::kLeft;
  // An odd gap puts the extra blank on the right when centring: a gap of 3 becomes 1 left and 2
  // right.
  size_t left = align == Align::kRight ? gap : align == Align::kCenter ? gap / 2 : 0;
  out.append(left, ' ');
  out += text;
  out.append(gap - left, ' ');
}

std::string HeaderText(std::string_view text) {
  std::string title(text);
  for (char& c : title) {
    if (c == '_') c = ' ';
    c = base::AsciiUpper(c);
  }
  return title;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  base::ColumnCounter counter;
  for (size_t i = 0; i < text.size();) {
    // Escapes are skipped whole, so that their digits and letters are not counted as visible
    // characters.
    if (size_t n = EscapeLength(text, i); n > 0) {
      i += n;
      continue;
    }
    // A byte below 0x80 is a whole character, with nothing to decode.
    if (const auto byte = static_cast<unsigned char>(text[i]); byte < 0x80) {
      width += counter.Columns(byte);
      ++i;
      continue;
    }
    const base::Rune rune = base::DecodeRune(text, i);
    width += counter.Columns(rune.value);
    i += rune.size;
  }
  return width;
}

std::vector<std::string> WrapText(std::string_view text, size_t limit) {
  std::vector<std::string_view> words;
  std::vector<size_t> widths;
  std::string flat(text);
  // One byte replaces one byte, and flat must stay alive and unchanged from here on, since words
  // holds views into it.
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::string_view rest = flat;
  while (true) {
    size_t blank = rest.find(' ');
    words.push_back(rest.substr(0, blank));
    widths.push_back(DisplayWidth(words.back()));
    // Raising the limit to the widest word means a line of one word always fits. The search below
    // therefore finds a break for every start, and limit - line cannot go below zero.
    limit = std::max(limit, widths.back());
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }

  // cost[i]: least sum of squared spare widths for the words from i on;
  // next[i]: where the line starting at word i ends.
  const size_t n = words.size();
  std::vector<int64_t> cost(n + 1, 0);
  std::vector<size_t> next(n + 1, n);
  size_t tail = 0;  // width of the words from i to the end on one line
  // Runs from the last word back, because cost[i] needs the costs of all later starts. With widths
  // 3, 2, 2, 5 and limit 6, cost[3] is 0, cost[2] is 16 and cost[1] is 1. At word 0, breaking
  // after one word costs 9 + 1 = 10 and after two 0 + 16 = 16, so the lines hold words 0, 1-2 and
  // 3.
  for (size_t i = n; i-- > 0;) {
    tail += widths[i] + (i + 1 < n ? 1 : 0);
    // What is left fits on the last line, which costs nothing; next[i] keeps its initial n.
    if (tail <= limit) continue;
    cost[i] = std::numeric_limits<int64_t>::max();
    size_t line = 0;
    for (size_t j = i + 1; j < n; ++j) {
      line += widths[j - 1] + (j - 1 > i ? 1 : 0);
      if (line > limit) break;
      int64_t spare = static_cast<int64_t>(limit - line);
      int64_t c = spare * spare + cost[j];
      // The strict comparison keeps the earlier break, and so the shorter line, when two cost the
      // same.
      if (c < cost[i]) {
        cost[i] = c;
        next[i] = j;
      }
    }
  }

  std::vector<std::string> lines;
  for (size_t i = 0; i < n; i = next[i]) {
    std::string line;
    for (size_t k = i; k < next[i]; ++k) {
      if (k > i) line += ' ';
      line += words[k];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> Table::Lines(std::string_view text) const {
  if (wrap_) return WrapText(text, kWrapWidth);
  std::vector<std::string> lines;
  while (true) {
    size_t feed = text.find('\n');
    lines.emplace_back(text.substr(0, feed));
    // There is always at least one line: empty text gives one empty line, and a final line feed
    // adds one.
    if (feed == std::string_view::npos) return lines;
    text.remove_prefix(feed + 1);
  }
}

void Table::Widen(const std::vector<std::string>& lines, size_t column) {
  // The length of widths_ is the column count Render uses, so the longest row or header decides
  // it. Widths only grow; setting a header again does not shrink them.
  if (widths_.size() <= column) widths_.resize(column + 1, 0);
  for (const std::string& line : lines)
    widths_[column] = std::max(widths_[column], DisplayWidth(line));
}

Align Table::AlignmentOf(size_t column) const {
  return column < alignment_.size() ? alignment_[column] : Align::kDefault;
}

void Table::SetHeader(const std::vector<std::string>& header) {
  header_.clear();
  for (size_t i = 0; i < header.size(); ++i) {
    header_.push_back(Lines(HeaderText(header[i])));
    Widen(header_.back(), i);
  }
}

void Table::Append(const std::vector<std::string>& row) {
  std::vector<Cell> cells;
  cells.reserve(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    std::vector<std::string> lines = Lines(row[i]);
    // Cells hold the platform's names and texts: measured as the terminal shows them.
    for (std::string& line : lines) line = base::OutMessage(line);
    cells.push_back(Cell{row[i], std::move(lines)});
    Widen(cells.back().lines, i);
  }
  rows_.push_back(std::move(cells));
}

std::string Table::Render() const {
  const size_t columns = widths_.size();
  std::string rule = "+";
  // The 2 covers the blank that print_row puts on either side of a cell.
  for (size_t width : widths_) rule += std::string(width + 2, '-') + "+";
  rule += '\n';

  static const std::string kEmpty;
  std::string out = rule;
  // Prints one row whose cells are given line by line; `line_of(c, k)` is the
  // k-th line of column c, or nullptr past the cell's end.
  auto print_row = [&](size_t height, auto line_of, bool header) {
    for (size_t k = 0; k < height; ++k) {
      for (size_t c = 0; c < columns; ++c) {
        out += "| ";
        const std::string* line = line_of(c, k);
        AppendAligned(out, line ? *line : kEmpty, widths_[c],
                      header ? Align::kCenter : AlignmentOf(c));
        out += ' ';
      }
      out += "|\n";
    }
  };

  if (!header_.empty()) {
    size_t height = 0;
    for (const auto& lines : header_) height = std::max(height, lines.size());
    print_row(
        height,
        [&](size_t c, size_t k) -> const std::string* {
          return c < header_.size() && k < header_[c].size() ? &header_[c][k] : nullptr;
        },
        true);
    out += rule;
  }

  for (size_t r = 0; r < rows_.size(); ++r) {
    const std::vector<Cell>& row = rows_[r];
    std::vector<bool> blank(row.size(), false);
    if (merge_ && r > 0) {
      const std::vector<Cell>& above = rows_[r - 1];
      for (size_t c = 0; c < row.size(); ++c) {
        // Compares the original texts, not what was printed, so in a run of equal cells every one
        // after the first is blank.
        blank[c] = !row[c].text.empty() && c < above.size() && row[c].text == above[c].text;
      }
    }
    size_t height = 0;
    // Blanked cells still count towards the height, so a merged cell of three lines keeps its row
    // three lines high.
    for (const Cell& cell : row) height = std::max(height, cell.lines.size());
    print_row(
        height,
        [&](size_t c, size_t k) -> const std::string* {
          // Rows may have fewer cells than the table has columns; the missing ones print as
          // blanks. This test must come first, since blank and row are indexed by c.
          if (c >= row.size() || blank[c] || k >= row[c].lines.size()) return nullptr;
          return &row[c].lines[k];
        },
        false);
  }
  // The rule under the header already closes a table without rows.
  if (!rows_.empty() || header_.empty()) out += rule;
  return out;
}

void Table::Print() const {
  std::string text = Render();
  base::Out().write(text.data(), static_cast<std::streamsize>(text.size()));
  base::Out().flush();
}

}  // namespace console
