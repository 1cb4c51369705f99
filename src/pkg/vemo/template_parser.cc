/*
 * Turns a template's source into a tree of nodes in a single pass. Parse runs a recursive-descent
 * parser that pulls items one at a time from a scanner over the same source; an action becomes a
 * pipeline of commands made of operands, with functions and variables looked up on the spot.
 * Controls recurse through their bodies and share one stack of variables in scope and one depth
 * count. Items are views into the source, so it must stay in place during the parse. The first
 * error is kept, the open calls unwind, and the tree's root is left alone.
 */
#include "pkg/vemo/template_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/strconv.h"
#include "base/unicode.h"
#include "pkg/vemo/template_builtins.h"
#include "pkg/vemo/template_printf.h"

namespace pkg::vemo::template_internal {
namespace {

using V = TemplateValue;

// What the lexer cuts the source into. The keywords come last, after kKeyword.
enum class ItemType {
  kError,  // the lexer's message; also what it gives after its last item
  kBool,
  kChar,  // a printable ASCII character without a meaning of its own, such as ","
  kCharConstant,
  kComplex,  // 1+2i
  kAssign,
  kDeclare,
  kEOF,
  kField,
  kIdentifier,
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,
  kRightDelim,
  kRightParen,
  kSpace,
  kString,
  kText,
  kVariable,
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

// A default item is an error with an empty message, which is what the scanner hands out once it
// has stopped.
struct Item {
  ItemType type = ItemType::kError;
  std::size_t pos = 0;
  std::string_view val;  // the source's bytes, or the error's message
  int line = 0;
};

// How an item is named in a message: <keyword>, "text" (cut after ten
// characters), EOF, or the lexer's own message.
std::string Describe(const Item& item) {
  if (item.type == ItemType::kEOF) return "EOF";
  if (item.type == ItemType::kError) return std::string(item.val);
  // Relies on the order of the enum. kDot stands among the values after kKeyword, so a dot is
  // named <.> like a keyword.
  if (item.type > ItemType::kKeyword) return "<" + std::string(item.val) + ">";
  if (item.val.size() <= 10) return base::Quote(item.val);
  // the first ten characters
  std::size_t cut = 0;
  // Counts characters, not bytes, so the cut does not split a multi-byte one: abcdefghijkl is
  // named "abcdefghij"... with the dots outside the quotes.
  for (int runes = 0; cut < item.val.size() && runes < 10; ++runes)
    cut += base::DecodeRune(item.val, cut).size;
  return base::Quote(item.val.substr(0, cut)) + "...";
}

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kSpaceChars = " \t\r\n";

bool IsSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool IsAlphaNumeric(char32_t r) { return r == '_' || base::IsLetterOrDigit(r); }

// "-" and a blank after "{{", a blank and "-" before "}}": trim the white space beside.
bool HasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && IsSpace(s[1]); }
bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(s[0]) && s[1] == '-';
}

// A text of nothing but white space gives its whole length.
std::size_t RightTrimLength(std::string_view s) {
  const auto last = s.find_last_not_of(kSpaceChars);
  return last == std::string_view::npos ? s.size() : s.size() - last - 1;
}

std::size_t LeftTrimLength(std::string_view s) {
  return std::min(s.find_first_not_of(kSpaceChars), s.size());
}

// The result kIdentifier means that the word is no keyword; LexIdentifier tests for it.
ItemType Keyword(std::string_view word) {
  static constexpr std::pair<std::string_view, ItemType> kKeywords[] = {
      {"block", ItemType::kBlock},
      {"break", ItemType::kBreak},
      {"continue", ItemType::kContinue},
      {"define", ItemType::kDefine},
      {"else", ItemType::kElse},
      {"end", ItemType::kEnd},
      {"if", ItemType::kIf},
      {"range", ItemType::kRange},
      {"nil", ItemType::kNil},
      {"template", ItemType::kTemplate},
      {"with", ItemType::kWith}};
  for (const auto& [name, type] : kKeywords)
    if (name == word) return type;
  return ItemType::kIdentifier;
}

// The scanner: a state machine that hands out one item at a time. Each
// state scans what it knows and names the state that follows.
class Lexer {
 public:
  explicit Lexer(std::string_view input) : input_(input) {}

  // A state may emit nothing, as a comment does, or two items, so states run until something is
  // pending. The buffer is emptied before each run, since its items have been handed out by then.
  // Once the scan is done, further calls give an empty error item, so a caller that reads on still
  // gets an answer.
  Item Next() {
    while (next_ == pending_count_ && state_ != State::kDone) {
      next_ = pending_count_ = 0;
      state_ = Run(state_);
    }
    if (next_ == pending_count_) return Item{};
    return pending_[next_++];
  }

 private:
  // kChar here is a quoted character constant, unlike the item type of that name, which is a lone
  // character such as a comma.
  enum class State {
    kText,
    kLeftDelim,
    kComment,
    kRightDelim,
    kInsideAction,
    kSpace,
    kIdentifier,
    kField,
    kVariable,
    kChar,
    kQuote,
    kRawQuote,
    kNumber,
    kDone,
  };
  // All bits set lies outside the Unicode range, so it cannot be mistaken for a character of the
  // source.
  static constexpr char32_t kEof = static_cast<char32_t>(-1);

  State Run(State state) {
    switch (state) {
      case State::kText:
        return LexText();
      case State::kLeftDelim:
        return LexLeftDelim();
      case State::kComment:
        return LexComment();
      case State::kRightDelim:
        return LexRightDelim();
      case State::kInsideAction:
        return LexInsideAction();
      case State::kSpace:
        return LexSpace();
      case State::kIdentifier:
        return LexIdentifier();
      case State::kField:
        return LexFieldOrVariable(ItemType::kField);
      case State::kVariable:
        return LexVariable();
      case State::kChar:
        return LexQuoted('\'', ItemType::kCharConstant, "unterminated character constant");
      case State::kQuote:
        return LexQuoted('"', ItemType::kString, "unterminated quoted string");
      case State::kRawQuote:
        return LexRawQuote();
      case State::kNumber:
        return LexNumber();
      case State::kDone:
        break;
    }
    return State::kDone;
  }

  char32_t NextRune() {
    if (pos_ >= input_.size()) {
      at_eof_ = true;
      return kEof;
    }
    if (const auto c = static_cast<unsigned char>(input_[pos_]); c < 0x80) {
      ++pos_;
      if (c == '\n') ++line_;
      return c;
    }
    const base::Rune r = base::DecodeRune(input_, pos_);
    pos_ += r.size;
    return r.value;
  }

  // Undoes one NextRune, including its line count. A read that met the end moved nothing, so there
  // is nothing to undo; stepping back would hand out the last character twice.
  void Backup() {
    if (at_eof_ || pos_ == 0) return;
    std::size_t start = pos_ - 1;
    if (static_cast<unsigned char>(input_[start]) >= 0x80) {
      // where the UTF-8 sequence ending here starts, if it is one
      while (start > 0 && pos_ - start < 4 &&
             (static_cast<unsigned char>(input_[start]) & 0xC0) == 0x80)
        --start;
      // When the bytes do not decode as one character of just this length, only the last byte is
      // given back.
      if (base::DecodeRune(input_, start).size != pos_ - start) start = pos_ - 1;
    } else if (input_[start] == '\n') {
      --line_;
    }
    pos_ = start;
  }

  // An ASCII character is looked at in place, without touching pos_ or the line count; anything
  // else goes through a read and its undoing.
  char32_t Peek() {
    if (pos_ < input_.size() && static_cast<unsigned char>(input_[pos_]) < 0x80)
      return static_cast<unsigned char>(input_[pos_]);
    const char32_t r = NextRune();
    Backup();
    return r;
  }

  // The item spans start_ to pos_ and bears the line it starts on, not the one it ends on, which
  // matters for a raw string over several lines. The next item starts where this one ends.
  void Emit(ItemType type) {
    pending_[pending_count_++] = {type, start_, input_.substr(start_, pos_ - start_), start_line_};
    start_ = pos_;
    start_line_ = line_;
  }

  // Counts the lines of the text since the item's start, which the scan
  // skipped rather than read rune by rune.
  void CountLines() {
    line_ += static_cast<int>(std::count(input_.begin() + static_cast<std::ptrdiff_t>(start_),
                                         input_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
  }

  // Drops the text since start_ without making an item. It counts the line feeds itself, so it
  // suits only text that pos_ jumped over; text read by NextRune would have its lines counted
  // twice.
  void Ignore() {
    CountLines();
    start_ = pos_;
    start_line_ = line_;
  }

  bool Accept(std::string_view valid) {
    const char32_t r = NextRune();
    // The test against 0x80 comes before the cast: kEof or a wide character cut down to a char
    // could otherwise match by chance.
    if (r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    Backup();
    return false;
  }

  void AcceptRun(std::string_view valid) {
    while (Accept(valid)) {
    }
  }

  // The message is stored first, since the item only points to it. Going to kDone keeps a later
  // error from overwriting it.
  State Errorf(std::string message) {
    message_ = std::move(message);
    pending_[pending_count_++] = {ItemType::kError, start_, message_, start_line_};
    return State::kDone;
  }

  // "U+0029 ')'": a code point as messages name it.
  static std::string Named(char32_t r) {
    return Sprintf("%#U", {V(static_cast<std::int64_t>(r == kEof ? -1 : r))});
  }

  // Whether the action ends here, and whether with a trim marker: " -}}" gives true and true, "}}"
  // gives true and false. " }}" is no end yet, as its blank is read by LexSpace first.
  std::pair<bool, bool> AtRightDelim() const {
    const std::string_view rest = input_.substr(pos_);
    if (HasRightTrimMarker(rest) && rest.substr(2).starts_with(kClose)) return {true, true};
    return {rest.starts_with(kClose), false};
  }

  // Tells what may directly follow a name. Because of it LexIdentifier fails on a+b, instead of
  // handing out a and going on at the plus sign.
  bool AtTerminator() {
    const char32_t r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case kEof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
      default:
        return input_.substr(pos_).starts_with(kClose);
    }
  }

  State LexText() {
    if (const auto x = input_.find(kOpen, pos_); x != std::string_view::npos) {
      pos_ = x;
      std::size_t trim = 0;
      if (HasLeftTrimMarker(input_.substr(pos_ + kOpen.size())))
        trim = RightTrimLength(input_.substr(start_, pos_ - start_));
      // For "a \n{{- x}}" trim is 2: the text item is "a", and the blank and line feed are skipped
      // after it is emitted. If trimming leaves nothing, there is no text item.
      pos_ -= trim;
      if (pos_ > start_) {
        CountLines();
        Emit(ItemType::kText);
      }
      pos_ += trim;
      Ignore();
      return State::kLeftDelim;
    }
    pos_ = input_.size();
    if (pos_ > start_) {
      CountLines();
      Emit(ItemType::kText);
    }
    Emit(ItemType::kEOF);
    return State::kDone;
  }

  State LexLeftDelim() {
    pos_ += kOpen.size();
    const std::size_t after_marker = HasLeftTrimMarker(input_.substr(pos_)) ? 2 : 0;
    // Comments are looked for before the delimiter is emitted, as they leave no items at all.
    if (input_.substr(pos_ + after_marker).starts_with("/*")) {
      pos_ += after_marker;
      Ignore();
      return State::kComment;
    }
    Emit(ItemType::kLeftDelim);
    // The marker is dropped before the action's first item starts. Without a blank behind it the
    // "-" is a sign: "{{-3}}" is the number -3, while "{{- 3}}" trims and gives 3.
    pos_ += after_marker;
    Ignore();
    paren_depth_ = 0;
    return State::kInsideAction;
  }

  State LexComment() {
    pos_ += 2;
    const auto end = input_.find("*/", pos_);
    if (end == std::string_view::npos) return Errorf("unclosed comment");
    pos_ = end + 2;
    const auto [delim, trim] = AtRightDelim();
    if (!delim) return Errorf("comment ends before closing delimiter");
    if (trim) pos_ += 2;
    pos_ += kClose.size();
    if (trim) pos_ += LeftTrimLength(input_.substr(pos_));
    Ignore();
    return State::kText;
  }

  State LexRightDelim() {
    const bool trim = HasRightTrimMarker(input_.substr(pos_));
    if (trim) {
      // The marker's two bytes are dropped first, so the item holds just the closing delimiter.
      pos_ += 2;
      Ignore();
    }
    pos_ += kClose.size();
    Emit(ItemType::kRightDelim);
    if (trim) {
      // The white space behind the delimiter has to go before LexText starts, or it would become
      // part of the next text.
      pos_ += LeftTrimLength(input_.substr(pos_));
      Ignore();
    }
    return State::kText;
  }

  State LexInsideAction() {
    // The end is tested before a character is read, since a "}" would otherwise pass as a plain
    // character.
    if (AtRightDelim().first) {
      if (paren_depth_ == 0) return State::kRightDelim;
      return Errorf("unclosed left paren");
    }
    const char32_t r = NextRune();
    if (r == kEof) return Errorf("unclosed action");
    if (IsSpace(r)) {
      Backup();
      return State::kSpace;
    }
    switch (r) {
      case '=':
        Emit(ItemType::kAssign);
        return State::kInsideAction;
      case ':':
        if (NextRune() != '=') return Errorf("expected :=");
        Emit(ItemType::kDeclare);
        return State::kInsideAction;
      case '|':
        Emit(ItemType::kPipe);
        return State::kInsideAction;
      case '"':
        return State::kQuote;
      case '`':
        return State::kRawQuote;
      case '$':
        return State::kVariable;
      case '\'':
        return State::kChar;
      case '(':
        Emit(ItemType::kLeftParen);
        ++paren_depth_;
        return State::kInsideAction;
      case ')':
        // The parenthesis is emitted before the depth is tested, so a surplus one leaves two items
        // pending: itself and then the error.
        Emit(ItemType::kRightParen);
        if (--paren_depth_ < 0) return Errorf("unexpected right paren " + Named(r));
        return State::kInsideAction;
      default:
        break;
    }
    // A dot before anything but a digit starts a field. start_ stays on the dot, so the item is
    // ".name" and the parser cuts the dot off.
    if (r == '.') {
      // ".field", or a number such as ".5"
      if (pos_ < input_.size() && (input_[pos_] < '0' || input_[pos_] > '9')) return State::kField;
    }
    if (r == '.' || r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      Backup();
      return State::kNumber;
    }
    if (IsAlphaNumeric(r)) {
      Backup();
      return State::kIdentifier;
    }
    if (r < 0x80 && r > ' ' && r != 0x7F) {
      Emit(ItemType::kChar);
      return State::kInsideAction;
    }
    return Errorf("unrecognized character in action: " + Named(r));
  }

  State LexSpace() {
    int spaces = 0;
    while (IsSpace(Peek())) {
      NextRune();
      ++spaces;
    }
    // a blank and "-" before "}}" end the action
    if (HasRightTrimMarker(input_.substr(pos_ - 1)) &&
        input_.substr(pos_ + 1).starts_with(kClose)) {
      // The last blank belongs to the marker. If it was the only one, no item is emitted; with two
      // blanks before "-}}", the first becomes a space item and the action ends at the next step.
      Backup();
      if (spaces == 1) return State::kRightDelim;
    }
    Emit(ItemType::kSpace);
    return State::kInsideAction;
  }

  State LexIdentifier() {
    // The loop has to read one character too many to find the end of the word; r keeps it for the
    // message after Backup has given it back.
    char32_t r;
    while (IsAlphaNumeric(r = NextRune())) {
    }
    Backup();
    if (!AtTerminator()) return Errorf("bad character " + Named(r));
    const std::string_view word = input_.substr(start_, pos_ - start_);
    if (const ItemType keyword = Keyword(word); keyword != ItemType::kIdentifier) {
      Emit(keyword);
    } else {
      Emit(word == "true" || word == "false" ? ItemType::kBool : ItemType::kIdentifier);
    }
    return State::kInsideAction;
  }

  State LexVariable() {
    // A lone "$" is a variable too, the one that the parser has in scope from the start.
    if (AtTerminator()) {
      Emit(ItemType::kVariable);
      return State::kInsideAction;
    }
    return LexFieldOrVariable(ItemType::kVariable);
  }

  // The scan stops at the next dot, so "$x.a.b" comes out as three items: "$x", ".a" and ".b".
  State LexFieldOrVariable(ItemType type) {
    if (AtTerminator()) {
      Emit(type == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
      return State::kInsideAction;
    }
    char32_t r;
    while (IsAlphaNumeric(r = NextRune())) {
    }
    Backup();
    if (!AtTerminator()) return Errorf("bad character " + Named(r));
    Emit(type);
    return State::kInsideAction;
  }

  // A quoted constant after its opening quote; a backslash escapes the next
  // character, but for a line feed.
  State LexQuoted(char32_t quote, ItemType type, const char* unterminated) {
    for (;;) {
      char32_t r = NextRune();
      if (r == '\\') {
        // The escaped character is passed over, so an escaped quote does not end the constant; a
        // line feed or the end of the source still falls through to the error.
        r = NextRune();
        if (r != kEof && r != '\n') continue;
      }
      if (r == kEof || r == '\n') return Errorf(unterminated);
      if (r == quote) break;
    }
    // The quotes stay in the item, since the parser's unquoting goes by them.
    Emit(type);
    return State::kInsideAction;
  }

  State LexRawQuote() {
    for (;;) {
      const char32_t r = NextRune();
      if (r == kEof) return Errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    Emit(ItemType::kRawString);
    return State::kInsideAction;
  }

  // A number as the language writes one: a sign, a base prefix, digits with
  // "_", a fraction, an exponent ("e", or "p" after "0x") and "i" for an
  // imaginary one. What strconv refuses, the parser reports.
  State LexNumber() {
    if (!ScanNumber()) return BadNumber();
    // The first scan stops before a second sign, and the next one takes it as its own: in 1+2i
    // they read "1" and then "+2i". Without the closing i, as in 1+2, the number is refused.
    if (const char32_t sign = Peek(); sign == '+' || sign == '-') {
      // a complex constant such as 1+2i
      if (!ScanNumber() || input_[pos_ - 1] != 'i') return BadNumber();
      Emit(ItemType::kComplex);
    } else {
      Emit(ItemType::kNumber);
    }
    return State::kInsideAction;
  }

  State BadNumber() {
    return Errorf("bad number syntax: " + base::Quote(input_.substr(start_, pos_ - start_)));
  }

  // Only the shape is checked, so digits may even be missing: "0x" passes here and is left to the
  // parser. The prefix picks the set of digits; 0x1F runs through the hexadecimal one, while 017
  // keeps the decimal one.
  bool ScanNumber() {
    static constexpr std::string_view kDecimal = "0123456789_";
    static constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
    Accept("+-");
    std::string_view digits = kDecimal;
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = kHex;
      } else if (Accept("oO")) {
        digits = "01234567_";
      } else if (Accept("bB")) {
        digits = "01_";
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // After "0x" an "e" is a digit that AcceptRun has already taken, so it must not be looked for
    // as an exponent.
    if (digits == kDecimal && Accept("eE")) {
      Accept("+-");
      AcceptRun(kDecimal);
    }
    if (digits == kHex && Accept("pP")) {
      Accept("+-");
      AcceptRun(kDecimal);
    }
    Accept("i");
    // A letter or digit right behind spoils the number. It is read in so that the message shows
    // it, "3k" rather than "3".
    if (IsAlphaNumeric(Peek())) {
      NextRune();
      return false;
    }
    return true;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  // Where the current item begins; the bytes from here to pos_ are scanned but neither emitted nor
  // dropped yet.
  std::size_t start_ = 0;
  bool at_eof_ = false;
  int paren_depth_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  State state_ = State::kText;
  // What the last state emitted: at most a text and the end.
  std::array<Item, 2> pending_;
  std::size_t pending_count_ = 0;
  std::size_t next_ = 0;
  std::string message_;  // the error's, the last item: the scan stops there
};

// A control's end: {{end}} or {{else}}, or a node of the list.
enum class Ending { kNone, kEnd, kElse };

// The node has a meaning only while ending is kNone.
struct Parsed {
  Node node;
  Ending ending = Ending::kNone;
};

// The parser and the executor descend one level of the stack for each
// control and parenthesized pipeline, so their nesting is bounded.
constexpr int kMaxDepth = 1000;

class Parser {
 public:
  explicit Parser(Tree& tree) : tree_(tree), lex_(tree.source) {}

  // At the top level no control is open, so neither ending may occur. The root goes into the tree
  // only after the whole source has been read, so a failed parse leaves it as it was.
  base::Result<void> Run() {
    std::vector<Node> root;
    while (Peek().type != ItemType::kEOF) {
      if (failed_) return Error();
      if (Peek().type == ItemType::kLeftDelim) {
        const Item delim = Next();
        const Item word = NextNonSpace();
        if (word.type == ItemType::kDefine) return Unsupported(word);
        // The word is in token_[0] already, so putting the delimiter above it lets both be read
        // again, without the blanks between them.
        Backup2(delim);
      }
      Parsed p = TextOrAction();
      if (failed_) return Error();
      if (p.ending != Ending::kNone) {
        Errorf(std::string("unexpected ") + (p.ending == Ending::kEnd ? "{{end}}" : "{{else}}"));
        return Error();
      }
      root.push_back(std::move(p.node));
    }
    if (failed_) return Error();
    tree_.root = std::move(root);
    return {};
  }

 private:
  // Tokens, with the three-item look-ahead the grammar needs.
  Item Next() {
    // token_ is a stack with its top at peek_count_ - 1. An item taken stays in its place, so
    // Backup only has to raise the count.
    if (peek_count_ > 0) {
      --peek_count_;
    } else {
      token_[0] = lex_.Next();
    }
    return token_[peek_count_];
  }
  void Backup() { ++peek_count_; }
  void Backup2(const Item& t1) {
    token_[1] = t1;
    peek_count_ = 2;
  }
  // The next reads give t2, then t1, then the item that is already in token_[0].
  void Backup3(const Item& t2, const Item& t1) {
    token_[1] = t1;
    token_[2] = t2;
    peek_count_ = 3;
  }
  Item Peek() {
    if (peek_count_ > 0) return token_[peek_count_ - 1];
    peek_count_ = 1;
    token_[0] = lex_.Next();
    return token_[0];
  }
  Item NextNonSpace() {
    Item token;
    do {
      token = Next();
    } while (token.type == ItemType::kSpace);
    return token;
  }
  Item PeekNonSpace() {
    Item token = NextNonSpace();
    Backup();
    return token;
  }

  // The first error stops the parse: every step below returns at once
  // once failed_ is set.
  void Errorf(const std::string& message) {
    if (failed_) return;
    failed_ = true;
    // The line is that of the item last read from the scanner, which may lie ahead of the one
    // being parsed.
    error_ = "template: " + tree_.name + ":" + std::to_string(token_[0].line) + ": " + message;
  }
  std::unexpected<base::Error> Error() const { return Err(error_); }

  void Unexpected(const Item& token, std::string_view context) {
    if (token.type == ItemType::kError) {
      std::string extra;
      // Tells where an action began when it fails on a later line. "unclosed action" drops the
      // added " in action" and so reads "unclosed action started at NAME:3".
      if (action_line_ != 0 && action_line_ != token.line) {
        extra = " in action started at " + tree_.name + ":" + std::to_string(action_line_);
        if (token.val.ends_with(" action")) extra.erase(0, std::string_view(" in action").size());
      }
      Errorf(std::string(token.val) + extra);
      return;
    }
    Errorf("unexpected " + Describe(token) + " in " + std::string(context));
  }

  void Expect(ItemType expected, std::string_view context) {
    if (const Item token = NextNonSpace(); token.type != expected) Unexpected(token, context);
  }

  std::unexpected<base::Error> Unsupported(const Item& word) {
    Errorf("unsupported action " + std::string(word.val));
    return Error();
  }

  // Nodes up to {{end}} or {{else}}, which the result names.
  std::vector<Node> ItemList(Ending& ending) {
    std::vector<Node> list;
    while (PeekNonSpace().type != ItemType::kEOF) {
      Parsed p = TextOrAction();
      if (failed_) return list;
      if (p.ending != Ending::kNone) {
        // The closing action is reported to the control that asked for the list and does not
        // become a node.
        ending = p.ending;
        return list;
      }
      list.push_back(std::move(p.node));
    }
    Errorf("unexpected EOF");
    return list;
  }

  Parsed TextOrAction() {
    const Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kText:
        return {Node{NodeKind::kText, std::string(token.val), {}, {}, {}}};
      case ItemType::kLeftDelim: {
        // Kept for Unexpected, which names the line where a failing action began; 0 stands for
        // none.
        action_line_ = token.line;
        Parsed p = Action();
        action_line_ = 0;
        return p;
      }
      default:
        Unexpected(token, "input");
        return {};
    }
  }

  Parsed Action() {
    const Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kBreak:
      case ItemType::kContinue:
        return {LoopControl(token)};
      case ItemType::kElse:
        ElseControl();
        return {{}, Ending::kElse};
      case ItemType::kEnd:
        Expect(ItemType::kRightDelim, "end");
        return {{}, Ending::kEnd};
      case ItemType::kIf:
        return {Control(NodeKind::kIf, true, "if")};
      case ItemType::kRange:
        return {Control(NodeKind::kRange, false, "range")};
      case ItemType::kWith:
        return {Control(NodeKind::kWith, false, "with")};
      case ItemType::kBlock:
      case ItemType::kTemplate:
        Unsupported(token);
        return {};
      default:
        break;
    }
    Backup();
    // the action's variables live until the enclosing control's end
    return {Node{NodeKind::kAction, "", Pipeline("command", ItemType::kRightDelim), {}, {}}};
  }

  Node LoopControl(const Item& keyword) {
    const bool is_break = keyword.type == ItemType::kBreak;
    const std::string name = is_break ? "{{break}}" : "{{continue}}";
    if (Item token = NextNonSpace(); token.type != ItemType::kRightDelim) Unexpected(token, name);
    // Only ranges count here: an if within a range may hold a break, as it leaves range_depth_
    // alone.
    if (range_depth_ == 0) Errorf(name + " outside {{range}}");
    return Node{is_break ? NodeKind::kBreak : NodeKind::kContinue, "", {}, {}, {}};
  }

  void ElseControl() {
    // "{{else if": the "if" stays for the caller
    if (PeekNonSpace().type == ItemType::kIf) return;
    Expect(ItemType::kRightDelim, "else");
  }

  Node Control(NodeKind kind, bool allow_else_if, std::string_view context) {
    if (depth_ == kMaxDepth) {
      Errorf("max nesting depth exceeded");
      return {};
    }
    ++depth_;
    // Taken before the pipeline is read, so a variable declared there goes out of scope at the end
    // of this control, along with those of its bodies.
    const std::size_t vars = vars_.size();
    Node node{kind, "", Pipeline(context, ItemType::kRightDelim), {}, {}};
    if (kind == NodeKind::kRange) ++range_depth_;
    Ending ending = Ending::kNone;
    node.list = ItemList(ending);
    // Lowered before the else part is read, as that part is not looped over: a break there needs a
    // range further out.
    if (kind == NodeKind::kRange) --range_depth_;
    if (!failed_ && ending == Ending::kElse) {
      // ElseControl has skipped the blanks, so Peek sees the if at once. For range and with it is
      // left to ItemList, which fails with "unexpected <if> in input".
      if (allow_else_if && Peek().type == ItemType::kIf) {
        // {{else if b}} stands for {{else}}{{if b}}...{{end}}{{end}}: one end closes both
        Next();
        // The nested call reads the closing end, so no other is looked for here. Each link of an
        // else-if chain adds one level and counts against kMaxDepth.
        node.else_list.push_back(Control(NodeKind::kIf, true, "if"));
      } else {
        node.else_list = ItemList(ending);
        if (!failed_ && ending != Ending::kEnd) Errorf("expected end; found {{else}}");
      }
    }
    vars_.resize(vars);
    --depth_;
    return node;
  }

  // declarations? command ("|" command)*
  Pipe Pipeline(std::string_view context, ItemType end) {
    Pipe pipe;
    // Whether a leading variable is declared or merely used shows only at the item after it, so up
    // to three items are read and, if it is merely used, put back.
    for (;;) {
      const Item v = PeekNonSpace();
      if (v.type != ItemType::kVariable) break;
      Next();
      // after may be a blank, and next is then the item behind it; both are needed to put back
      // just what was read.
      const Item after = Peek();
      const Item next = PeekNonSpace();
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe.assign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe.decl.emplace_back(v.val);
        // In scope from here on, so the commands of this same pipeline may name it.
        vars_.emplace_back(v.val);
        break;
      }
      if (next.type == ItemType::kChar && next.val == ",") {
        NextNonSpace();
        pipe.decl.emplace_back(v.val);
        vars_.emplace_back(v.val);
        // Two variables are the limit, and only range may have them: in "range $i, $v := .list"
        // the first comma leads round again for $v, while a second comma would fail.
        if (context == "range" && pipe.decl.size() < 2) {
          const ItemType t = PeekNonSpace().type;
          if (t == ItemType::kVariable || t == ItemType::kRightDelim ||
              t == ItemType::kRightParen) {
            continue;
          }
          Errorf("range can only initialize variables");
          return pipe;
        }
        Errorf("too many declarations in " + std::string(context));
        return pipe;
      }
      if (after.type == ItemType::kSpace) {
        // The blank has to come back too: "$x .a" is a variable and a separate operand, "$x.a" a
        // field of the variable.
        Backup3(v, after);
      } else {
        Backup2(v);
      }
      break;
    }
    for (;;) {
      if (failed_) return pipe;
      const Item token = NextNonSpace();
      if (token.type == end) {
        CheckPipeline(pipe, context);
        return pipe;
      }
      switch (token.type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          Backup();
          pipe.cmds.push_back(ParseCommand());
          break;
        default:
          Unexpected(token, context);
          return pipe;
      }
    }
  }

  void CheckPipeline(const Pipe& pipe, std::string_view context) {
    // Reached by {{if}}, or by a declaration with nothing after it.
    if (pipe.cmds.empty()) {
      Errorf("missing value for " + std::string(context));
      return;
    }
    // only a pipeline's first command may be a constant or the dot
    for (std::size_t i = 1; i < pipe.cmds.size(); ++i) {
      // There is a first operand, since ParseCommand fails on an empty command and Pipeline then
      // returns before this check. {{.a | 3}} fails as stage 2, as the message counts from 1.
      const Arg& first = pipe.cmds[i].args.front();
      if (first.kind == ArgKind::kDot || first.kind == ArgKind::kLiteral) {
        Errorf("non executable command in pipeline stage " + std::to_string(i + 1));
        return;
      }
    }
  }

  // operand (space operand)*, up to "|" (taken) or the end (left).
  Command ParseCommand() {
    Command cmd;
    for (;;) {
      PeekNonSpace();
      // A blank before "|" or the end leads here once more with no operand to read; the place
      // added for it is taken away again.
      if (!Operand(cmd.args.emplace_back())) cmd.args.pop_back();
      if (failed_) return cmd;
      const Item token = Next();
      // Only a blank leads to another operand, so two constants written without one between them
      // are refused.
      if (token.type == ItemType::kSpace) continue;
      if (token.type == ItemType::kRightDelim || token.type == ItemType::kRightParen) {
        Backup();
      } else if (token.type != ItemType::kPipe) {
        Unexpected(token, "operand");
      }
      break;
    }
    if (!failed_ && cmd.args.empty()) Errorf("empty command");
    return cmd;
  }

  // A term and the fields after it, read into arg; false when the next item
  // is no term.
  bool Operand(Arg& arg) {
    if (!Term(arg)) return false;
    // Peek, unlike PeekNonSpace, sees a blank, so ".a .b" stays two operands.
    if (failed_ || Peek().type != ItemType::kField) return true;
    // Noted before the fields are read, because it becomes the operand's offset: the place of the
    // first added field, not of the term.
    const std::size_t chain_pos = Peek().pos;
    switch (arg.kind) {
      case ArgKind::kField:
      case ArgKind::kVariable:
        while (Peek().type == ItemType::kField) {
          const std::string_view field = Next().val;
          // text grows to the whole as written, dots included, while chain gets the bare names:
          // "$x.a.b" has the chain a, b.
          arg.text.append(field);
          arg.chain.emplace_back(field.substr(1));
        }
        arg.offset = chain_pos;
        return true;
      case ArgKind::kSub:
      case ArgKind::kIdent:
        break;
      default:
        Errorf("unexpected . after term " + base::Quote(Text(arg)));
        return true;
    }
    if (arg.kind == ArgKind::kIdent) {
      // a function's result and its fields: a parenthesized pipeline of the call alone
      Command call;
      // The operand moves into the call and arg is then reset, so nothing of the function is left
      // in the outer one. f.a is thereby held as (f).a, and bare records that the parentheses were
      // not in the source.
      call.args.push_back(std::move(arg));
      arg = Arg{};
      arg.kind = ArgKind::kSub;
      arg.sub = std::make_shared<Pipe>();
      arg.sub->cmds.push_back(std::move(call));
      arg.bare = true;
    }
    while (Peek().type == ItemType::kField) arg.chain.emplace_back(Next().val.substr(1));
    arg.offset = chain_pos;
    return true;
  }

  // True means that an item was taken as a term, even a faulty one; callers look at failed_ for
  // that. False puts the item back and reports nothing, so that it can end the command.
  bool Term(Arg& arg) {
    const Item token = NextNonSpace();
    arg.offset = token.pos;
    arg.text = std::string(token.val);
    switch (token.type) {
      case ItemType::kIdentifier:
        arg.kind = ArgKind::kIdent;
        arg.name = arg.text;
        arg.func = Lookup(arg.name);
        if (arg.func == nullptr) Errorf("function \"" + arg.name + "\" not defined");
        // An undefined function is a null pointer here, for which the answer is simply false.
        arg.short_circuit = IsShortCircuit(arg.func);
        return true;
      case ItemType::kDot:
        arg.kind = ArgKind::kDot;
        return true;
      case ItemType::kNil:
        arg.kind = ArgKind::kLiteral;
        arg.literal_kind = LiteralKind::kNil;
        return true;
      case ItemType::kVariable:
        arg.kind = ArgKind::kVariable;
        arg.name = arg.text;
        if (std::find(vars_.begin(), vars_.end(), arg.name) == vars_.end())
          Errorf("undefined variable \"" + arg.name + "\"");
        return true;
      case ItemType::kField:
        arg.kind = ArgKind::kField;
        arg.chain.push_back(arg.text.substr(1));
        return true;
      case ItemType::kBool:
        arg.kind = ArgKind::kLiteral;
        arg.literal_kind = LiteralKind::kBool;
        arg.literal = token.val == "true";
        return true;
      case ItemType::kCharConstant:
        arg.kind = ArgKind::kLiteral;
        CharConstant(arg);
        return true;
      case ItemType::kComplex:
        // the language's complex constants have no value a template holds
        Errorf("bad number syntax: " + base::Quote(arg.text));
        return true;
      case ItemType::kNumber:
        arg.kind = ArgKind::kLiteral;
        Number(arg);
        return true;
      case ItemType::kLeftParen: {
        // The depth is shared with the controls, so a parenthesis within nested controls has fewer
        // levels left.
        if (depth_ == kMaxDepth) {
          Errorf("max expression depth exceeded");
          return true;
        }
        arg.kind = ArgKind::kSub;
        // The offset is that of the first item inside, not of the parenthesis itself.
        arg.offset = PeekNonSpace().pos;
        ++depth_;
        arg.sub = std::make_shared<Pipe>(Pipeline("parenthesized pipeline", ItemType::kRightParen));
        --depth_;
        arg.text.clear();
        return true;
      }
      case ItemType::kString:
      case ItemType::kRawString: {
        arg.kind = ArgKind::kLiteral;
        arg.literal_kind = LiteralKind::kString;
        auto value = base::Unquote(token.val);
        if (!value) {
          Errorf(value.error().message());
        } else {
          arg.literal = std::move(*value);
        }
        return true;
      }
      default:
        Backup();
        return false;
    }
  }

  void CharConstant(Arg& arg) {
    const std::string_view text = arg.text;
    auto rune = base::UnquoteChar(text.substr(1), text[0]);
    if (!rune) {
      Errorf(rune.error().message());
      return;
    }
    // What is left must be the closing quote alone: 'a' leaves just that and gives 97, while 'ab'
    // leaves b' and fails.
    if (text.substr(1 + rune->size) != "'") {
      Errorf("malformed character constant: " + arg.text);
      return;
    }
    arg.literal_kind = LiteralKind::kNumber;
    arg.literal = static_cast<std::int64_t>(rune->value);
    arg.integer = static_cast<std::int64_t>(rune->value);
  }

  // A number's values: as an untyped constant (a float when written with a
  // fraction or exponent, else an integer) and as an integer parameter.
  void Number(Arg& arg) {
    const std::string& text = arg.text;
    arg.literal_kind = LiteralKind::kNumber;
    // An imaginary number such as 3i is refused, like the complex constants in Term.
    if (text.ends_with('i') &&
        base::ParseFloat(std::string_view(text).substr(0, text.size() - 1))) {
      Errorf("bad number syntax: " + base::Quote(text));
      return;
    }
    std::optional<std::int64_t> i;
    std::optional<std::uint64_t> u;
    std::optional<double> f;
    // Both readings are tried, as each covers what the other does not: -1 is only signed,
    // 18446744073709551615 only unsigned.
    if (auto r = base::ParseUint(text, 0, 64)) u = *r;
    if (auto r = base::ParseInt(text, 0, 64)) i = *r;
    const bool decimal_form = text.find_first_of(".eEpP") != std::string::npos;
    // Each branch that goes on sets f, so it can be read below without a test.
    if (i) {
      f = static_cast<double>(*i);
    } else if (u) {
      f = static_cast<double>(*u);
    } else if (auto r = base::ParseFloat(text)) {
      // An integer that only a float could hold, such as 99999999999999999999, is refused and not
      // rounded.
      if (!decimal_form) {
        Errorf("integer overflow: " + base::Quote(text));
        return;
      }
      f = *r;
      // 1e3 also serves as the integer 1000, while 1.5 has no integer value. The upper bound is
      // exclusive because 2^63 does not fit.
      if (*f >= -0x1p63 && *f < 0x1p63 && std::trunc(*f) == *f) i = static_cast<std::int64_t>(*f);
    } else {
      Errorf("illegal number syntax: " + base::Quote(text));
      return;
    }
    // The "e" in 0x1e is a digit but makes decimal_form true; this test keeps the constant the
    // integer 30. With a "p", as in 0x1p4, it is the float 16.
    const bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                         text.find_first_of("pP") == std::string::npos;
    arg.integer = i;
    if (!hex_int && decimal_form) {
      arg.literal = *f;
    } else if (i) {
      arg.literal = *i;
    } else {
      // The number fits only the unsigned range, so literal is not set; the parse goes on and the
      // flag tells of it.
      arg.overflows = true;
    }
  }

  // Whether the function is the language's and or or.
  static bool IsShortCircuit(const TemplateFunc* func) {
    // The address is compared and not the name, so a template's own function called "and" is not
    // taken for the language's.
    static const TemplateFunc* const kAnd = &Builtins().at("and");
    static const TemplateFunc* const kOr = &Builtins().at("or");
    return func == kAnd || func == kOr;
  }

  // The template's own function of that name, else the language's.
  const TemplateFunc* Lookup(const std::string& name) const {
    // A function of the template's own hides a built-in one of the same name. The pointer leads
    // into the map itself, so the map must outlive the parsed tree's use and keep the entry.
    if (auto own = tree_.funcs->find(name); own != tree_.funcs->end()) return &own->second;
    auto builtin = Builtins().find(name);
    return builtin == Builtins().end() ? nullptr : &builtin->second;
  }

  Tree& tree_;
  Lexer lex_;
  std::array<Item, 3> token_;
  int peek_count_ = 0;
  // Works as a stack that Control cuts back to its earlier length; the "$" at the bottom stays.
  std::vector<std::string_view> vars_{"$"};  // the variables in scope
  int range_depth_ = 0;
  int depth_ = 0;  // controls and parenthesized pipelines open
  int action_line_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

// The tree's source, name and funcs must be set before the call, as the parser reads them; root is
// the only part it writes.
base::Result<void> Parse(Tree& tree) { return Parser(tree).Run(); }

}  // namespace pkg::vemo::template_internal
