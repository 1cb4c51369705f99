#include "pkg/vemo/template_executor.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>

#include "pkg/vemo/template_data.h"

namespace pkg::vemo::template_internal {
namespace {

using V = TemplateValue;

// A failure inside one operand, placed at it by the executor.
struct ExecError {
  std::size_t offset;
  std::string at;
  std::string message;
};

template <class T = V>
using Exec = std::expected<T, ExecError>;

// A value as a walk holds it: whether it was taken straight from a map or a
// list of plain data, so that it has no type of its own in messages, and the
// type of a list where the list does not tell it (Executor::list_type_).
struct Dot {
  const V& value;
  bool untyped = false;
  std::string_view list_type = {};
};

constexpr std::string_view kPlainList = "[]interface {}";

// The type of a list that plain data holds; empty for any other value.
std::string_view PlainListType(const V& v) { return v.is_array() ? kPlainList : ""; }

// Whether the data holds unsigned integers outside its records.
bool HasUntypedUnsigned(const V& v) {
  if (v.is_number_unsigned()) return true;
  if (v.is_array()) return std::ranges::any_of(v, HasUntypedUnsigned);
  if (!v.is_object() || IsRecord(v)) return false;
  return std::ranges::any_of(v.items(),
                             [](const auto& item) { return HasUntypedUnsigned(item.value()); });
}

// Plain data knows no unsigned integers: one within the signed range is an
// integer, a larger one a float, as a number read from JSON is.
void SignUntyped(V& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      v = static_cast<std::int64_t>(u);
    } else {
      v = static_cast<double>(u);
    }
  } else if (v.is_array()) {
    for (auto& e : v) SignUntyped(e);
  } else if (v.is_object() && !IsRecord(v)) {
    for (auto& [k, e] : v.items()) SignUntyped(e);
  }
}

class Executor {
 public:
  explicit Executor(const Tree& tree, const V& data) : tree_(tree), data_(data) {
    vars_.push_back({"$", V(), &data, false, PlainListType(data)});
  }

  base::Result<std::string> Run() {
    // not vars_[0]: the variable list grows and moves while the walk runs
    if (auto r = Walk(tree_.root, {data_, false, PlainListType(data_)}); !r) {
      return Err(Where(tree_, r.error().offset, true) + ": executing \"" + tree_.name + "\" at <" +
                 r.error().at + ">: " + r.error().message);
    }
    return std::move(out_);
  }

 private:
  // Errors stand at the operand or command evaluated last.
  void At(const Arg& arg) { at_ = {arg.offset, &arg, nullptr}; }
  void At(const Command& cmd) { at_ = {cmd.args.front().offset, nullptr, &cmd}; }

  std::unexpected<ExecError> Fail(std::string message) const {
    return std::unexpected(ExecError{
        at_.offset, at_.arg != nullptr ? Text(*at_.arg) : Text(*at_.cmd), std::move(message)});
  }

  Exec<void> Walk(const std::vector<Node>& list, const Dot& dot) {
    for (const auto& node : list) {
      if (auto r = WalkNode(node, dot); !r) return r;
      if (jump_ != Jump::kNone) break;
    }
    return {};
  }

  Exec<void> WalkNode(const Node& node, const Dot& dot) {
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
          r = Walk(node.list, node.kind == NodeKind::kWith ? Dot{*value, false, list_type_} : dot);
        } else {
          r = Walk(node.else_list, dot);
        }
        vars_.resize(mark);
        return r;
      }
      case NodeKind::kRange:
        return Range(node, dot);
      case NodeKind::kBreak:
        jump_ = Jump::kBreak;
        return {};
      case NodeKind::kContinue:
        jump_ = Jump::kContinue;
        return {};
    }
    return {};
  }

  Exec<void> Range(const Node& node, const Dot& dot) {
    const auto mark = vars_.size();
    const auto& decl = node.pipe.decl;
    auto value = EvalPipe(node.pipe, dot, false);
    if (!value) return std::unexpected(value.error());
    const std::string_view list_type = list_type_;
    // The variables hold the whole value until the first element, and in the
    // else branch when there is none.
    for (const auto& name : decl) {
      if (!node.pipe.assign) {
        vars_.push_back({name, V(), &*value, false, list_type});
        continue;
      }
      auto var =
          std::find_if(vars_.rbegin(), vars_.rend(), [&](const Var& v) { return v.name == name; });
      if (var == vars_.rend()) return Fail("undefined variable: " + name);
      *var = {name, *value, nullptr, false, list_type};
    }
    const auto body = vars_.size();
    // The elements of a record's list or map have its elements' type; those
    // of plain data, or of a list a function gave, none of their own.
    const bool untyped =
        value->is_array() ? list_type.empty() || list_type == kPlainList : !IsTypedMap(*value);
    auto element_dot = [&](const V& element) {
      return Dot{element, untyped, untyped ? PlainListType(element) : ""};
    };
    // Each step sets the variables on top, which after "=" are whatever was
    // declared last, and which then keep what they were given; after ":="
    // the element outlives its variable: the walk ends before the next one.
    auto each = [&](const V& key, const V& element) -> Exec<void> {
      vars_.resize(body);
      Var& last = vars_[body - 1];
      const Dot d = element_dot(element);
      last = node.pipe.assign ? Var{last.name, element, nullptr, untyped, d.list_type}
                              : Var{last.name, V(), &element, untyped, d.list_type};
      if (decl.size() == 2) vars_[body - 2] = {vars_[body - 2].name, key, nullptr, false};
      return Walk(node.list, d);
    };
    // whether the loop goes on: a break ends it, a continue only its step
    auto walk = [&](const V& key, const V& element) -> Exec<bool> {
      auto step = decl.empty() ? Walk(node.list, element_dot(element)) : each(key, element);
      if (!step) return std::unexpected(step.error());
      const bool stop = jump_ == Jump::kBreak;
      jump_ = Jump::kNone;
      return !stop;
    };
    Exec<bool> r = true;
    bool any = false;
    if (value->is_array()) {
      for (std::size_t i = 0; i < value->size() && r && *r; ++i, any = true)
        r = walk(static_cast<std::int64_t>(i), (*value)[i]);
    } else if (value->is_object() && !IsRecord(*value)) {
      for (const auto& key : SortedKeys(*value)) {
        if (!r || !*r) break;
        any = true;
        r = walk(key, (*value)[key]);
      }
    } else if (!IsMissing(*value)) {
      vars_.resize(mark);
      // a reference is named by what it leads to
      return Fail("range can't iterate over " + PrintValue(*value));
    }
    if (!r) {
      vars_.resize(mark);
      return std::unexpected(r.error());
    }
    Exec<void> done;
    if (!any) done = Walk(node.else_list, dot);
    vars_.resize(mark);
    return done;
  }

  // declare: whether the pipeline's variables take its value (range sets them itself).
  Exec<> EvalPipe(const Pipe& pipe, const Dot& dot, bool declare = true) {
    std::optional<V> value;
    std::string_view value_type;
    for (const auto& cmd : pipe.cmds) {
      auto next = EvalCommand(cmd, dot, value, value_type);
      if (!next) return next;
      value = std::move(*next);
      value_type = list_type_;
      // what a command hands on has a type of its own, and null is no value
      if (value->is_null()) value = Missing();
    }
    V result = value ? std::move(*value) : Missing();
    list_type_ = value_type;
    if (declare && !pipe.decl.empty()) {
      if (pipe.assign) {
        auto var = std::find_if(vars_.rbegin(), vars_.rend(),
                                [&](const Var& v) { return v.name == pipe.decl[0]; });
        if (var == vars_.rend()) {
          At(pipe.cmds.front().args.front());
          return Fail("undefined variable: " + pipe.decl[0]);
        }
        *var = {var->name, result, nullptr, false, value_type};
      } else {
        vars_.push_back({pipe.decl.back(), result, nullptr, false, value_type});
      }
    }
    return result;
  }

  // final: the previous command's value, and the type of it when a list.
  Exec<> EvalCommand(const Command& cmd, const Dot& dot, const std::optional<V>& final,
                     std::string_view final_type) {
    const Arg& first = cmd.args.front();
    if (first.kind == ArgKind::kIdent) return Call(first, &cmd, dot, final, final_type);
    At(first);
    if (cmd.args.size() > 1 || final) {
      // a field is no function either, but says so in its own words
      if (first.kind != ArgKind::kLiteral && !first.chain.empty()) return EvalArg(first, dot, true);
      return Fail("can't give argument to non-function " + Text(first));
    }
    if (first.kind == ArgKind::kLiteral && first.literal_kind == LiteralKind::kNil)
      return Fail("nil is not a command");
    return EvalArg(first, dot);
  }

  // A function's call: cmd holds the name and the operands, or is null for a
  // name without operands standing as an operand itself.
  Exec<> Call(const Arg& fn, const Command* cmd, const Dot& dot, const std::optional<V>& final,
              std::string_view final_type = {}) {
    At(fn);
    const TemplateFunc& func = *fn.func;
    const std::size_t given = cmd != nullptr ? cmd->args.size() - 1 : 0;
    const std::size_t count = given + (final ? 1 : 0);
    const std::size_t fixed = func.params.size() - (func.variadic ? 1 : 0);
    if (func.variadic ? count < fixed : count != fixed) {
      return Fail("wrong number of args for " + fn.name + ": want " +
                  (func.variadic ? "at least " : "") + std::to_string(fixed) + " got " +
                  std::to_string(func.variadic ? given : count));
    }
    auto param = [&](std::size_t i) { return i < fixed ? func.params[i] : func.params.back(); };
    const bool logic = fn.short_circuit;
    std::vector<V> values;
    values.reserve(count);
    std::vector<std::string_view> types;
    if (func.typed_call) types.reserve(count);
    for (std::size_t i = 1; i <= given; ++i) {
      auto v = EvalParam(cmd->args[i], param(i - 1), dot);
      if (!v) return v;
      // and / or stop at the first value that decides them
      if (logic && Truth(*v) == (fn.name == "or")) return v;
      values.push_back(std::move(*v));
      if (func.typed_call) types.push_back(list_type_);
    }
    if (final) {
      auto v = Convert(*final, param(given), final_type);
      if (!v) return v;
      values.push_back(std::move(*v));
      if (func.typed_call) types.push_back(final_type);
    }
    if (logic) return std::move(values.back());
    list_type_ = {};
    auto called = func.typed_call ? func.typed_call(values, types) : func.call(values);
    if (!called) {
      if (cmd != nullptr) At(*cmd);
      return Fail("error calling " + fn.name + ": " + called.error().message());
    }
    return std::move(*called);
  }

  // An operand as a parameter of the kind takes it: a constant must be of
  // that kind as written, a value as it is.
  Exec<> EvalParam(const Arg& arg, Param param, const Dot& dot) {
    if (arg.kind != ArgKind::kLiteral) {
      auto v = EvalArg(arg, dot);
      if (!v) return v;
      return Convert(std::move(*v), param, list_type_);
    }
    At(arg);
    list_type_ = {};
    const bool nil = arg.literal_kind == LiteralKind::kNil;
    switch (param) {
      case Param::kValue:
        if (nil) return Missing();
        break;
      case Param::kAny:
        break;
      case Param::kString:
        if (nil) return Fail("cannot assign nil to string");
        if (arg.literal_kind != LiteralKind::kString)
          return Fail("expected string; found " + arg.text);
        break;
      case Param::kInt:
        if (nil) return Fail("cannot assign nil to int");
        if (!arg.integer) return Fail("expected integer; found " + arg.text);
        return V(*arg.integer);
      case Param::kStrings:
        if (nil) return V::array();
        return Fail("can't handle " + arg.text + " for arg of type []string");
    }
    return EvalArg(arg, dot);
  }

  // A value as a parameter of the kind takes it; list_type names a list's
  // type where the list does not tell it.
  Exec<> Convert(V v, Param param, std::string_view list_type) const {
    auto refuse = [&](const char* want) {
      if (IsMissing(v)) return Fail(std::string("invalid value; expected ") + want);
      return Fail(std::string("wrong type for value; expected ") + want + "; got " +
                  (v.is_null() ? "interface {}" : TypeName(v, list_type)));
    };
    switch (param) {
      case Param::kValue:
        return v;
      case Param::kAny:
        if (IsMissing(v)) return V();
        return v;
      case Param::kString:
        if (!v.is_string()) return refuse("string");
        return v;
      case Param::kInt:
        if (!v.is_number_integer() || v.is_number_unsigned()) return refuse("int");
        return v;
      case Param::kStrings:
        if (IsMissing(v)) return V::array();
        if (!v.is_array()) return refuse("[]string");
        // a list of texts: a record's by its type, one a function gave by its elements
        if (!list_type.empty() ? list_type != "[]string"
                               : !std::ranges::all_of(v, [](const V& e) { return e.is_string(); }))
          return refuse("[]string");
        return v;
    }
    return v;
  }

  // has_args: the operand stands first in a command with operands after it.
  Exec<> EvalArg(const Arg& arg, const Dot& dot, bool has_args = false) {
    At(arg);
    list_type_ = {};
    switch (arg.kind) {
      case ArgKind::kDot:
        list_type_ = dot.list_type;
        return dot.value;
      case ArgKind::kLiteral:
        if (arg.overflows) return Fail(arg.text + " overflows int");
        if (arg.literal_kind == LiteralKind::kNil) return V();
        return arg.literal;
      case ArgKind::kField:
        return Chain(arg, dot, has_args);
      case ArgKind::kVariable: {
        auto var = std::find_if(vars_.rbegin(), vars_.rend(),
                                [&](const Var& v) { return v.name == arg.name; });
        if (var == vars_.rend()) return Fail("undefined variable: " + arg.name);
        return Chain(arg, {var->value(), var->untyped, var->list_type}, has_args);
      }
      case ArgKind::kIdent:
        return Call(arg, nullptr, dot, std::nullopt);
      case ArgKind::kSub: {
        auto value = EvalPipe(*arg.sub, dot);
        if (!value) return value;
        return Chain(arg, {*value, false, list_type_}, has_args);
      }
    }
    return V();
  }

  // Why a record has no field a template can read of that name.
  std::unexpected<ExecError> NoField(const V& record, const std::string& field) const {
    const std::string type = TypeName(record);
    const std::optional<bool> has = HasField(type, field);
    if (IsNilPointer(record) && has != false)
      return Fail("nil pointer evaluating " + type + "." + field);
    if (has == true && !std::isupper(static_cast<unsigned char>(field[0])))
      return Fail(field + " is an unexported field of struct type " + type);
    return Fail("can't evaluate field " + field + " in type " + type);
  }

  // Walks the fields by reference and copies only what they lead to. With
  // has_args the last field was given operands, which no field takes.
  Exec<> Chain(const Arg& arg, const Dot& start, bool has_args = false) {
    const V* value = &start.value;
    bool untyped = start.untyped;
    std::string_view list_type = start.list_type;
    for (const auto& field : arg.chain) {
      if (IsMissing(*value)) continue;
      const bool last = &field == &arg.chain.back();
      if (IsRecord(*value)) {
        // a record has its type wherever it stands
        const V* member = IsNilPointer(*value) ? nullptr : FindField(*value, field, &list_type);
        if (member == nullptr) return NoField(*value, field);
        if (has_args && last)
          return Fail(field + " has arguments but cannot be invoked as function");
        value = member;
        untyped = false;
        continue;
      }
      if (value->is_object()) {
        if (has_args && last) return Fail(field + " is not a method but has arguments");
        auto it = IsHidden(field) ? value->end() : value->find(field);
        // a record's map holds values of one type; a plain one, values of any
        untyped = !IsTypedMap(*value);
        value = it == value->end() ? &Missing() : &*it;
        list_type = untyped ? PlainListType(*value) : "";
        continue;
      }
      if (value->is_null()) return Fail("nil pointer evaluating interface {}." + field);
      return Fail("can't evaluate field " + field + " in type " +
                  (untyped ? "interface {}" : TypeName(*value, list_type)));
    }
    list_type_ = list_type;
    return *value;
  }

  const Tree& tree_;
  const V& data_;
  // A variable: a value of its own, or one that outlives it (the data, a range element).
  struct Var {
    std::string name;
    V own;
    const V* ref;
    bool untyped;
    std::string_view list_type = {};
    const V& value() const { return ref != nullptr ? *ref : own; }
  };

  std::vector<Var> vars_;
  // The type of the list the operand or command evaluated last gave, where
  // the list does not tell it: a record's (ListType), plain data's as a list
  // of any values; empty for other values and for what a function returns.
  // Views of constants, so they outlive every value.
  std::string_view list_type_;
  // A break or continue on its way to the range it ends or steps.
  enum class Jump { kNone, kBreak, kContinue } jump_ = Jump::kNone;
  std::string out_;
  struct {
    std::size_t offset = 0;
    const Arg* arg = nullptr;
    const Command* cmd = nullptr;
  } at_;
};

}  // namespace

base::Result<std::string> Execute(const Tree& tree, const TemplateValue& data) {
  if (!HasUntypedUnsigned(data)) return Executor(tree, data).Run();
  V signed_data = data;
  SignUntyped(signed_data);
  return Executor(tree, signed_data).Run();
}

}  // namespace pkg::vemo::template_internal
