/*
 * Turns argument lists into typed variables of the caller and renders the same flags as help
 * lines. The registering methods write the default to the target, wrap the target in a Value and
 * pass the Flag to Add, which indexes it by name and letter. Parse sends each argument to
 * ParseLong, ParseShort or args_, and a value reaches its target through Flag::Set. Mistakes in
 * registering flags are not reported at once: Add remembers the first, and Parse fails with it.
 * The Value classes hold raw pointers, so the targets must outlive the flags.
 */
#include "cli/flag.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strconv.h"

namespace cli {
namespace {

base::Result<void> ParseFailure(std::string message) {
  return base::Fail(base::ErrorKind::kInvalidArgument, std::move(message));
}

class BoolValue : public Value {
 public:
  explicit BoolValue(bool* target) : target_(target) {}
  base::Result<void> Set(std::string_view text) override {
    auto parsed = base::ParseBool(text);
    // On a failed parse the target keeps the value it had; the same goes for IntValue.
    if (!parsed) return base::Fail(parsed.error());
    *target_ = *parsed;
    return {};
  }
  std::string String() const override { return *target_ ? "true" : "false"; }
  std::string Type() const override { return "bool"; }

 private:
  bool* target_;
};

class StringValue : public Value {
 public:
  explicit StringValue(std::string* target) : target_(target) {}
  base::Result<void> Set(std::string_view text) override {
    target_->assign(text);
    return {};
  }
  std::string String() const override { return *target_; }
  std::string Type() const override { return "string"; }

 private:
  std::string* target_;
};

class IntValue : public Value {
 public:
  explicit IntValue(int64_t* target) : target_(target) {}
  base::Result<void> Set(std::string_view text) override {
    // Radix 0 lets the prefix choose the base, so "0x10" sets 16 and "010" sets 8.
    auto parsed = base::ParseInt(text, 0, 64);
    if (!parsed) return base::Fail(parsed.error());
    *target_ = *parsed;
    return {};
  }
  std::string String() const override { return std::to_string(*target_); }
  std::string Type() const override { return "int"; }

 private:
  int64_t* target_;
};

// Whether a CSV writer quotes the field: separators, quotes, line breaks, or a leading space.
bool CsvNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  // A field that is exactly a backslash and a dot is quoted, as some CSV readers take it for an
  // end-of-data mark.
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  unsigned char first = static_cast<unsigned char>(field[0]);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return true;
  // Leading white space beyond ASCII, compared as UTF-8 bytes: U+0085, U+00A0 and U+3000. The last
  // prefix has only two of three bytes and so matches all of U+2000 to U+203F.
  return field.starts_with("\xc2\x85") || field.starts_with("\xc2\xa0") ||
         field.starts_with("\xe3\x80\x80") || field.starts_with("\xe2\x80");
}

class StringArrayValue : public Value {
 public:
  explicit StringArrayValue(std::vector<std::string>* target) : target_(target) {}
  base::Result<void> Set(std::string_view text) override {
    // The first value from the command line replaces the default and later ones are added to it:
    // with the default [a], setting b and then c leaves [b,c]. set_ tells the two cases apart.
    if (!set_) target_->clear();
    set_ = true;
    target_->emplace_back(text);
    return {};
  }
  // The entries as one CSV record in brackets: [a,"b,c"].
  std::string String() const override {
    std::string out = "[";
    for (size_t i = 0; i < target_->size(); ++i) {
      const std::string& field = (*target_)[i];
      if (i > 0) out += ',';
      if (!CsvNeedsQuotes(field)) {
        out += field;
        continue;
      }
      out += '"';
      for (char c : field) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += ']';
    return out;
  }
  std::string Type() const override { return "stringArray"; }

 private:
  std::vector<std::string>* target_;
  bool set_ = false;
};

// The kind's word in a help line: none for a switch, short forms for some kinds.
std::string KindWord(const Flag& flag) {
  static const std::map<std::string, std::string, std::less<>> kShort = {
      {"bool", ""}, {"int64", "int"}, {"float64", "float"}, {"stringSlice", "strings"}};
  std::string type = flag.ValueType();
  auto it = kShort.find(type);
  return it == kShort.end() ? type : it->second;
}

// A word in back-quotes in the help text names the flag's value in its help
// line; the quotes themselves are dropped from the text.
struct UnquotedUsage {
  std::string name;
  std::string usage;
};

// "write to `file` now" gives the name file and the text "write to file now". Without a complete
// pair of back-quotes the text stays as it is and the name comes from KindWord.
UnquotedUsage UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage();
  const size_t open = usage.find('`');
  if (open != std::string::npos) {
    const size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  return {KindWord(flag), usage};
}

// Decides whether Usages leaves out the "(default ...)" note. It compares the text that String()
// gave, so each known type has its own spelling of zero; a type not named here counts as zero for
// any of the common spellings.
bool DefaultIsZero(const Flag& flag) {
  const std::string& text = flag.default_text();
  const std::string type = flag.ValueType();
  if (type == "bool") return text == "false";
  if (type == "int") return text == "0";
  if (type == "string") return text.empty();
  if (type == "stringArray") return text == "[]";
  return text == "false" || text == "<nil>" || text.empty() || text == "0";
}

}  // namespace

// default_text_ is read from value_, so value_ must be declared before it in the class, and the
// target must already hold the default when the Flag is built. Parsing later changes the target
// but not this text, so help printed after a parse still shows the real default.
Flag::Flag(std::string name, std::string shorthand, std::string usage, std::unique_ptr<Value> value,
           std::string no_option_default)
    : name_(std::move(name)),
      shorthand_(std::move(shorthand)),
      usage_(std::move(usage)),
      value_(std::move(value)),
      default_text_(value_->String()),
      no_option_default_(std::move(no_option_default)) {}

base::Result<void> Flag::Set(std::string_view text) {
  auto result = value_->Set(text);
  if (!result) {
    // The message names the flag in both forms when it has a letter: `invalid argument "x" for
    // "-n, --num" flag: `, followed by the parser's own text.
    std::string flag_name =
        shorthand_.empty() ? "--" + name_ : fmt::format("-{}, --{}", shorthand_, name_);
    return ParseFailure(fmt::format("invalid argument {} for {} flag: {}", base::Quote(text),
                                    base::Quote(flag_name), result.error().message()));
  }
  changed_ = true;
  return {};
}

Flag& FlagSet::Bool(bool* target, std::string_view name, std::string_view shorthand,
                    bool default_value, std::string_view usage) {
  *target = default_value;
  // The no-option default "true" makes this a switch that never takes the next argument:
  // `--verbose false` sets true and leaves false as a positional argument, while `--verbose=false`
  // sets false.
  return Var(std::make_unique<BoolValue>(target), name, shorthand, usage, "true");
}

Flag& FlagSet::String(std::string* target, std::string_view name, std::string_view shorthand,
                      std::string_view default_value, std::string_view usage) {
  target->assign(default_value);
  return Var(std::make_unique<StringValue>(target), name, shorthand, usage);
}

Flag& FlagSet::Int(int64_t* target, std::string_view name, std::string_view shorthand,
                   int64_t default_value, std::string_view usage) {
  *target = default_value;
  return Var(std::make_unique<IntValue>(target), name, shorthand, usage);
}

Flag& FlagSet::StringArray(std::vector<std::string>* target, std::string_view name,
                           std::string_view shorthand, std::vector<std::string> default_value,
                           std::string_view usage) {
  *target = std::move(default_value);
  return Var(std::make_unique<StringArrayValue>(target), name, shorthand, usage);
}

Flag& FlagSet::Var(std::unique_ptr<Value> value, std::string_view name, std::string_view shorthand,
                   std::string_view usage, std::string_view no_option_default) {
  return Add(std::make_shared<Flag>(std::string(name), std::string(shorthand), std::string(usage),
                                    std::move(value), std::string(no_option_default)));
}

// Takes the flag into the set, or refuses it for a missing or repeated name or an unusable
// shorthand. The caller gets a usable reference either way, so calls that configure the flag
// further need no check.
Flag& FlagSet::Add(std::shared_ptr<Flag> flag) {
  const std::string& name = flag->Name();
  const std::string& shorthand = flag->shorthand();
  std::string misuse;
  if (name.empty()) {
    misuse = "a flag needs a name";
  } else if (by_name_.contains(name)) {
    misuse = fmt::format("flag redefined: {}", name);
  } else if (shorthand.size() > 1) {
    misuse = fmt::format("shorthand of {} is more than one letter", name);
  } else if (!shorthand.empty() && by_shorthand_.contains(shorthand[0])) {
    misuse = fmt::format("shorthand -{} of {} is already used for {}", shorthand, name,
                         by_shorthand_[shorthand[0]]->Name());
  }
  Flag& added = *flag;
  if (!misuse.empty()) {
    // Only the first mistake is kept. The refused flag is stored too, because the returned
    // reference would dangle once the last shared_ptr to it is gone; it is in neither index, so no
    // argument can reach it.
    if (!misuse_) misuse_ = base::Error(base::ErrorKind::kInvalidArgument, "cli: " + misuse);
    refused_.push_back(std::move(flag));
    return added;
  }
  by_name_[name] = &added;
  if (!shorthand.empty()) by_shorthand_[shorthand[0]] = &added;
  flags_.push_back(std::move(flag));
  return added;
}

// The Flag objects are shared, not copied: a value parsed through either set reaches the same
// target and marks the same flag as changed. A name this set already has is skipped silently, but
// a shorthand clash still counts as a mistake in Add.
void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& flag : other.flags_) {
    if (!by_name_.contains(flag->Name())) Add(flag);
  }
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Flag* FlagSet::LookupShorthand(char letter) const {
  auto it = by_shorthand_.find(letter);
  return it == by_shorthand_.end() ? nullptr : it->second;
}

// Flags and positional arguments may be mixed. Positional ones are appended to args_, which is not
// emptied here, so a further call adds to those of the previous one. The first failure stops the
// parse, and flags set before it keep their new values.
base::Result<void> FlagSet::Parse(const std::vector<std::string>& arguments) {
  if (misuse_) return base::Fail(*misuse_);
  size_t next = 0;
  while (next < arguments.size()) {
    // next moves on before the dispatch, so it stands at the argument that a flag may take as its
    // value; ParseLong and ParseShort advance it by reference when they do.
    const std::string& arg = arguments[next++];
    // A lone "-" and an empty argument are positional.
    if (arg.size() < 2 || arg[0] != '-') {
      args_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      args_.insert(args_.end(), arguments.begin() + static_cast<std::ptrdiff_t>(next),
                   arguments.end());
      return {};
    }
    auto parsed =
        arg[1] == '-' ? ParseLong(arg, arguments, next) : ParseShort(arg, arguments, next);
    if (!parsed) return parsed;
  }
  return {};
}

base::Result<void> FlagSet::ParseLong(const std::string& arg,
                                      const std::vector<std::string>& arguments, size_t& next) {
  std::string_view body = std::string_view(arg).substr(2);
  // Rejects forms such as "---x" and "--=x". A bare "--" does not get here from Parse.
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return ParseFailure(fmt::format("bad flag syntax: {}", arg));
  }
  // Only the first "=" separates, so "--define=a=b" sets "a=b". Without one, substr up to npos
  // yields the whole body as the name.
  size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  Flag* flag = Lookup(name);
  if (flag == nullptr) return ParseFailure(fmt::format("unknown flag: --{}", name));
  // The order matters: an attached value wins, even an empty one as in "--name="; then a flag with
  // a no-option default uses that and leaves the next argument alone. Only then is the next
  // argument taken, even when it starts with a hyphen.
  if (equals != std::string_view::npos) return flag->Set(body.substr(equals + 1));
  if (!flag->no_option_default().empty()) return flag->Set(flag->no_option_default());
  if (next < arguments.size()) return flag->Set(arguments[next++]);
  return ParseFailure(fmt::format("flag needs an argument: {}", arg));
}

base::Result<void> FlagSet::ParseShort(const std::string& arg,
                                       const std::vector<std::string>& arguments, size_t& next) {
  // A run of letters: each a switch, until one that takes the rest, or the next argument, as value.
  std::string_view letters = std::string_view(arg).substr(1);
  // With -v a switch and -o taking a value, "-vofile" first sets v and then gives "file" to o.
  // Each round either shortens letters by one or empties it, so the loop ends.
  while (!letters.empty()) {
    const char letter = letters[0];
    Flag* flag = LookupShorthand(letter);
    if (flag == nullptr) {
      return ParseFailure(fmt::format("unknown shorthand flag: {} in -{}",
                                      base::QuoteRune(static_cast<unsigned char>(letter)),
                                      letters));
    }
    std::string_view rest = letters.substr(1);
    base::Result<void> set;
    // "-o=x" gives "x" without the sign, and this also lets a switch take a value, as in
    // "-v=false". At least one character must follow the "=" for it to count as a separator.
    if (rest.size() > 1 && rest[0] == '=') {
      set = flag->Set(rest.substr(1));
      rest = {};
    } else if (!flag->no_option_default().empty()) {
      set = flag->Set(flag->no_option_default());
    } else if (!rest.empty()) {
      set = flag->Set(rest);
      rest = {};
    } else if (next < arguments.size()) {
      set = flag->Set(arguments[next++]);
    } else {
      // letters is what remains of the run, so after -v in "-vo" the message says "'o' in -o".
      return ParseFailure(fmt::format("flag needs an argument: {} in -{}",
                                      base::QuoteRune(static_cast<unsigned char>(letter)),
                                      letters));
    }
    if (!set) return set;
    letters = rest;
  }
  return {};
}

// Works in two passes, since the column where the texts start depends on the longest head: the
// first builds the lines and finds the width, the second pads and joins them. The last line has no
// line break.
std::string FlagSet::Usages() const {
  std::vector<const Flag*> sorted;
  for (const auto& flag : flags_) sorted.push_back(flag.get());
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });

  struct Line {
    std::string head;
    std::string tail;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag* flag : sorted) {
    Line line;
    // The six blanks take the place of "  -x, ", so the long names line up whether or not a flag
    // has a letter.
    line.head = flag->shorthand().empty()
                    ? fmt::format("      --{}", flag->Name())
                    : fmt::format("  -{}, --{}", flag->shorthand(), flag->Name());
    UnquotedUsage unquoted = UnquoteUsage(*flag);
    if (!unquoted.name.empty()) line.head += " " + unquoted.name;
    const std::string& no_option = flag->no_option_default();
    const std::string type = flag->ValueType();
    // Shows what a bare flag stands for, as in "[=auto]". An ordinary switch is left out, since
    // its "true" goes without saying.
    if (!no_option.empty() && !(type == "bool" && no_option == "true")) {
      line.head +=
          type == "string" ? fmt::format("[=\"{}\"]", no_option) : fmt::format("[={}]", no_option);
    }
    width = std::max(width, line.head.size());
    line.tail = std::move(unquoted.usage);
    if (!DefaultIsZero(*flag)) {
      line.tail += type == "string"
                       ? fmt::format(" (default {})", base::Quote(flag->default_text()))
                       : fmt::format(" (default {})", flag->default_text());
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].head;
    // width is at least the size of each head, so the unsigned subtraction cannot wrap. With a
    // width of 20, a head of 12 bytes gets 11 blanks and the longest gets 3.
    out.append(width - lines[i].head.size() + 3, ' ');
    out += lines[i].tail;
  }
  return out;
}

}  // namespace cli
