/*
 * Joins parser and executor: Parse puts the name, source and function table into a new tree before
 * the parser completes it in place, then shares it as const, so Execute can only read it.
 */
#include "pkg/vemo/template.h"

#include "pkg/vemo/template_executor.h"
#include "pkg/vemo/template_parser.h"
#include "pkg/vemo/template_tree.h"

namespace pkg::vemo {

base::Result<Template> Template::Parse(const std::string& name, const std::string& text,
                                       std::shared_ptr<const FuncMap> funcs) {
  auto tree = std::make_shared<template_internal::Tree>();
  tree->name = name;
  tree->source = text;
  tree->funcs = std::move(funcs);
  if (auto r = template_internal::Parse(*tree); !r) return base::Fail(r.error());
  return Template(std::move(tree));
}

base::Result<std::string> Template::Execute(const TemplateValue& data) const {
  return template_internal::Execute(*tree_, data);
}

}  // namespace pkg::vemo
