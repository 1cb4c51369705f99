#include "pkg/vemo/template_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "base/strconv.h"
#include "pkg/vemo/template_builtins.h"
#include "pkg/vemo/template_printf.h"

namespace pkg::vemo::template_internal {
namespace {

using V = TemplateValue;

// One piece of the source: text, or the inside of an action.
struct Item {
  bool action = false;
  std::string text;
  std::size_t offset = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
 public:
  explicit Parser(Tree& tree) : tree_(tree) {}

  base::Result<void> Run() {
    if (auto r = Split(); !r) return r;
    std::string end;
    auto list = ParseList(end);
    if (!list) return base::Fail(list.error());
    if (!end.empty()) return Fail(last_, "unexpected {{" + end + "}}");
    tree_.root = std::move(*list);
    return {};
  }

 private:
  std::unexpected<base::Error> Fail(std::size_t offset, const std::string& message) {
    return Err(Where(tree_, offset, false) + ": " + message);
  }

  // Cuts the source into text and actions, trimming beside "{{-" and "-}}".
  base::Result<void> Split() {
    const std::string& s = tree_.source;
    std::size_t pos = 0;
    bool trim_next = false;
    while (pos <= s.size()) {
      auto open = s.find("{{", pos);
      std::string text = s.substr(pos, open == std::string::npos ? std::string::npos : open - pos);
      if (trim_next) text.erase(0, std::min(text.find_first_not_of(" \t\r\n"), text.size()));
      if (open == std::string::npos) {
        if (!text.empty()) items_.push_back({false, text, pos});
        break;
      }
      std::size_t begin = open + 2;
      if (s.compare(begin, 2, "- ") == 0 || s.compare(begin, 2, "-\t") == 0 ||
          s.compare(begin, 2, "-\n") == 0 || s.compare(begin, 2, "-\r") == 0) {
        while (!text.empty() && IsSpace(text.back())) text.pop_back();
        begin += 2;
      }
      if (!text.empty()) items_.push_back({false, text, pos});
      std::size_t close = FindClose(begin);
      if (close == std::string::npos) return Fail(open, "unclosed action");
      std::size_t end = close;
      trim_next = false;
      if (end >= begin + 2 && s[end - 1] == '-' && IsSpace(s[end - 2])) {
        trim_next = true;
        end -= 2;
      }
      std::string inner = s.substr(begin, end - begin);
      auto first = inner.find_first_not_of(" \t\r\n");
      if (first != std::string::npos && inner.compare(first, 2, "/*") == 0) {
        auto last = inner.find_last_not_of(" \t\r\n");
        if (last < first + 3 || inner.compare(last - 1, 2, "*/") != 0)
          return Fail(open, "unclosed comment");
      } else {
        items_.push_back({true, inner, begin});
      }
      pos = close + 2;
    }
    return {};
  }

  // The "}}" that ends the action starting at begin, skipping quoted text
  // and character constants.
  std::size_t FindClose(std::size_t begin) const {
    const std::string& s = tree_.source;
    for (std::size_t i = begin; i + 1 < s.size(); ++i) {
      if (s[i] == '"' || s[i] == '`' || s[i] == '\'') {
        const char q = s[i];
        std::size_t j = i + 1;
        for (; j < s.size() && s[j] != q && (q == '`' || s[j] != '\n'); ++j)
          if (q != '`' && s[j] == '\\') ++j;
        // an unterminated one is left for the lexer to report
        if (j < s.size() && s[j] == q) i = j;
        continue;
      }
      if (s[i] == '/' && s[i + 1] == '*') {
        auto end = s.find("*/", i + 2);
        if (end == std::string::npos) return std::string::npos;
        i = end + 1;
        continue;
      }
      if (s[i] == '}' && s[i + 1] == '}') return i;
    }
    return std::string::npos;
  }

  // Nodes up to an {{else...}} or {{end}} (its keyword in end) or the source's end.
  base::Result<std::vector<Node>> ParseList(std::string& end) {
    std::vector<Node> list;
    end.clear();
    while (next_ < items_.size()) {
      const Item item = items_[next_++];
      last_ = item.offset;
      if (!item.action) {
        list.push_back({NodeKind::kText, item.text, {}, {}, {}});
        continue;
      }
      std::string_view body = item.text;
      std::size_t offset = item.offset;
      while (!body.empty() && IsSpace(body.front())) {
        body.remove_prefix(1);
        ++offset;
      }
      while (!body.empty() && IsSpace(body.back())) body.remove_suffix(1);
      std::string word(body.substr(0, std::min(body.find_first_of(" \t\r\n"), body.size())));
      std::string rest(body.substr(word.size()));
      if (word == "end" || word == "else") {
        end = std::string(body);
        else_rest_ = rest;
        return list;
      }
      NodeKind kind = NodeKind::kAction;
      if (word == "if") kind = NodeKind::kIf;
      if (word == "range") kind = NodeKind::kRange;
      if (word == "with") kind = NodeKind::kWith;
      if (word == "define" || word == "template" || word == "block")
        return Fail(offset, "unsupported action " + word);
      if (kind == NodeKind::kAction) {
        auto pipe = ParsePipe(std::string(body), offset);
        if (!pipe) return base::Fail(pipe.error());
        list.push_back({kind, "", std::move(*pipe), {}, {}});
        continue;
      }
      auto node = ParseControl(kind, word, rest, offset);
      if (!node) return base::Fail(node.error());
      list.push_back(std::move(*node));
    }
    return list;
  }

  base::Result<Node> ParseControl(NodeKind kind, const std::string& word, const std::string& rest,
                                  std::size_t offset) {
    Node node{kind, "", {}, {}, {}};
    auto pipe = ParsePipe(rest, offset + word.size());
    if (!pipe) return base::Fail(pipe.error());
    if (pipe->cmds.empty()) return Fail(offset, "missing value for " + word);
    node.pipe = std::move(*pipe);
    std::string end;
    auto list = ParseList(end);
    if (!list) return base::Fail(list.error());
    node.list = std::move(*list);
    if (end.empty()) return Fail(offset, "unexpected EOF");
    if (end != "end") {
      std::string rest_else = else_rest_;
      auto first = rest_else.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) {
        auto tail = ParseList(end);
        if (!tail) return base::Fail(tail.error());
        if (end != "end") return Fail(last_, "expected end; found {{" + end + "}}");
        node.else_list = std::move(*tail);
      } else {
        rest_else = rest_else.substr(first);
        if (rest_else.compare(0, 3, "if ") != 0 || kind != NodeKind::kIf)
          return Fail(last_, "unexpected \"" + rest_else + "\" in else");
        auto chained = ParseControl(NodeKind::kIf, "if", rest_else.substr(2), last_);
        if (!chained) return base::Fail(chained.error());
        node.else_list.push_back(std::move(*chained));
      }
    }
    return node;
  }

  // Tokens of an action's pipeline.
  base::Result<Pipe> ParsePipe(const std::string& text, std::size_t offset) {
    toks_.clear();
    if (auto r = Lex(text, offset); !r) return base::Fail(r.error());
    tok_ = 0;
    Pipe pipe;
    // "$x :=", "$x =", "$i, $v :="
    auto is_var = [&](std::size_t i) {
      return i < toks_.size() && toks_[i].kind == 'v' && toks_[i].chain.empty();
    };
    if (is_var(0) && toks_.size() > 1 && (toks_[1].kind == ':' || toks_[1].kind == '=')) {
      pipe.decl = {toks_[0].text};
      pipe.assign = toks_[1].kind == '=';
      tok_ = 2;
    } else if (is_var(0) && toks_.size() > 3 && toks_[1].kind == ',' && is_var(2) &&
               toks_[3].kind == ':') {
      pipe.decl = {toks_[0].text, toks_[2].text};
      tok_ = 4;
    }
    auto cmds = ParseCommands(offset, false);
    if (!cmds) return base::Fail(cmds.error());
    pipe.cmds = std::move(*cmds);
    if (!pipe.decl.empty() && pipe.cmds.empty()) return Fail(offset, "missing value for command");
    return pipe;
  }

  struct Tok {
    char kind = 0;  // f field, v variable, . dot, s literal, i identifier, | ( ) : = ,
    std::string text;
    std::vector<std::string> chain;
    V literal;
    LiteralKind literal_kind = LiteralKind::kNil;
    std::optional<std::int64_t> integer;
    bool overflows = false;
    std::size_t offset = 0;
    std::string name;                    // a variable's, before its fields
    const TemplateFunc* func = nullptr;  // an identifier's
  };

  static bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // The end of the number that starts at i: a sign, a base prefix, digits
  // with "_", a fraction and an exponent ("e" or, after "0x", "p").
  static std::size_t ScanNumber(const std::string& t, std::size_t i) {
    auto accept = [&](std::string_view set) {
      if (i < t.size() && set.find(t[i]) != std::string_view::npos) return ++i, true;
      return false;
    };
    auto run = [&](std::string_view set) {
      while (accept(set)) {
      }
    };
    static constexpr std::string_view kDecimal = "0123456789_";
    static constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
    accept("+-");
    std::string_view digits = kDecimal;
    if (accept("0")) {
      if (accept("xX")) {
        digits = kHex;
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    run(digits);
    if (accept(".")) run(digits);
    if ((digits == kDecimal && accept("eE")) || (digits == kHex && accept("pP"))) {
      accept("+-");
      run(kDecimal);
    }
    return i;
  }

  // A number's values: as an untyped constant (a float when written with a
  // fraction or exponent, else an integer) and as an integer parameter.
  base::Result<void> Number(Tok& tok, const std::string& text) {
    tok.kind = 's';
    tok.literal_kind = LiteralKind::kNumber;
    std::optional<std::int64_t> i;
    std::optional<std::uint64_t> u;
    std::optional<double> f;
    if (auto r = base::ParseInt(text, 0, 64)) i = *r;
    if (auto r = base::ParseUint(text, 0, 64)) u = *r;
    const bool decimal_form = text.find_first_of(".eEpP") != std::string::npos;
    if (!i && !u) {
      auto r = base::ParseFloat(text);
      if (!r) return Fail(tok.offset, "illegal number syntax: " + base::Quote(text));
      if (!decimal_form) return Fail(tok.offset, "integer overflow: " + base::Quote(text));
      f = *r;
      if (*f >= -0x1p63 && *f < 0x1p63 && std::trunc(*f) == *f) i = static_cast<std::int64_t>(*f);
    } else if (i) {
      f = static_cast<double>(*i);
    } else {
      f = static_cast<double>(*u);
    }
    const bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                         text.find_first_of("pP") == std::string::npos;
    tok.integer = i;
    if (!hex_int && decimal_form) {
      tok.literal = *f;
    } else if (i) {
      tok.literal = *i;
    } else {
      tok.overflows = true;
    }
    return {};
  }

  // The quoted text from i (a string or character constant) up to its
  // closing quote, or an error naming what is left unterminated.
  base::Result<std::string> Quoted(const std::string& t, std::size_t& i, std::size_t at) {
    const char q = t[i];
    std::size_t j = i + 1;
    for (; j < t.size() && t[j] != q; ++j) {
      if (q == '`') continue;
      if (t[j] == '\\' && j + 1 < t.size() && t[j + 1] != '\n') {
        ++j;
      } else if (t[j] == '\\' || t[j] == '\n') {
        j = t.size();
      }
    }
    if (j >= t.size()) {
      return Fail(at, q == '`'   ? "unterminated raw quoted string"
                      : q == '"' ? "unterminated quoted string"
                                 : "unterminated character constant");
    }
    std::string raw = t.substr(i, j + 1 - i);
    i = j + 1;
    return raw;
  }

  base::Result<void> Lex(const std::string& t, std::size_t base_offset) {
    std::size_t i = 0;
    // Fields on ".", with where the first two start: a chain of several
    // stands where its second one does, as the language places it in messages.
    std::size_t starts[2] = {0, 0};
    auto chain = [&](std::vector<std::string>& out) {
      while (i < t.size() && t[i] == '.' && i + 1 < t.size() &&
             (std::isalpha(static_cast<unsigned char>(t[i + 1])) || t[i + 1] == '_')) {
        if (out.size() < 2) starts[out.size()] = base_offset + i;
        std::size_t j = ++i;
        while (j < t.size() && IsWordChar(t[j])) ++j;
        out.push_back(t.substr(i, j - i));
        i = j;
      }
    };
    while (i < t.size()) {
      const char c = t[i];
      const std::size_t at = base_offset + i;
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      Tok tok;
      tok.kind = c;
      tok.offset = at;
      const std::size_t start = i;
      const bool digit_next =
          i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1]));
      if (c == '|' || c == '(' || c == ',' || c == '=') {
        ++i;
      } else if (c == ')') {
        ++i;
        chain(tok.chain);
      } else if (c == ':' && i + 1 < t.size() && t[i + 1] == '=') {
        i += 2;
      } else if (c == '.' && !digit_next) {
        chain(tok.chain);
        if (tok.chain.empty()) {
          tok.kind = '.';
          ++i;
        } else {
          tok.kind = 'f';
          if (tok.chain.size() > 1) tok.offset = starts[1];
        }
      } else if (c == '$') {
        std::size_t j = i + 1;
        while (j < t.size() && IsWordChar(t[j])) ++j;
        tok.kind = 'v';
        tok.name = t.substr(i, j - i);
        i = j;
        chain(tok.chain);
        tok.text = t.substr(start, i - start);
        if (!tok.chain.empty()) tok.offset = starts[0];
      } else if (c == '"' || c == '`') {
        auto raw = Quoted(t, i, at);
        if (!raw) return base::Fail(raw.error());
        auto value = base::Unquote(*raw);
        if (!value) return Fail(at, value.error().message());
        tok.kind = 's';
        tok.literal_kind = LiteralKind::kString;
        tok.literal = std::move(*value);
        tok.text = std::move(*raw);
      } else if (c == '\'') {
        auto raw = Quoted(t, i, at);
        if (!raw) return base::Fail(raw.error());
        auto rune = base::UnquoteChar(std::string_view(*raw).substr(1), '\'');
        if (!rune) return Fail(at, rune.error().message());
        if (raw->size() != rune->size + 2) return Fail(at, "malformed character constant: " + *raw);
        tok.kind = 's';
        tok.literal_kind = LiteralKind::kNumber;
        tok.literal = static_cast<std::int64_t>(rune->value);
        tok.integer = static_cast<std::int64_t>(rune->value);
        tok.text = std::move(*raw);
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
        i = ScanNumber(t, i);
        if (i < t.size() && IsWordChar(t[i]))
          return Fail(at, "bad number syntax: " + base::Quote(t.substr(start, i + 1 - start)));
        tok.text = t.substr(start, i - start);
        if (auto r = Number(tok, tok.text); !r) return r;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < t.size() && IsWordChar(t[j])) ++j;
        tok.text = t.substr(i, j - i);
        i = j;
        if (tok.text == "true" || tok.text == "false") {
          tok.kind = 's';
          tok.literal_kind = LiteralKind::kBool;
          tok.literal = tok.text == "true";
        } else if (tok.text == "nil") {
          tok.kind = 's';
        } else {
          tok.kind = 'i';
          tok.func = Lookup(tok.text);
          if (tok.func == nullptr) return Fail(at, "function \"" + tok.text + "\" not defined");
        }
      } else if (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F) {
        return Fail(at, std::string("unexpected \"") + c + "\" in command");
      } else {
        const base::Rune r = base::DecodeRune(t, i);
        return Fail(at, "unrecognized character in action: " +
                            Sprintf("%#U", {V(static_cast<std::int64_t>(r.value))}));
      }
      if (tok.kind == 'f') tok.text = t.substr(start, i - start);
      toks_.push_back(std::move(tok));
    }
    return {};
  }

  // Whether the function is the language's and or or.
  static bool IsShortCircuit(const TemplateFunc* func) {
    static const TemplateFunc* const kAnd = &Builtins().at("and");
    static const TemplateFunc* const kOr = &Builtins().at("or");
    return func == kAnd || func == kOr;
  }

  // The template's own function of that name, else the language's.
  const TemplateFunc* Lookup(const std::string& name) const {
    if (auto own = tree_.funcs->find(name); own != tree_.funcs->end()) return &own->second;
    auto builtin = Builtins().find(name);
    return builtin == Builtins().end() ? nullptr : &builtin->second;
  }

  // Commands up to the end (or, inside parentheses, the ")").
  base::Result<std::vector<Command>> ParseCommands(std::size_t offset, bool nested) {
    std::vector<Command> cmds;
    Command cmd;
    while (tok_ < toks_.size()) {
      Tok& tok = toks_[tok_];
      if (tok.kind == ')') {
        if (!nested) return Fail(tok.offset, "unexpected right paren");
        break;
      }
      ++tok_;
      if (tok.kind == '|') {
        if (cmd.args.empty()) return Fail(tok.offset, "missing command");
        cmds.push_back(std::move(cmd));
        cmd = {};
        continue;
      }
      Arg arg;
      arg.offset = tok.offset;
      arg.text = std::move(tok.text);
      switch (tok.kind) {
        case '.':
          arg.kind = ArgKind::kDot;
          arg.text = ".";
          break;
        case 'f':
          arg.kind = ArgKind::kField;
          arg.chain = std::move(tok.chain);
          break;
        case 'v':
          arg.kind = ArgKind::kVariable;
          arg.name = std::move(tok.name);
          arg.chain = std::move(tok.chain);
          break;
        case 's':
          arg.kind = ArgKind::kLiteral;
          arg.literal = std::move(tok.literal);
          arg.literal_kind = tok.literal_kind;
          arg.integer = tok.integer;
          arg.overflows = tok.overflows;
          break;
        case 'i':
          arg.kind = ArgKind::kIdent;
          arg.name = arg.text;
          arg.func = tok.func;
          arg.short_circuit = IsShortCircuit(tok.func);
          break;
        case '(': {
          auto inner = ParseCommands(tok.offset, true);
          if (!inner) return base::Fail(inner.error());
          if (tok_ >= toks_.size()) return Fail(tok.offset, "unclosed left paren");
          arg.kind = ArgKind::kSub;
          arg.chain = std::move(toks_[tok_++].chain);
          arg.sub = std::make_shared<Pipe>(Pipe{{}, false, std::move(*inner)});
          break;
        }
        default:
          return Fail(tok.offset, "unexpected \"" + std::string(1, tok.kind) + "\" in command");
      }
      cmd.args.push_back(std::move(arg));
    }
    if (!cmd.args.empty())
      cmds.push_back(std::move(cmd));
    else if (!cmds.empty())
      return Fail(offset, "missing command");
    return cmds;
  }

  Tree& tree_;
  std::vector<Item> items_;
  std::size_t next_ = 0;
  std::size_t last_ = 0;
  std::string else_rest_;
  std::vector<Tok> toks_;
  std::size_t tok_ = 0;
};

}  // namespace

base::Result<void> Parse(Tree& tree) { return Parser(tree).Run(); }

}  // namespace pkg::vemo::template_internal
