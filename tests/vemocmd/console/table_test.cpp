/*
 * Compares rendered tables character by character, from borders and padding to wrapped and merged
 * cells. A table is set up and given its rows, then Render returns the whole text, or Print writes
 * it to the current console. Widths are counted in terminal columns, not bytes, and this count
 * must come out the same with and without the machine's locales. That is why some tests run twice,
 * the second time with a loader that finds no locale.
 */
#include "vemocmd/console/table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/column_counter.h"
#include "base/console.h"

namespace console {
namespace {

TEST(TableTest, HeaderCentringAndNumberAlignment) {
  Table table;
  table.SetHeader({"id", "service_name", "count"});
  table.Append({"abcde", "svc", "3"});
  table.Append({"x", "long_service_x", "12.5"});
  table.Append({"y", "z", "-1,234.5"});
  table.Append({"7", "", "1.2.3"});
  EXPECT_EQ(table.Render(),
            "+-------+----------------+----------+\n"
            "|  ID   |  SERVICE NAME  |  COUNT   |\n"
            "+-------+----------------+----------+\n"
            "| abcde | svc            |        3 |\n"
            "| x     | long_service_x |     12.5 |\n"
            "| y     | z              | -1,234.5 |\n"
            "|     7 |                | 1.2.3    |\n"
            "+-------+----------------+----------+\n");
}

// The side a cell is pushed to shows whether it counts as a number. Commas must part groups of
// exactly three digits, and a decimal point needs digits on both sides.
TEST(TableTest, NumberTest) {
  struct Case {
    const char* text;
    bool right;
  };
  for (const Case& c : std::vector<Case>{{"0", true},
                                         {"-12", true},
                                         {"3.25", true},
                                         {"1,234,567", true},
                                         {" 42 ", true},
                                         {"1234,567", false},
                                         {"1,23", false},
                                         {"1,2345", false},
                                         {"1.", false},
                                         {".5", false},
                                         {"+1", false},
                                         {"1e3", false},
                                         {"12a", false},
                                         {"[1/2]", false}}) {
    Table table;
    table.Append({c.text});
    // Ten characters fix the column width, so each line is 10 + 4 = 14 characters long.
    table.Append({"wwwwwwwwww"});
    // The top border takes 14 characters and a line feed, so the first row starts at offset 15.
    std::string line = table.Render().substr(15, 14);
    std::string padded = c.right ? std::string(10 - std::string(c.text).size(), ' ') + c.text
                                 : c.text + std::string(10 - std::string(c.text).size(), ' ');
    EXPECT_EQ(line, "| " + padded + " |") << c.text;
  }
}

// At 30 columns, greedy lines of 30, 14 and 29 leave 0, 16 and 1 blanks, whose squares add up to
// 257. The wanted lines of 15, 29 and 29 leave 15, 1 and 1, which add up to 227. Empty text still
// gives one empty line.
TEST(WrapTextTest, LeastRaggedBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string a(15, 'a'), b(14, 'b'), c(14, 'c'), d(29, 'd'), w(35, 'w');
  for (const Case& t : std::vector<Case>{
           // Greedy filling would give "a b" / "c" / "d" with more spare width.
           {a + " " + b + " " + c + " " + d, {a, b + " " + c, d}},
           // A word longer than the limit stands alone and widens the column.
           {"short " + w + " tail", {"short", w, "tail"}},
           {"fits on one line", {"fits on one line"}},
           {std::string(30, 'x'), {std::string(30, 'x')}},
           {"line\nfeeds become blanks", {"line feeds become blanks"}},
           {"", {""}},
       }) {
    EXPECT_EQ(WrapText(t.text, Table::kWrapWidth), t.lines) << t.text;
  }
}

// The tallest cell sets the height of the row, and the other cells are filled with blank lines
// below their text. The column is as wide as its longest line, 29, not as the wrap limit.
TEST(TableTest, WrappedCellsSetRowHeight) {
  const std::string a(15, 'a'), b(14, 'b'), c(14, 'c'), d(29, 'd');
  Table table;
  table.SetHeader({"k", "v"});
  table.Append({"one", a + " " + b + " " + c + " " + d});
  EXPECT_EQ(table.Render(),
            "+-----+-------------------------------+\n"
            "|  K  |               V               |\n"
            "+-----+-------------------------------+\n"
            "| one | aaaaaaaaaaaaaaa               |\n"
            "|     | bbbbbbbbbbbbbb cccccccccccccc |\n"
            "|     | ddddddddddddddddddddddddddddd |\n"
            "+-----+-------------------------------+\n");
}

// A word is never cut to fit: the column grows to its 35 characters, and the border to 37 with a
// blank on each side.
TEST(TableTest, LongWordSetsTheWidth) {
  const std::string w(35, 'w');
  Table table;
  table.Append({"short " + w + " tail"});
  EXPECT_EQ(table.Render(), "+" + std::string(37, '-') + "+\n" +             //
                                "| short" + std::string(30, ' ') + " |\n" +  //
                                "| " + w + " |\n" +                          //
                                "| tail" + std::string(31, ' ') + " |\n" +   //
                                "+" + std::string(37, '-') + "+\n");
}

// Colour codes take up bytes but no columns, so "green" is padded by two blanks to match the 7
// columns of "abcdefg". The two Chinese characters take two columns each.
TEST(TableTest, ColourEscapesAndWideCharactersTakeTheirColumns) {
  Table table;
  table.SetHeader({"a", "b"});
  table.Append({"\x1b[92mgreen\x1b[0m", "中文"});
  table.Append({"abcdefg", "x"});
  EXPECT_EQ(table.Render(),
            "+---------+------+\n"
            "|    A    |  B   |\n"
            "+---------+------+\n"
            "| \x1b[92mgreen\x1b[0m   | 中文 |\n"
            "| abcdefg | x    |\n"
            "+---------+------+\n");
  EXPECT_EQ(DisplayWidth("\x1b[1;91mred\x1b[0m\x1b[K"), 3u);
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1u);  // e and a combining accent
  EXPECT_EQ(DisplayWidth("\x1b[x"), 2u);     // no colour escape: "[x" shows
}

// A machine whose locale files are hidden: no character type loads.
class NoLocales : public base::LocaleLoader {
 public:
  // A null locale is also what newlocale returns on failure, so to the caller each name looks like
  // one that is not installed.
  locale_t Load(const std::string&) const override { return locale_t{}; }
};

// The columns a terminal gives each text, so that every line of a table has
// the width of its border: the same whether the C library counts them or,
// with no UTF-8 locale on the machine, utf8proc.
TEST(TableTest, CharactersTakeTheColumnsATerminalGivesThem) {
  // In decomposed Hangul the initial takes two columns and the vowel and final none, so two
  // syllables make 4. The Devanagari word has five letters and one vowel sign at one column each,
  // and its two viramas take none, which makes 6.
  struct Case {
    const char* what;
    std::string text;
    size_t width;
  } cases[] = {
      {"precomposed Hangul", "한국", 4},
      {"decomposed Hangul: initial, medial vowel, final", "\u1112\u1161\u11ab\u1100\u116e\u11a8",
       4},
      {"Devanagari with viramas and a vowel sign", "क्षत्रिय", 6},
      {"Latin with combining accents", "Ame\u0301lie\u0300\u0323", 6},
      {"CJK", "中文", 4},
      {"fullwidth forms", "ＡＢ", 4},
      {"emoji", "😀🚀", 4},
      {"zero-width joiner and variation selector", "a\u200db\ufe0f", 2},
      {"controls", "a\tb\x7f\u0085", 2},
      {"line separator", "a\u2028b", 2},
      {"unassigned", "\u0378", 1},
      {"a malformed byte", "a\xff", 2},
  };
  NoLocales none;
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "without locales" : "with the machine's locales");
    // The optional lets the replacement be installed in the second pass only, and it is taken out
    // again at the end of the loop body.
    std::optional<base::ScopedLocaleLoader> scoped;
    if (hidden) scoped.emplace(none);
    for (const Case& c : cases) {
      EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
    }
    // The count leaves the process's own character type as it was.
    EXPECT_EQ(MB_CUR_MAX, 1u);
  }
}

TEST(TableTest, CombiningMarksKeepTheBorderInLine) {
  const std::string hangul = "\u1112\u1161\u11ab\u1100\u116e\u11a8";  // 4 columns
  NoLocales none;
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "without locales" : "with the machine's locales");
    std::optional<base::ScopedLocaleLoader> scoped;
    if (hidden) scoped.emplace(none);
    Table table;
    table.SetHeader({"name", "n"});
    table.Append({hangul, "1"});
    table.Append({"क्षत्रिय", "2"});
    table.Append({"Ame\u0301lie", "3"});
    // The name column is 6 wide, so the Hangul text of 4 columns gets two more blanks, although it
    // has more bytes than "NAME".
    EXPECT_EQ(table.Render(),
              "+--------+---+\n"
              "|  NAME  | N |\n"
              "+--------+---+\n"
              "| " +
                  hangul +
                  "   | 1 |\n"
                  "| क्षत्रिय | 2 |\n"
                  "| Ame\u0301lie | 3 |\n"
                  "+--------+---+\n");
    // The re-flow at 30 columns counts the same: ten two-column syllables and
    // their blanks fill 29.
    std::vector<std::string> words(10, "\u1100\u1161\u11a8");
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    // Counted in code points this text would be 39 long and in bytes 99, and either count would
    // break it into several lines.
    EXPECT_EQ(WrapText(text, Table::kWrapWidth), std::vector<std::string>{text});
  }
}

// A cell equal to the one above it in the same column is left blank, each column on its own: the
// second 4 disappears although CpuCount and GpuCount differ.
TEST(TableTest, MergedCellsWithoutHeader) {
  Table table;
  table.SetColumnAlignment({Align::kRight, Align::kLeft, Align::kLeft});
  table.SetAutoMergeCells(true);
  table.Append({"Basic", "CpuCount", "4"});
  table.Append({"Basic", "GpuCount", "4"});
  table.Append({"Basic", "Message", ""});
  table.Append({"Network", "VpcId", ""});
  table.Append({"Network", "X", "x"});
  EXPECT_EQ(table.Render(),
            "+---------+----------+---+\n"
            "|   Basic | CpuCount | 4 |\n"
            "|         | GpuCount |   |\n"
            "|         | Message  |   |\n"
            "| Network | VpcId    |   |\n"
            "|         | X        | x |\n"
            "+---------+----------+---+\n");
}

// With wrapping off, the 40-character value stays on one line, but line feeds inside a cell still
// start new lines and the blanks after them are kept. The alignment set for a column overrides the
// rule for numbers, so 100 stays on the left.
TEST(TableTest, NoWrapKeepsLinesAndHonoursAlignment) {
  const std::string long_value(40, 'v');
  Table table;
  table.SetAutoWrapText(false);
  table.SetColumnAlignment({Align::kRight, Align::kLeft});
  table.Append({"Image", long_value});
  table.Append({"Weight", "100"});
  table.Append({"ServiceConfig", "{\n  \"a\": 1\n}"});
  EXPECT_EQ(table.Render(), "+---------------+" + std::string(42, '-') + "+\n" +
                                "|         Image | " + long_value + " |\n" +
                                "|        Weight | 100" + std::string(37, ' ') + " |\n" +
                                "| ServiceConfig | {" + std::string(39, ' ') + " |\n" +
                                "|               |   \"a\": 1" + std::string(32, ' ') + " |\n" +
                                "|               | }" + std::string(39, ' ') + " |\n" +
                                "+---------------+" + std::string(42, '-') + "+\n");
}

// Centred cells share out spare blanks as headers do: "ab" in 5 columns has 1 before it and 2
// after.
TEST(TableTest, CentredColumn) {
  Table table;
  table.SetColumnAlignment({Align::kCenter});
  table.Append({"ab"});
  table.Append({"abcde"});
  EXPECT_EQ(table.Render(),
            "+-------+\n"
            "|  ab   |\n"
            "| abcde |\n"
            "+-------+\n");
}

// With no rows, the border under the header also closes the table. With no columns at all, the top
// and bottom borders shrink to a single "+" each.
TEST(TableTest, EmptyTables) {
  Table with_header;
  with_header.SetHeader({"service_name", "region"});
  EXPECT_EQ(with_header.Render(),
            "+--------------+--------+\n"
            "| SERVICE NAME | REGION |\n"
            "+--------------+--------+\n");
  EXPECT_EQ(Table().Render(), "+\n+\n");
}

// Print looks for the console when it is called, so the scoped one receives the text without being
// handed to the table.
TEST(TableTest, PrintWritesToStandardOutput) {
  base::MemoryConsole console;
  base::ScopedConsole use(console);
  Table table;
  table.Append({"a"});
  table.Print();
  EXPECT_EQ(console.out_text(), "+---+\n| a |\n+---+\n");
}

}  // namespace
}  // namespace console
