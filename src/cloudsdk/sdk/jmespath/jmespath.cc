/*
 * Turns an expression into a flat list of steps, then walks a JSON value through them by
 * recursion. Search runs the two in that order, so a syntax error is returned before the data is
 * looked at, while a step that does not fit the data gives null and no error. The parser shares
 * one cursor that moves only forward, and each successful sub-parser leaves it just past what it
 * consumed. For example, items[?code=='ecs'].host becomes a field, a filter and a field step.
 */
#include "cloudsdk/sdk/jmespath/jmespath.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace cloudsdk::jmespath {
namespace {

using nlohmann::json;

// Kind decides which members count; the parser leaves the others at 0 or empty text.
struct Step {
  enum class Kind { kField, kIndex, kFilter };
  Kind kind;
  std::string name;     // field name, or the compared field of a filter
  long long index = 0;  // kIndex
  std::string literal;  // kFilter
};

Step Field(std::string name) { return {Step::Kind::kField, std::move(name), 0, ""}; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  base::Result<std::vector<Step>> Parse() {
    std::vector<Step> steps;
    if (text_.empty()) return Error("empty expression");
    if (Peek() == '[') {
      if (auto r = Bracket(steps); !r) return base::Fail(r.error());
    } else {
      auto name = Identifier();
      if (!name) return base::Fail(name.error());
      steps.push_back(Field(*name));
    }
    // Each later step must open with '.' or '[', so "a[0]b" fails at position 4. The first step is
    // parsed apart because a leading name has no dot.
    while (pos_ < text_.size()) {
      if (Peek() == '.') {
        ++pos_;
        auto name = Identifier();
        if (!name) return base::Fail(name.error());
        steps.push_back(Field(*name));
      } else if (Peek() == '[') {
        if (auto r = Bracket(steps); !r) return base::Fail(r.error());
      } else {
        return Error("unexpected character");
      }
    }
    return steps;
  }

 private:
  // The NUL returned at the end is no letter, digit or delimiter, so the scanning loops stop there
  // without a bounds check of their own.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::unexpected<base::Error> Error(std::string_view what) const {
    return base::Fail(base::ErrorKind::kParse, "SyntaxError: " + std::string(what) + " at " +
                                                   std::to_string(pos_) + " in " +
                                                   std::string(text_));
  }

  base::Result<std::string> Identifier() {
    size_t start = pos_;
    // The cast matters: a negative char passed to the cctype functions is undefined behaviour.
    if (!(std::isalpha(static_cast<unsigned char>(Peek())) || Peek() == '_')) {
      return Error("expected an identifier");
    }
    while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_') ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  base::Result<void> Bracket(std::vector<Step>& steps) {
    ++pos_;  // '['
    if (Peek() == '?') {
      ++pos_;
      auto name = Identifier();
      if (!name) return base::Fail(name.error());
      if (text_.substr(pos_, 2) != "==") return Error("expected ==");
      pos_ += 2;
      if (Peek() != '\'') return Error("expected a raw string literal");
      ++pos_;
      std::string literal;
      while (true) {
        // Tests the position itself, since Peek could not tell a NUL inside the literal from the
        // end of the text.
        if (pos_ >= text_.size()) return Error("unterminated literal");
        char c = text_[pos_++];
        if (c == '\'') break;
        // A backslash is dropped only before a quote, so 'it\'s' yields it's; before other
        // characters it is kept.
        if (c == '\\' && Peek() == '\'') c = text_[pos_++];
        literal.push_back(c);
      }
      if (Peek() != ']') return Error("expected ]");
      ++pos_;
      steps.push_back({Step::Kind::kFilter, *name, 0, literal});
      return {};
    }
    size_t start = pos_;
    if (Peek() == '-') ++pos_;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
    std::string digits(text_.substr(start, pos_ - start));
    // Rejects "[]" and "[-]". A number too large for long long is clamped by strtoll, and Evaluate
    // then finds it out of range.
    if (digits.empty() || digits == "-" || Peek() != ']') return Error("expected an index");
    ++pos_;
    steps.push_back({Step::Kind::kIndex, "", std::strtoll(digits.c_str(), nullptr, 10), ""});
    return {};
  }

  // A view, so the expression text must outlive the parser; the steps hold copies of their names
  // and literals.
  std::string_view text_;
  size_t pos_ = 0;
};

json Evaluate(const std::vector<Step>& steps, size_t at, const json& value) {
  if (at == steps.size()) return value;
  const Step& step = steps[at];
  switch (step.kind) {
    case Step::Kind::kField: {
      if (!value.is_object()) return nullptr;
      auto it = value.find(step.name);
      if (it == value.end()) return nullptr;
      return Evaluate(steps, at + 1, *it);
    }
    case Step::Kind::kIndex: {
      if (!value.is_array()) return nullptr;
      long long size = static_cast<long long>(value.size());
      // Negative indexes count from the end: with 3 elements, -1 becomes 2, while -4 becomes -1
      // and gives null.
      long long i = step.index < 0 ? size + step.index : step.index;
      if (i < 0 || i >= size) return nullptr;
      return Evaluate(steps, at + 1, value[static_cast<size_t>(i)]);
    }
    case Step::Kind::kFilter: {
      if (!value.is_array()) return nullptr;
      json kept = json::array();
      for (const json& element : value) {
        if (!element.is_object()) continue;
        auto it = element.find(step.name);
        if (it == element.end() || !it->is_string() ||
            it->get_ref<const std::string&>() != step.literal) {
          continue;
        }
        // The remaining steps run inside each kept element, not on the list of them. With .host,
        // two matches of which one lacks "host" give an array of one; no match at all gives an
        // empty array, not null.
        json projected = Evaluate(steps, at + 1, element);
        if (!projected.is_null()) kept.push_back(std::move(projected));
      }
      return kept;
    }
  }
  return nullptr;
}

}  // namespace

base::Result<nlohmann::json> Search(std::string_view expression, const nlohmann::json& data) {
  auto steps = Parser(expression).Parse();
  if (!steps) return base::Fail(steps.error());
  return Evaluate(*steps, 0, data);
}

}  // namespace cloudsdk::jmespath
