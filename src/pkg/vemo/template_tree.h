// The parsed form of a template: its source, its functions and the tree of
// its nodes (text, actions with their pipelines, the if, range and with
// nodes with their lists, break and continue), which the parser builds once
// and the executor then only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/vemo/template_value.h"

namespace pkg::vemo::template_internal {

enum class ArgKind { kDot, kField, kVariable, kLiteral, kIdent, kSub };

struct Pipe;

// What a constant is written as: a function's parameter of a kind takes only
// a constant of that kind.
enum class LiteralKind { kString, kNumber, kBool, kNil };

struct Arg {
  ArgKind kind = ArgKind::kDot;
  std::string name;                // variable or function name
  std::vector<std::string> chain;  // fields after the operand
  TemplateValue literal;           // a number as the language takes it untyped
  LiteralKind literal_kind = LiteralKind::kNil;
  std::optional<std::int64_t> integer;  // a number's value as an integer parameter takes it
  bool overflows = false;               // a number beyond the signed 64-bit range
  const TemplateFunc* func = nullptr;   // what a function's name names
  bool short_circuit = false;           // the language's and / or
  std::shared_ptr<Pipe> sub;
  bool bare = false;  // a call that fields follow without parentheses ("len.x")
  std::string text;   // as written, but for a parenthesized pipeline (see Text)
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

enum class NodeKind { kText, kAction, kIf, kRange, kWith, kBreak, kContinue };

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
  std::shared_ptr<const FuncMap> funcs;
  std::vector<Node> root;
};

// "template: NAME:LINE" for the line of offset in the tree's source, with
// ":COLUMN" when column is set.
std::string Where(const Tree& tree, std::size_t offset, bool column);

// An operand or a command as error texts write it back: operands joined by
// blanks, a pipeline's commands by " | ", a parenthesized one in parentheses.
std::string Text(const Arg& arg);
std::string Text(const Command& cmd);

}  // namespace pkg::vemo::template_internal
