#include "pkg/vemo/template_funcs.h"

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "base/env.h"
#include "base/strconv.h"

namespace pkg::vemo {
namespace {

using template_internal::Err;
using template_internal::JsonForm;
using template_internal::Truth;
using V = TemplateValue;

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
    if (auto r = Want(args, 1, name); !r) return base::Fail(r.error());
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
    if (auto r = Want(args, 1, "empty"); !r) return base::Fail(r.error());
    return V(!Truth(args[0]));
  };
  funcs["toJson"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, "toJson"); !r) return base::Fail(r.error());
    auto text = base::Marshal(JsonForm(args[0]));
    if (!text) return base::Fail(text.error());
    return V(*text);
  };
  funcs["indent"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 2, "indent"); !r) return base::Fail(r.error());
    if (!args[0].is_number_integer()) return Err("indent: width is not an integer");
    return V(Indent(args[0].get<std::int64_t>(), Text(args[1])));
  };
  funcs["nindent"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 2, "nindent"); !r) return base::Fail(r.error());
    if (!args[0].is_number_integer()) return Err("nindent: width is not an integer");
    return V("\n" + Indent(args[0].get<std::int64_t>(), Text(args[1])));
  };
  funcs["replace"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 3, "replace"); !r) return base::Fail(r.error());
    const std::string from = Text(args[0]), to = Text(args[1]);
    std::string s = Text(args[2]);
    if (from.empty()) return V(s);
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return V(s);
  };
  funcs["b64enc"] = Unary("b64enc", [](const std::string& s) { return base::Base64Encode(s); });
  funcs["lower"] = Unary("lower", [](const std::string& s) { return base::ToLowerAscii(s); });
  funcs["upper"] = Unary("upper", [](const std::string& s) { return base::ToUpperAscii(s); });
  funcs["trim"] = Unary("trim", [](const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  });
  funcs["getenv"] = Unary("getenv", [](const std::string& s) { return base::Getenv(s); });
  funcs["transformToJSONList"] = [](const std::vector<V>& args) -> base::Result<V> {
    if (auto r = Want(args, 1, "transformToJSONList"); !r) return base::Fail(r.error());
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

}  // namespace pkg::vemo
