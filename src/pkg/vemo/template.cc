#include "pkg/vemo/template.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/base64.h"
#include "base/env.h"
#include "base/strconv.h"
#include "pkg/vemo/template_data.h"
#include "pkg/vemo/template_printf.h"

namespace pkg::vemo {
namespace {

using V = TemplateValue;

enum class ArgKind { kDot, kField, kVariable, kLiteral, kIdent, kSub };

struct Pipe;

struct Arg {
  ArgKind kind = ArgKind::kDot;
  std::string name;                // variable or function name
  std::vector<std::string> chain;  // fields after the operand
  V literal;
  std::shared_ptr<Pipe> sub;
  std::string text;  // as written, for error texts
  std::size_t offset = 0;
};

struct Command {
  std::vector<Arg> args;
};

struct Pipe {
  std::vector<std::string> decl;
  bool assign = false;  // "=" rather than ":="
  std::vector<Command> cmds;
};

enum class NodeKind { kText, kAction, kIf, kRange, kWith };

struct Node {
  NodeKind kind = NodeKind::kText;
  std::string text;
  Pipe pipe;
  std::vector<Node> list;
  std::vector<Node> else_list;
};

// One piece of the source: text, or the inside of an action.
struct Item {
  bool action = false;
  std::string text;
  std::size_t offset = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsRecord(const V& v) { return v.is_object() && v.contains(kTypeKey); }

bool IsHidden(const std::string& key) { return !key.empty() && key[0] == '\x01'; }

bool Truth(const V& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (IsRecord(v)) return true;
  return !v.empty();
}

// What toJson writes: a record's JSON form where it has one, otherwise its
// fields by their Go names.
V JsonForm(const V& v) {
  if (v.is_array()) {
    V out = V::array();
    for (const auto& e : v) out.push_back(JsonForm(e));
    return out;
  }
  if (!v.is_object()) return v;
  const bool record = IsRecord(v);
  if (auto json = v.find(kJsonKey); record && json != v.end()) return *json;
  V out = V::object();
  for (const auto& [k, e] : v.items())
    if (!record || !IsHidden(k)) out[k] = JsonForm(e);
  return out;
}

std::vector<std::string> SortedKeys(const V& map) {
  const bool record = IsRecord(map);
  std::vector<std::string> keys;
  for (const auto& [k, e] : map.items())
    if (!record || !IsHidden(k)) keys.push_back(k);
  if (!record) std::sort(keys.begin(), keys.end());
  return keys;
}

std::unexpected<base::Error> Err(std::string message) {
  return base::Fail(base::ErrorKind::kInvalidArgument, std::move(message));
}

}  // namespace

std::string TypeName(const V& v) {
  if (IsRecord(v)) return v[kTypeKey].get<std::string>();
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number_float()) return "float64";
  if (v.is_number()) return "int";
  if (v.is_array()) return "[]interface {}";
  if (v.is_object()) return "map[string]interface {}";
  return "nil";
}

std::string PrintValue(const V& v) {
  if (v.is_null()) return "<no value>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_float()) return base::FormatFloat(v.get<double>());
  std::string out;
  if (v.is_array()) {
    out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + PrintValue(v[i]);
    return out + "]";
  }
  const bool record = IsRecord(v);
  if (auto text = v.find(kTextKey); record && text != v.end()) return text->get<std::string>();
  // a reference to a record prints as the record with "&" in front
  out = !record ? "map[" : v[kTypeKey].get_ref<const std::string&>().starts_with('*') ? "&{" : "{";
  bool first = true;
  for (const auto& key : SortedKeys(v)) {
    out += first ? "" : " ";
    first = false;
    out += record ? PrintValue(v[key]) : key + ":" + PrintValue(v[key]);
  }
  return out + (record ? "}" : "]");
}

struct Template::Tree {
  std::string name;
  std::string source;
  FuncMap funcs;
  std::vector<Node> root;
};

namespace {

// "template: NAME:LINE: ..." for the line of offset in source.
std::string Where(const Template::Tree& tree, std::size_t offset, bool column) {
  const std::string_view head(tree.source.data(), std::min(offset, tree.source.size()));
  const auto line = 1 + std::count(head.begin(), head.end(), '\n');
  auto where = "template: " + tree.name + ":" + std::to_string(line);
  if (column) {
    const auto nl = head.rfind('\n');
    where += ":" + std::to_string(nl == std::string_view::npos ? offset : offset - nl - 1);
  }
  return where;
}

class Parser {
 public:
  explicit Parser(Template::Tree& tree) : tree_(tree) {}

  base::Result<void> Run() {
    if (auto r = Split(); !r) return r;
    std::string end;
    auto list = ParseList(end);
    if (!list) return std::unexpected(list.error());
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
        if (!pipe) return std::unexpected(pipe.error());
        list.push_back({kind, "", std::move(*pipe), {}, {}});
        continue;
      }
      auto node = ParseControl(kind, word, rest, offset);
      if (!node) return std::unexpected(node.error());
      list.push_back(std::move(*node));
    }
    return list;
  }

  base::Result<Node> ParseControl(NodeKind kind, const std::string& word, const std::string& rest,
                                  std::size_t offset) {
    Node node{kind, "", {}, {}, {}};
    auto pipe = ParsePipe(rest, offset + word.size());
    if (!pipe) return std::unexpected(pipe.error());
    if (pipe->cmds.empty()) return Fail(offset, "missing value for " + word);
    node.pipe = std::move(*pipe);
    std::string end;
    auto list = ParseList(end);
    if (!list) return std::unexpected(list.error());
    node.list = std::move(*list);
    if (end.empty()) return Fail(offset, "unexpected EOF");
    if (end != "end") {
      std::string rest_else = else_rest_;
      auto first = rest_else.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) {
        auto tail = ParseList(end);
        if (!tail) return std::unexpected(tail.error());
        if (end != "end") return Fail(last_, "expected end; found {{" + end + "}}");
        node.else_list = std::move(*tail);
      } else {
        rest_else = rest_else.substr(first);
        if (rest_else.compare(0, 3, "if ") != 0 || kind != NodeKind::kIf)
          return Fail(last_, "unexpected \"" + rest_else + "\" in else");
        auto chained = ParseControl(NodeKind::kIf, "if", rest_else.substr(2), last_);
        if (!chained) return std::unexpected(chained.error());
        node.else_list.push_back(std::move(*chained));
      }
    }
    return node;
  }

  // Tokens of an action's pipeline.
  base::Result<Pipe> ParsePipe(const std::string& text, std::size_t offset) {
    toks_.clear();
    if (auto r = Lex(text, offset); !r) return std::unexpected(r.error());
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
    if (!cmds) return std::unexpected(cmds.error());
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
          if (!inner) return std::unexpected(inner.error());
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

  Template::Tree& tree_;
  std::vector<Item> items_;
  std::size_t next_ = 0;
  std::size_t last_ = 0;
  std::string else_rest_;
  std::vector<Tok> toks_;
  std::size_t tok_ = 0;
};

// A failure inside one operand, placed at it by the executor.
struct ExecError {
  std::size_t offset;
  std::string at;
  std::string message;
};

template <class T = V>
using Exec = std::expected<T, ExecError>;

class Executor {
 public:
  explicit Executor(const Template::Tree& tree, const V& data) : tree_(tree), data_(data) {
    vars_.push_back({"$", V(), &data});
  }

  base::Result<std::string> Run() {
    // not vars_[0]: the variable list grows and moves while the walk runs
    if (auto r = Walk(tree_.root, data_); !r) {
      return Err(Where(tree_, r.error().offset, true) + ": executing \"" + tree_.name + "\" at <" +
                 r.error().at + ">: " + r.error().message);
    }
    return std::move(out_);
  }

 private:
  Exec<void> Walk(const std::vector<Node>& list, const V& dot) {
    for (const auto& node : list) {
      if (auto r = WalkNode(node, dot); !r) return r;
    }
    return {};
  }

  Exec<void> WalkNode(const Node& node, const V& dot) {
    switch (node.kind) {
      case NodeKind::kText:
        out_ += node.text;
        return {};
      case NodeKind::kAction: {
        auto value = EvalPipe(node.pipe, dot);
        if (!value) return std::unexpected(value.error());
        if (node.pipe.decl.empty()) out_ += PrintValue(*value);
        return {};
      }
      case NodeKind::kIf:
      case NodeKind::kWith: {
        const auto mark = vars_.size();
        auto value = EvalPipe(node.pipe, dot);
        if (!value) return std::unexpected(value.error());
        Exec<void> r;
        if (Truth(*value)) {
          r = Walk(node.list, node.kind == NodeKind::kWith ? *value : dot);
        } else {
          r = Walk(node.else_list, dot);
        }
        vars_.resize(mark);
        return r;
      }
      case NodeKind::kRange:
        return Range(node, dot);
    }
    return {};
  }

  Exec<void> Range(const Node& node, const V& dot) {
    const auto mark = vars_.size();
    const auto& decl = node.pipe.decl;
    auto value = EvalPipe(node.pipe, dot, false);
    if (!value) return std::unexpected(value.error());
    const Arg& first = node.pipe.cmds.front().args.front();
    // the element outlives its variable: the walk ends before the next one
    auto each = [&](const V& key, const V& element) -> Exec<void> {
      vars_.resize(mark);
      if (decl.size() == 1) vars_.push_back({decl[0], V(), &element});
      if (decl.size() == 2) {
        vars_.push_back({decl[0], key, nullptr});
        vars_.push_back({decl[1], V(), &element});
      }
      return Walk(node.list, element);
    };
    Exec<void> r;
    bool any = false;
    if (value->is_array()) {
      for (std::size_t i = 0; i < value->size() && r; ++i, any = true)
        r = each(static_cast<std::int64_t>(i), (*value)[i]);
    } else if (value->is_object() && !IsRecord(*value)) {
      for (const auto& key : SortedKeys(*value)) {
        if (!r) break;
        any = true;
        r = each(key, (*value)[key]);
      }
    } else if (value->is_number_integer()) {
      for (std::int64_t i = 0; i < value->get<std::int64_t>() && r; ++i, any = true) r = each(i, i);
    } else if (!value->is_null()) {
      return std::unexpected(
          ExecError{first.offset, first.text, "range can't iterate over " + PrintValue(*value)});
    }
    vars_.resize(mark);
    if (!r) return r;
    if (!any) return Walk(node.else_list, dot);
    return {};
  }

  // declare: whether the pipeline's variables take its value (range sets them itself).
  Exec<> EvalPipe(const Pipe& pipe, const V& dot, bool declare = true) {
    std::optional<V> value;
    for (const auto& cmd : pipe.cmds) {
      auto next = EvalCommand(cmd, dot, value);
      if (!next) return next;
      value = std::move(*next);
    }
    V result = value.value_or(V());
    if (declare && !pipe.decl.empty()) {
      if (pipe.assign) {
        auto var = std::find_if(vars_.rbegin(), vars_.rend(),
                                [&](const Var& v) { return v.name == pipe.decl[0]; });
        if (var == vars_.rend()) {
          const Arg& a = pipe.cmds.front().args.front();
          return std::unexpected(
              ExecError{a.offset, a.text, "undefined variable: " + pipe.decl[0]});
        }
        *var = {var->name, result, nullptr};
      } else {
        vars_.push_back({pipe.decl.back(), result, nullptr});
      }
    }
    return result;
  }

  Exec<> EvalCommand(const Command& cmd, const V& dot, const std::optional<V>& final) {
    const Arg& first = cmd.args.front();
    if (first.kind == ArgKind::kIdent) return Call(first, cmd.args, dot, final);
    if (cmd.args.size() > 1 || final) {
      return std::unexpected(
          ExecError{first.offset, first.text, "can't give argument to non-function " + first.text});
    }
    return EvalArg(first, dot);
  }

  Exec<> Call(const Arg& fn, const std::vector<Arg>& args, const V& dot,
              const std::optional<V>& final) {
    std::vector<V> values;
    const bool logic = fn.name == "and" || fn.name == "or";
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto v = EvalArg(args[i], dot);
      if (!v) return v;
      values.push_back(std::move(*v));
      // and / or stop at the first value that decides them
      if (logic && Truth(values.back()) == (fn.name == "or")) return values.back();
    }
    if (final) values.push_back(*final);
    if (logic && !values.empty() && final && Truth(values.back()) == (fn.name == "or"))
      return values.back();
    auto fail = [&](const std::string& message) {
      return std::unexpected(ExecError{fn.offset, fn.name, message});
    };
    auto result = Builtin(fn.name, values);
    if (!result) return fail("error calling " + fn.name + ": " + result.error().message());
    if (*result) return std::move(**result);
    const auto f = tree_.funcs.find(fn.name);
    auto called = f->second(values);
    if (!called) return fail("error calling " + fn.name + ": " + called.error().message());
    return std::move(*called);
  }

  Exec<> EvalArg(const Arg& arg, const V& dot) {
    switch (arg.kind) {
      case ArgKind::kDot:
        return dot;
      case ArgKind::kLiteral:
        return arg.literal;
      case ArgKind::kField:
        return Chain(arg, dot);
      case ArgKind::kVariable: {
        auto var = std::find_if(vars_.rbegin(), vars_.rend(),
                                [&](const Var& v) { return v.name == arg.name; });
        if (var == vars_.rend())
          return std::unexpected(
              ExecError{arg.offset, arg.text, "undefined variable: " + arg.name});
        return Chain(arg, var->value());
      }
      case ArgKind::kIdent:
        return Call(arg, {arg}, dot, std::nullopt);
      case ArgKind::kSub: {
        auto value = EvalPipe(*arg.sub, dot);
        if (!value) return value;
        return Chain(arg, *value);
      }
    }
    return V();
  }

  // Walks the fields by reference and copies only what they lead to.
  Exec<> Chain(const Arg& arg, const V& start) {
    static const V kNull;
    const V* value = &start;
    for (const auto& field : arg.chain) {
      const bool record = IsRecord(*value);
      if (value->is_object()) {
        auto it = value->find(field);
        if (it != value->end()) {
          value = &*it;
          continue;
        }
        if (!record) {
          value = &kNull;
          continue;
        }
      }
      if (value->is_null()) {
        return std::unexpected(
            ExecError{arg.offset, arg.text, "nil pointer evaluating interface {}." + field});
      }
      return std::unexpected(ExecError{
          arg.offset, arg.text, "can't evaluate field " + field + " in type " + TypeName(*value)});
    }
    return *value;
  }

  // The built-in function's value; nullopt when name is none of them.
  static base::Result<std::optional<V>> Builtin(const std::string& name,
                                                const std::vector<V>& args) {
    auto need = [&](std::size_t n) -> base::Result<void> {
      if (args.size() < n)
        return Err("wrong number of args for " + name + ": want " + std::to_string(n) + " got " +
                   std::to_string(args.size()));
      return {};
    };
    if (name == "and" || name == "or") {
      if (auto r = need(1); !r) return std::unexpected(r.error());
      return args.back();
    }
    if (name == "not") {
      if (auto r = need(1); !r) return std::unexpected(r.error());
      return V(!Truth(args[0]));
    }
    if (name == "eq" || name == "ne") {
      if (auto r = need(2); !r) return std::unexpected(r.error());
      bool equal = false;
      for (std::size_t i = 1; i < args.size() && !equal; ++i) {
        auto e = Equal(args[0], args[i]);
        if (!e) return std::unexpected(e.error());
        equal = *e;
        if (name == "ne") break;
      }
      return V(name == "eq" ? equal : !equal);
    }
    if (name == "len") {
      if (auto r = need(1); !r) return std::unexpected(r.error());
      const V& v = args[0];
      if (v.is_string())
        return V(static_cast<std::int64_t>(v.get_ref<const std::string&>().size()));
      if (v.is_array() || (v.is_object() && !IsRecord(v)))
        return V(static_cast<std::int64_t>(v.size()));
      return Err("len of type " + TypeName(v));
    }
    if (name == "index") {
      if (auto r = need(1); !r) return std::unexpected(r.error());
      V v = args[0];
      for (std::size_t i = 1; i < args.size(); ++i) {
        if (v.is_array() && args[i].is_number_integer()) {
          const auto at = args[i].get<std::int64_t>();
          if (at < 0 || at >= static_cast<std::int64_t>(v.size()))
            return Err("error calling index: index out of range: " + std::to_string(at));
          v = V(v[at]);
        } else if (v.is_object() && !IsRecord(v) && args[i].is_string()) {
          const auto& key = args[i].get_ref<const std::string&>();
          v = v.contains(key) ? V(v[key]) : V();
        } else if (v.is_null()) {
          return Err("index of untyped nil");
        } else {
          return Err("can't index item of type " + TypeName(v));
        }
      }
      return v;
    }
    if (name == "printf") {
      if (auto r = need(1); !r) return std::unexpected(r.error());
      return V(Printf(args));
    }
    return std::optional<V>();
  }

  static base::Result<bool> Equal(const V& a, const V& b) {
    if (a.is_number() && b.is_number()) {
      if (a.is_number_float() != b.is_number_float())
        return Err("incompatible types for comparison");
      return a == b;
    }
    if (a.type() != b.type() || a.is_array() || a.is_object())
      return Err(a.type() != b.type() ? "incompatible types for comparison"
                                      : "non-comparable type " + PrintValue(a));
    return a == b;
  }

  static std::string Printf(const std::vector<V>& args) {
    const std::string format =
        args[0].is_string() ? args[0].get<std::string>() : PrintValue(args[0]);
    return Sprintf(format, std::vector<V>(args.begin() + 1, args.end()));
  }

  const Template::Tree& tree_;
  const V& data_;
  // A variable: a value of its own, or one that outlives it (the data, a range element).
  struct Var {
    std::string name;
    V own;
    const V* ref;
    const V& value() const { return ref != nullptr ? *ref : own; }
  };

  std::vector<Var> vars_;
  std::string out_;
};

std::string Text(const V& v) { return v.is_null() ? "<nil>" : PrintValue(v); }

base::Result<void> Want(const std::vector<V>& args, std::size_t n, const char* name) {
  if (args.size() != n)
    return Err(std::string("wrong number of args for ") + name + ": want " + std::to_string(n) +
               " got " + std::to_string(args.size()));
  return {};
}

std::string Indent(std::int64_t n, const std::string& s) {
  const std::string pad(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), ' ');
  std::string out = pad;
  for (char c : s) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

template <class F>
TemplateFunc Unary(const char* name, F f) {
  return [name, f](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, name); !r) return std::unexpected(r.error());
    return V(f(Text(args[0])));
  };
}

FuncMap BuildFuncs() {
  FuncMap funcs;
  funcs["quote"] = [](const std::vector<V>& args) -> base::Result<V> {
    std::string out;
    for (const auto& a : args) {
      if (a.is_null()) continue;
      out += (out.empty() ? "" : " ") + base::Quote(Text(a));
    }
    return V(out);
  };
  funcs["squote"] = [](const std::vector<V>& args) -> base::Result<V> {
    std::string out;
    for (const auto& a : args) {
      if (a.is_null()) continue;
      out += (out.empty() ? "'" : " '") + Text(a) + "'";
    }
    return V(out);
  };
  funcs["default"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (args.empty()) return Err("wrong number of args for default: want at least 1 got 0");
    if (args.size() == 1 || !Truth(args[1])) return args[0];
    return args[1];
  };
  funcs["empty"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, "empty"); !r) return std::unexpected(r.error());
    return V(!Truth(args[0]));
  };
  funcs["toJson"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, "toJson"); !r) return std::unexpected(r.error());
    auto text = base::Marshal(JsonForm(args[0]));
    if (!text) return std::unexpected(text.error());
    return V(*text);
  };
  funcs["indent"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 2, "indent"); !r) return std::unexpected(r.error());
    if (!args[0].is_number_integer()) return Err("indent: width is not an integer");
    return V(Indent(args[0].get<std::int64_t>(), Text(args[1])));
  };
  funcs["nindent"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 2, "nindent"); !r) return std::unexpected(r.error());
    if (!args[0].is_number_integer()) return Err("nindent: width is not an integer");
    return V("\n" + Indent(args[0].get<std::int64_t>(), Text(args[1])));
  };
  funcs["replace"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 3, "replace"); !r) return std::unexpected(r.error());
    const std::string from = Text(args[0]), to = Text(args[1]);
    std::string s = Text(args[2]);
    if (from.empty()) return V(s);
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return V(s);
  };
  funcs["b64enc"] = Unary("b64enc", [](const std::string& s) { return base::Base64Encode(s); });
  funcs["lower"] = Unary("lower", [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  });
  funcs["upper"] = Unary("upper", [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  });
  funcs["trim"] = Unary("trim", [](const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  });
  funcs["getenv"] = Unary("getenv", [](const std::string& s) { return base::Getenv(s); });
  funcs["transformToJSONList"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, "transformToJSONList"); !r) return std::unexpected(r.error());
    std::vector<std::string> items;
    if (!args[0].is_null() && !args[0].is_array())
      return Err("transformToJSONList: argument is not a list");
    for (const auto& item : args[0]) {
      if (!item.is_string()) return Err("transformToJSONList: item is not a text");
      items.push_back(item.get<std::string>());
    }
    return V(transformToJSONList(items));
  };
  return funcs;
}

}  // namespace

std::string transformToJSONList(const std::vector<std::string>& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (item.empty()) continue;
    out += (first ? "" : ", ") + base::QuoteJson(item, false);
    first = false;
  }
  return out + "]";
}

const FuncMap& TemplateFuncs() {
  static const FuncMap funcs = BuildFuncs();
  return funcs;
}

base::Result<Template> Template::Parse(const std::string& name, const std::string& text,
                                       const FuncMap& funcs) {
  auto tree = std::make_shared<Tree>();
  tree->name = name;
  tree->source = text;
  tree->funcs = funcs;
  Parser parser(*tree);
  if (auto r = parser.Run(); !r) return std::unexpected(r.error());
  return Template(std::move(tree));
}

base::Result<std::string> Template::Execute(const TemplateValue& data) const {
  return Executor(*tree_, data).Run();
}

}  // namespace pkg::vemo
