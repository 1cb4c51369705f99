// The parsed form of a template: its source, its functions and the tree of
// its nodes (text, actions with their pipelines, and the if, range and with
// nodes with their lists), which the parser builds once and the executor
// then only reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pkg/vemo/template_value.h"

namespace pkg::vemo::template_internal {

enum class ArgKind { kDot, kField, kVariable, kLiteral, kIdent, kSub };

struct Pipe;

struct Arg {
  ArgKind kind = ArgKind::kDot;
  std::string name;                // variable or function name
  std::vector<std::string> chain;  // fields after the operand
  TemplateValue literal;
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

struct Tree {
  std::string name;
  std::string source;
  FuncMap funcs;
  std::vector<Node> root;
};

// "template: NAME:LINE" for the line of offset in the tree's source, with
// ":COLUMN" when column is set.
std::string Where(const Tree& tree, std::size_t offset, bool column);

}  // namespace pkg::vemo::template_internal
