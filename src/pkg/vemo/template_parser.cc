#include "pkg/vemo/template_parser.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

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

  // The "}}" that ends the action starting at begin, skipping quoted text.
  std::size_t FindClose(std::size_t begin) const {
    const std::string& s = tree_.source;
    for (std::size_t i = begin; i + 1 < s.size(); ++i) {
      if (s[i] == '"' || s[i] == '`') {
        const char q = s[i];
        std::size_t j = i + 1;
        for (; j < s.size() && s[j] != q; ++j)
          if (q == '"' && s[j] == '\\') ++j;
        // an unterminated string is left for the lexer to report
        if (j < s.size()) i = j;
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
    char kind;  // f field, v variable, . dot, s literal, i identifier, | ( ) : = ,
    std::string text;
    std::vector<std::string> chain;
    V literal;
    std::size_t offset;
  };

  base::Result<void> Lex(const std::string& t, std::size_t base_offset) {
    std::size_t i = 0;
    auto chain = [&](std::vector<std::string>& out) {
      while (i < t.size() && t[i] == '.' && i + 1 < t.size() &&
             (std::isalpha(static_cast<unsigned char>(t[i + 1])) || t[i + 1] == '_')) {
        std::size_t j = ++i;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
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
      Tok tok{c, "", {}, nullptr, at};
      const std::size_t start = i;
      if (c == '|' || c == '(' || c == ',' || c == '=') {
        ++i;
      } else if (c == ')') {
        ++i;
        chain(tok.chain);
      } else if (c == ':' && i + 1 < t.size() && t[i + 1] == '=') {
        i += 2;
      } else if (c == '.') {
        chain(tok.chain);
        if (tok.chain.empty()) {
          tok.kind = '.';
          ++i;
        } else {
          tok.kind = 'f';
        }
      } else if (c == '$') {
        std::size_t j = i + 1;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        tok.kind = 'v';
        tok.text = t.substr(i, j - i);
        i = j;
        chain(tok.chain);
      } else if (c == '"' || c == '`') {
        std::string value;
        std::size_t j = i + 1;
        for (; j < t.size() && t[j] != c; ++j) {
          if (c == '"' && t[j] == '\\' && j + 1 < t.size()) {
            const char e = t[++j];
            value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          } else {
            value += t[j];
          }
        }
        if (j >= t.size()) return Fail(at, "unterminated quoted string");
        i = j + 1;
        tok.kind = 's';
        tok.literal = value;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 ((c == '-' || c == '+') && i + 1 < t.size() &&
                  std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
        std::size_t j = i + 1;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '.')) ++j;
        const std::string number = t.substr(i, j - i);
        tok.kind = 's';
        try {
          std::size_t used = 0;
          if (number.find_first_of(".eE") != std::string::npos &&
              number.find("0x") == std::string::npos) {
            tok.literal = std::stod(number, &used);
          } else {
            tok.literal = static_cast<std::int64_t>(std::stoll(number, &used, 0));
          }
          if (used != number.size()) throw std::invalid_argument(number);
        } catch (const std::exception&) {
          return Fail(at, "bad number syntax: \"" + number + "\"");
        }
        i = j;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        tok.text = t.substr(i, j - i);
        i = j;
        if (tok.text == "true" || tok.text == "false") {
          tok.kind = 's';
          tok.literal = tok.text == "true";
        } else if (tok.text == "nil") {
          tok.kind = 's';
        } else {
          tok.kind = 'i';
          if (!IsBuiltin(tok.text) && !tree_.funcs.contains(tok.text))
            return Fail(at, "function \"" + tok.text + "\" not defined");
        }
      } else {
        return Fail(at, std::string("unexpected \"") + c + "\" in command");
      }
      if (tok.kind == 'f') tok.text = t.substr(start, i - start);
      toks_.push_back(std::move(tok));
    }
    return {};
  }

  static bool IsBuiltin(std::string_view name) {
    for (const char* b : {"and", "or", "not", "eq", "ne", "len", "index", "printf"})
      if (name == b) return true;
    return false;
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
      arg.text = tok.text;
      switch (tok.kind) {
        case '.':
          arg.kind = ArgKind::kDot;
          arg.text = ".";
          break;
        case 'f':
          arg.kind = ArgKind::kField;
          arg.chain = tok.chain;
          break;
        case 'v':
          arg.kind = ArgKind::kVariable;
          arg.name = tok.text;
          arg.chain = tok.chain;
          for (const auto& f : tok.chain) arg.text += "." + f;
          break;
        case 's':
          arg.kind = ArgKind::kLiteral;
          arg.literal = tok.literal;
          break;
        case 'i':
          arg.kind = ArgKind::kIdent;
          arg.name = tok.text;
          break;
        case '(': {
          auto inner = ParseCommands(tok.offset, true);
          if (!inner) return base::Fail(inner.error());
          if (tok_ >= toks_.size()) return Fail(tok.offset, "unclosed left paren");
          arg.kind = ArgKind::kSub;
          arg.sub = std::make_shared<Pipe>(Pipe{{}, false, std::move(*inner)});
          arg.chain = toks_[tok_++].chain;
          arg.text = "(...)";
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
