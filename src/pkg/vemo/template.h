// A text template language: the part of the Go template language that the
// cluster library's templates use. Text with actions in "{{" "}}" ("{{-" and
// "-}}" trim the white space beside them), comments, field chains on "." and
// on variables ("$" is the data), pipelines, if / else if / else, range over
// lists and maps (with "$i, $v :=") and with, the built-in functions and,
// or, not, eq, ne, len, index, printf, and a table of further functions.
// Values are JSON values; a record (see template_data.h) refuses a field it
// lacks, a map yields nothing for a missing key.
//
//   auto t = Template::Parse("deployments", text, TemplateFuncs());
//   auto out = t->Execute(data.value);
//
// Errors read "template: NAME:LINE: ..."; an execution error adds the column
// and the action. A parsed Template is immutable: Execute may run on several
// threads at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pkg::vemo {

using TemplateValue = base::OrderedJson;
using TemplateFunc =
    std::function<base::Result<TemplateValue>(const std::vector<TemplateValue>& args)>;
using FuncMap = std::map<std::string, TemplateFunc, std::less<>>;

// The library's generic functions with getenv and transformToJSONList.
const FuncMap& TemplateFuncs();

// The JSON list text of the non-empty items, each quoted and escaped.
std::string transformToJSONList(const std::vector<std::string>& items);

struct TemplateNode;

class Template {
 public:
  static base::Result<Template> Parse(const std::string& name, const std::string& text,
                                      const FuncMap& funcs);
  base::Result<std::string> Execute(const TemplateValue& data) const;

  struct Tree;

 private:
  explicit Template(std::shared_ptr<const Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const Tree> tree_;
};

// The text form of a value as the template prints it.
std::string PrintValue(const TemplateValue& value);
// The type a template's messages name for a value: string, int, float64,
// bool, []interface {}, map[string]interface {}, a record's type, or nil.
std::string TypeName(const TemplateValue& value);

}  // namespace pkg::vemo
