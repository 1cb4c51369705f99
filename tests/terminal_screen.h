// A small model of a terminal for tests of what programs draw in place. It
// runs the bytes written to it: text, wrapped at the width (a character that
// does not fit starts the next row; one that fills a row leaves the cursor on
// it until more comes); a carriage return; a line end, shown as a terminal
// shows it by default (the cursor to the start of the next row); a tab; a
// backspace; the cursor up and down; the erases of a row and of the screen's
// end; colours, which it drops. Any other control is a failure of the test.
//
// Rows scrolled off the top go to its history, and so does the whole screen
// when an erase starts from its first cell, as tmux keeps it
// (scroll-on-clear). A resize either re-wraps the lines, as tmux does, or
// keeps the rows as they were, cut to the new width, each a line of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/column_counter.h"
#include "base/strconv.h"

class TerminalScreen {
 public:
  TerminalScreen(std::size_t columns, std::size_t rows) : width_(columns), height_(rows) {
    rows_.resize(1);
  }

  void Feed(std::string_view bytes) {
    base::ColumnCounter counter;
    for (std::size_t i = 0; i < bytes.size();) {
      const char c = bytes[i];
      if (c == '\x1b') {
        i = Escape(bytes, i);
        continue;
      }
      const base::Rune rune = base::DecodeRune(bytes, i);
      i += rune.size;
      Character(rune.value, std::string(bytes.substr(i - rune.size, rune.size)),
                counter.Columns(rune.value));
    }
  }

  // With reflow the lines are wrapped anew at the width and the cursor keeps
  // its place in its line and its row on the screen; without, each row is cut
  // to the width.
  void Resize(std::size_t columns, bool reflow) {
    if (reflow) {
      Reflow(columns);
    } else {
      for (Row& row : rows_) {
        if (row.cells.size() > columns) row.cells.resize(columns);
        row.wrapped = false;
      }
      col_ = std::min(col_, columns - 1);
    }
    width_ = columns;
  }

  // The rows of the screen, blanks at their ends left out, down to the last
  // that holds anything or the cursor.
  std::vector<std::string> Screen() const { return Texts(top_, End()); }
  std::vector<std::string> History() const { return Texts(0, top_); }
  // The lines of history and screen, each row that wrapped joined to the next.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines(1);
    for (std::size_t r = 0; r < End(); ++r) {
      lines.back() += Text(rows_[r], !rows_[r].wrapped);
      if (!rows_[r].wrapped) lines.emplace_back();
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  // A cell holds the bytes of one character; the second column of a wide one
  // holds kWide, an unwritten one nothing.
  static constexpr const char* kWide = "\x01";
  struct Row {
    std::vector<std::string> cells;
    bool wrapped = false;  // its text goes on in the next row
  };

  // The row's text; `trim` leaves its blanks at the end out.
  static std::string Text(const Row& row, bool trim = true) {
    std::string text;
    for (const std::string& cell : row.cells) {
      if (cell != kWide) text += cell.empty() ? " " : cell;
    }
    return trim ? text.substr(0, text.find_last_not_of(' ') + 1) : text;
  }
  std::vector<std::string> Texts(std::size_t from, std::size_t to) const {
    std::vector<std::string> texts;
    for (std::size_t r = from; r < to; ++r) texts.push_back(Text(rows_[r]));
    return texts;
  }
  std::size_t End() const {
    std::size_t end = row_ + 1;
    for (std::size_t r = row_ + 1; r < rows_.size(); ++r) {
      if (!Text(rows_[r]).empty()) end = r + 1;
    }
    return end;
  }

  void LineFeed() {
    ++row_;
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
    if (row_ >= top_ + height_) top_ = row_ + 1 - height_;
  }

  void Character(char32_t c, const std::string& bytes, std::size_t width) {
    switch (c) {
      case '\r':
        col_ = 0;
        return;
      case '\n':
        rows_[row_].wrapped = false;
        LineFeed();
        col_ = 0;
        return;
      case '\t':
        col_ = std::min((col_ / 8 + 1) * 8, width_ - 1);
        return;
      case '\b':
        if (col_ > 0) col_ = std::min(col_, width_) - 1;
        return;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      ADD_FAILURE() << "a control the model does not know: " << static_cast<int>(c);
      return;
    }
    if (width == 0) return;
    if (col_ > 0 && col_ + width > width_) {
      rows_[row_].wrapped = true;
      LineFeed();
      col_ = 0;
    }
    std::vector<std::string>& cells = rows_[row_].cells;
    if (cells.size() < col_ + width) cells.resize(col_ + width);
    cells[col_] = bytes;
    if (width == 2) cells[col_ + 1] = kWide;
    col_ += width;
  }

  // The sequence that starts at bytes[at]; where the next one starts.
  std::size_t Escape(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "an escape the model does not know at " << at;
      return at + 1;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
      ++end;
    }
    if (end == bytes.size()) {
      ADD_FAILURE() << "an escape cut short";
      return end;
    }
    const std::string params(bytes.substr(at + 2, end - at - 2));
    const std::size_t n = params.empty() ? 0 : std::stoul(params);
    const std::size_t cursor = std::min(col_, width_ - 1);
    switch (bytes[end]) {
      case 'A':
        row_ = std::max(top_, row_ - std::min(row_, std::max<std::size_t>(n, 1)));
        col_ = cursor;
        break;
      case 'B':
        row_ = std::min(top_ + height_ - 1, row_ + std::max<std::size_t>(n, 1));
        if (rows_.size() <= row_) rows_.resize(row_ + 1);
        col_ = cursor;
        break;
      case 'K':
        EraseRow(rows_[row_], n == 0 ? cursor : 0, n == 1 ? cursor + 1 : width_);
        break;
      case 'J':
        if (n == 2 || (row_ == top_ && col_ == 0)) {
          // tmux keeps what a clear of the whole screen takes in its history.
          const std::size_t used = End();
          top_ = used;
          row_ = std::max(row_, used);
          if (rows_.size() <= row_) rows_.resize(row_ + 1);
          break;
        }
        EraseRow(rows_[row_], cursor, width_);
        for (std::size_t r = row_ + 1; r < rows_.size(); ++r) rows_[r] = Row{};
        break;
      case 'm':
        break;
      default:
        ADD_FAILURE() << "an escape the model does not know: " << bytes.substr(at, end - at + 1);
    }
    return end + 1;
  }

  static void EraseRow(Row& row, std::size_t from, std::size_t to) {
    for (std::size_t c = from; c < std::min(to, row.cells.size()); ++c) row.cells[c].clear();
    // A row erased from its start no longer goes on in the next.
    if (from == 0) row.wrapped = false;
  }

  void Reflow(std::size_t columns) {
    struct Line {
      std::vector<std::string> cells;
    };
    std::vector<Line> lines(1);
    std::size_t cursorLine = 0, cursorOffset = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (r == row_) {
        cursorLine = lines.size() - 1;
        cursorOffset = lines.back().cells.size() + col_;
      }
      std::vector<std::string> cells = rows_[r].cells;
      if (rows_[r].wrapped) cells.resize(std::max(cells.size(), width_));
      lines.back().cells.insert(lines.back().cells.end(), cells.begin(), cells.end());
      if (!rows_[r].wrapped) lines.emplace_back();
    }
    const std::size_t screenRow = row_ - top_;
    std::vector<Row> rows;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      std::vector<std::string>& cells = lines[l].cells;
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      const std::size_t first = rows.size();
      for (std::size_t from = 0; from == 0 || from < cells.size(); from += columns) {
        Row row;
        row.cells.assign(
            cells.begin() + static_cast<std::ptrdiff_t>(std::min(from, cells.size())),
            cells.begin() + static_cast<std::ptrdiff_t>(std::min(from + columns, cells.size())));
        row.wrapped = from + columns < cells.size();
        rows.push_back(std::move(row));
      }
      if (l == cursorLine) {
        // At the end of a full row the cursor stays on it.
        const bool atRowEnd =
            cursorOffset > 0 && cursorOffset % columns == 0 && cursorOffset >= cells.size();
        row_ = first + cursorOffset / columns - (atRowEnd ? 1 : 0);
        col_ = atRowEnd ? columns : cursorOffset % columns;
      }
    }
    if (rows.size() <= row_) rows.resize(row_ + 1);
    rows_ = std::move(rows);
    top_ = row_ >= screenRow ? row_ - screenRow : 0;
  }

  std::size_t width_;
  std::size_t height_;
  std::vector<Row> rows_;
  std::size_t top_ = 0;  // the screen's first row; those above are the history
  std::size_t row_ = 0;  // the cursor's
  std::size_t col_ = 0;  // the width itself: a row filled to its end
};
