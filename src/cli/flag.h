// Command-line flags: value kinds, the flag itself and the flag set that one
// command parses.
//
// A FlagSet is filled while the command tree is built and parsed once per
// process; it is not safe for concurrent use. Flags are shared objects: a set
// may take in flags of another set (AddFlagSet), and then both see the same
// value and the same changed mark. A Flag lives as long as any set holding it,
// so pointers from Lookup stay valid as long as the command that owns the set.
//
// Other packages read a flag through FlagValue, the four-operation view that
// the configuration store binds keys to:
//
//   const cli::Flag* flag = command.Flags().Lookup("access_id");
//   flag->HasChanged();   // given on the command line?
//   flag->Name();         // "access_id"
//   flag->ValueString();  // current value as text (the default when unchanged)
//   flag->ValueType();    // "string", "bool", "int", "stringArray", or a custom kind's name
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

// The read-only view of one flag.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual bool HasChanged() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string ValueString() const = 0;
  virtual std::string ValueType() const = 0;
};

// One kind of flag value. Set parses a text given on the command line; its
// error message is the reason alone ("strconv.ParseInt: parsing ..."), which
// the parser wraps as `invalid argument "x" for "-p, --port" flag: <reason>`.
// Type names the kind in help texts and in FlagValue::ValueType. Implement it
// for kinds beyond the four built-in ones.
class Value {
 public:
  virtual ~Value() = default;
  virtual base::Result<void> Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  virtual std::string Type() const = 0;
};

class Flag final : public FlagValue {
 public:
  // no_option_default is the value a flag given without one takes ("true" for
  // a switch); empty when the flag needs a value.
  Flag(std::string name, std::string shorthand, std::string usage, std::unique_ptr<Value> value,
       std::string no_option_default);

  bool HasChanged() const override { return changed_; }
  std::string Name() const override { return name_; }
  std::string ValueString() const override { return value_->String(); }
  std::string ValueType() const override { return value_->Type(); }

  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  // The value's text when the flag was made.
  const std::string& default_text() const { return default_text_; }
  const std::string& no_option_default() const { return no_option_default_; }

  // Parses text into the value and marks the flag changed; the error is the
  // parser's full "invalid argument ..." message.
  base::Result<void> Set(std::string_view text);

 private:
  std::string name_;
  std::string shorthand_;
  std::string usage_;
  std::unique_ptr<Value> value_;
  std::string default_text_;
  std::string no_option_default_;
  bool changed_ = false;
};

class FlagSet {
 public:
  // The built-in kinds. Each writes into *target (which must outlive the set)
  // and starts it at the default. shorthand is "" or one letter.
  // A switch: given alone it is true; "--name=false" clears it.
  Flag& Bool(bool* target, std::string_view name, std::string_view shorthand, bool default_value,
             std::string_view usage);
  Flag& String(std::string* target, std::string_view name, std::string_view shorthand,
               std::string_view default_value, std::string_view usage);
  // Go's integer texts: 0x, 0o, 0b prefixes, a leading 0 for octal, "_" separators.
  Flag& Int(int64_t* target, std::string_view name, std::string_view shorthand,
            int64_t default_value, std::string_view usage);
  // Every occurrence adds one entry, taken whole (commas are not split); the
  // first occurrence replaces the default list.
  Flag& StringArray(std::vector<std::string>* target, std::string_view name,
                    std::string_view shorthand, std::vector<std::string> default_value,
                    std::string_view usage);
  // A flag of any kind. A definition the set cannot take (no name, a name or
  // shorthand already used, a shorthand of several letters) is a fault of the
  // program: the flag is left out and every Parse fails with that fault.
  Flag& Var(std::unique_ptr<Value> value, std::string_view name, std::string_view shorthand,
            std::string_view usage, std::string_view no_option_default = "");

  // Takes in every flag of other whose name this set lacks (sharing it).
  void AddFlagSet(const FlagSet& other);

  // The flag of that long name or that shorthand letter, or nullptr.
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char letter) const;

  // Flags in registration order.
  const std::vector<std::shared_ptr<Flag>>& flags() const { return flags_; }
  bool empty() const { return flags_.empty(); }

  // Parses arguments: flags and positional arguments may be mixed, and "--"
  // ends the flags. Positional arguments are appended to args(). Failures
  // carry the parser's messages ("unknown flag: --x", ...).
  base::Result<void> Parse(const std::vector<std::string>& arguments);
  const std::vector<std::string>& args() const { return args_; }

  // The "Flags:" lines of a help text, sorted by name, without a final line break.
  std::string Usages() const;

 private:
  Flag& Add(std::shared_ptr<Flag> flag);
  base::Result<void> ParseLong(const std::string& arg, const std::vector<std::string>& arguments,
                               size_t& next);
  base::Result<void> ParseShort(const std::string& arg, const std::vector<std::string>& arguments,
                                size_t& next);

  std::vector<std::shared_ptr<Flag>> flags_;
  std::map<std::string, Flag*, std::less<>> by_name_;
  std::map<char, Flag*> by_shorthand_;
  std::vector<std::string> args_;
  std::optional<base::Error> misuse_;
  std::vector<std::shared_ptr<Flag>> refused_;  // kept alive for the caller's reference
};

}  // namespace cli
