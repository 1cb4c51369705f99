// A text template language: the part of the Go template language that the
// cluster library's templates use. Text with actions in "{{" "}}" ("{{-" and
// "-}}" trim the white space beside them), comments, field chains on "." and
// on variables ("$" is the data), pipelines, if / else if / else, range over
// lists and maps (with "$i, $v :=", break and continue) and with, the
// built-in functions (template_builtins.h) and a table of further functions;
// not define, template or block. Values are JSON
// values; a record (see template_data.h) refuses a field it lacks, a map
// yields nothing for a missing key.
//
//   auto t = Template::Parse("deployments", text, TemplateFuncs());
//   auto out = t->Execute(data.value);
//
// Errors read "template: NAME:LINE: ..."; an execution error adds the column
// and the action. The parts: template_parser.h, template_executor.h,
// template_builtins.h, template_funcs.h, template_printf.h. A parsed
// Template is immutable: Execute may run on several threads at once.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "pkg/vemo/template_funcs.h"
#include "pkg/vemo/template_value.h"

namespace pkg::vemo {

namespace template_internal {
struct Tree;
}  // namespace template_internal

class Template {
 public:
  // funcs is shared by the template, not copied.
  static base::Result<Template> Parse(const std::string& name, const std::string& text,
                                      std::shared_ptr<const FuncMap> funcs);
  base::Result<std::string> Execute(const TemplateValue& data) const;

 private:
  explicit Template(std::shared_ptr<const template_internal::Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const template_internal::Tree> tree_;
};

}  // namespace pkg::vemo
