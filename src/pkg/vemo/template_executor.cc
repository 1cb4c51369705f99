#include "pkg/vemo/template_executor.h"

#include <algorithm>
#include <expected>
#include <optional>

#include "pkg/vemo/template_printf.h"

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

class Executor {
 public:
  explicit Executor(const Tree& tree, const V& data) : tree_(tree), data_(data) {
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

  const Tree& tree_;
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

}  // namespace

base::Result<std::string> Execute(const Tree& tree, const TemplateValue& data) {
  return Executor(tree, data).Run();
}

}  // namespace pkg::vemo::template_internal
