/*
 * Resolves a command line by walking down the tree one command word at a time, then parses what
 * remains with the flags of the command reached and runs it. Execute adds the help command, and
 * gives each command on the way its help flag, before it looks at the arguments. Access to the
 * flags goes through OwnFlags, which first runs a pending deferred definition. Parents own their
 * children; parent_ and help_command_ are plain pointers that stay valid because a Command can be
 * neither copied nor moved.
 */
#include "cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <utility>

#include "base/console.h"

namespace cli {
namespace {

constexpr size_t kMinNamePadding = 11;

base::Error ParserError(std::string message) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(message));
}

// A flag without a value, or with an attached one: "--x", "--x=1", "-x", "-xvalue".
bool IsFlagArg(const std::string& arg) {
  return (arg.size() >= 3 && arg.starts_with("--")) ||
         (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// An unknown flag takes no value, so a command word after it still counts.
bool TakesValue(const Flag* flag) { return flag != nullptr && flag->no_option_default().empty(); }

std::string TrimRight(std::string text) {
  while (!text.empty() && std::string_view(" \t\n\r\v\f").find(text.back()) != std::string::npos) {
    text.pop_back();
  }
  return text;
}

}  // namespace

Command::Command(CommandInfo info) : info_(std::move(info)) {}

void Command::DeferFlags(std::function<void(FlagSet&)> define) {
  if (!define_flags_) {
    define_flags_ = std::move(define);
    return;
  }
  // A later definition runs after the earlier one instead of replacing it, so flags from several
  // callers add up in the order of the calls.
  define_flags_ = [first = std::move(define_flags_), then = std::move(define)](FlagSet& flags) {
    first(flags);
    then(flags);
  };
}

FlagSet& Command::OwnFlags() const {
  // The definition is taken out before it runs, so it runs only once, and one that calls Flags()
  // on this same command gets flags_ back instead of starting itself again.
  if (define_flags_) std::exchange(define_flags_, nullptr)(flags_);
  return flags_;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  commands_.push_back(std::move(child));
  return *commands_.back();
}

Command& Command::Root() { return parent_ == nullptr ? *this : parent_->Root(); }

std::string Command::CommandPath() const {
  return parent_ == nullptr ? info_.word : parent_->CommandPath() + " " + info_.word;
}

Command* Command::FindChild(const std::string& word) const {
  for (const auto& child : commands_) {
    const auto& aliases = child->info_.aliases;
    if (child->word() == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

void Command::EnsureHelpFlag() {
  // Calling this again changes nothing. A command that already has a help flag keeps it, and one
  // that uses -h for something else gets only --help.
  if (OwnFlags().Lookup("help") != nullptr) return;
  const char* shorthand = OwnFlags().LookupShorthand('h') == nullptr ? "h" : "";
  OwnFlags().Bool(&help_value_, "help", shorthand, false, "help for " + info_.word);
}

// Reads the flag by name rather than help_value_, so a bool flag called help that the command
// defined itself counts too.
bool Command::HelpRequested() const {
  const Flag* help = OwnFlags().Lookup("help");
  return help != nullptr && help->ValueType() == "bool" && help->ValueString() == "true";
}

void Command::EnsureHelpCommand() {
  if (help_command_ != nullptr || commands_.empty() || FindChild("help") != nullptr) return;
  const std::string tool = info_.word;
  help_command_ = &AddCommand(std::make_unique<Command>(CommandInfo{
      .word = "help",
      .short_help = "Help about any command",
      .long_help = fmt::format("Help provides help for any command in the application.\n"
                               "Simply type {} help [path to command] for full details.",
                               tool),
      .run =
          [](Command& self, const std::vector<std::string>& args) {
            Command& root = self.Root();
            Command* topic = &root;
            std::vector<std::string> words;
            for (const auto& arg : args) {
              if (!arg.starts_with("-")) words.push_back(arg);
            }
            size_t found = 0;
            while (found < words.size()) {
              Command* child = topic->FindChild(words[found]);
              if (child == nullptr) break;
              topic = child;
              ++found;
            }
            // Only an unknown first word is an error. With a sub-command make, `help make nothing`
            // stops at make and prints its help, since topic has already left the root.
            if (topic == &root && found < words.size()) {
              std::string list;
              for (const auto& arg : args) list += (list.empty() ? "`" : " `") + arg + "`";
              base::Err() << "Unknown help topic [" << list << "]\n";
              root.PrintUsage();
              return;
            }
            topic->PrintHelp();
          },
  }));
}

bool Command::Available() const {
  // The help command does not count, or a command with no other usable child would pass for a
  // group because of it. UsageText therefore lets it into the list by its word.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [](const auto& child) { return child->Available(); });
}

std::string Command::UsageText() {
  if (parent_ == nullptr) EnsureHelpCommand();
  EnsureHelpFlag();
  const std::string path = CommandPath();
  const bool groups = HasAvailableSubCommands();
  std::string out = "Usage:";
  if (runnable()) out += fmt::format("\n  {} [flags]", path);
  if (groups) out += fmt::format("\n  {} [command]", path);
  if (!info_.aliases.empty()) {
    out += "\n\nAliases:\n  " + info_.word;
    for (const auto& alias : info_.aliases) out += ", " + alias;
  }
  if (!info_.example.empty()) out += "\n\nExamples:\n" + info_.example;
  if (groups) {
    size_t padding = kMinNamePadding;
    std::vector<const Command*> sorted;
    for (const auto& child : commands_) {
      padding = std::max(padding, child->word().size());
      sorted.push_back(child.get());
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Command* a, const Command* b) { return a->word() < b->word(); });
    out += "\n\nAvailable Commands:";
    for (const Command* child : sorted) {
      if (!child->Available() && child->word() != "help") continue;
      out += fmt::format("\n  {:<{}} {}", child->word(), padding, child->info_.short_help);
    }
  }
  out += "\n\nFlags:\n" + TrimRight(OwnFlags().Usages());
  if (groups) {
    out +=
        fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.", path);
  }
  out += '\n';
  return out;
}

std::string Command::HelpText() {
  std::string out = TrimRight(info_.long_help.empty() ? info_.short_help : info_.long_help);
  if (!out.empty()) out += "\n\n";
  if (runnable() || !commands_.empty()) out += UsageText();
  return out;
}

void Command::PrintUsage() { base::Err() << UsageText(); }

void Command::PrintHelp() { base::Out() << HelpText(); }

base::Result<void> Command::Execute(const std::vector<std::string>& args) {
  EnsureHelpCommand();
  Command* command = this;
  std::vector<std::string> rest = args;
  // Each round scans rest with the current command's flags up to the first plain word. If that
  // word names a child, the flags before it are dealt with and the walk goes down one level;
  // otherwise rest stays whole for the final parse.
  while (true) {
    command->EnsureHelpFlag();
    const FlagSet& flags = command->OwnFlags();
    std::vector<std::string> before_word;
    Command* next = nullptr;
    bool in_flag = false;
    size_t i = 0;
    for (; i < rest.size(); ++i) {
      const std::string& arg = rest[i];
      const bool has_equals = arg.find('=') != std::string::npos;
      // in_flag says that the next argument is a value and no command word: in `-o out make`, with
      // -o taking a value, out is passed over and make is looked up.
      if (arg.starts_with("--") && !has_equals) {
        in_flag = TakesValue(flags.Lookup(std::string_view(arg).substr(2)));
      } else if (arg.starts_with("-") && !has_equals && arg.size() == 2 &&
                 TakesValue(flags.LookupShorthand(arg[1]))) {
        in_flag = true;
      } else if (in_flag) {
        in_flag = false;
      } else if (!IsFlagArg(arg)) {
        next = command->FindChild(arg);
        break;
      }
      before_word.push_back(arg);
    }
    if (next == nullptr) break;
    // i still stands at the command word, so this drops the word and everything before it.
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (!command->info_.traverse_children) {
      // The flags go back in front in their old order: `-v make x` leaves `-v x`, which the next
      // round scans with the flags of make.
      rest.insert(rest.begin(), before_word.begin(), before_word.end());
    } else {
      if (auto parsed = command->OwnFlags().Parse(before_word); !parsed) {
        base::Err() << "Error: " << parsed.error().message() << "\n"
                    << fmt::format("Run '{} --help' for usage.\n", info_.word);
        return parsed;
      }
      if (command->HelpRequested()) {
        command->PrintHelp();
        return {};
      }
    }
    command = next;
  }

  // Made after the loop, so command is the one finally reached and its usage is what gets printed.
  auto fail = [command](base::Error error) -> base::Result<void> {
    base::Err() << "Error: " << error.message() << "\n" << command->UsageText() << "\n";
    return base::Fail(std::move(error));
  };
  if (auto parsed = command->OwnFlags().Parse(rest); !parsed) return fail(parsed.error());
  // Asked only after the parse has succeeded, so a bad flag beside --help is still an error. Help
  // comes before the min_args check, so `make --help` needs no positional arguments.
  if (command->HelpRequested() || !command->runnable()) {
    command->PrintHelp();
    return {};
  }
  const std::vector<std::string>& positional = command->OwnFlags().args();
  const auto& min_args = command->info_.min_args;
  if (min_args && positional.size() < static_cast<size_t>(*min_args)) {
    return fail(ParserError(fmt::format("requires at least {} arg(s), only received {}", *min_args,
                                        positional.size())));
  }
  command->info_.run(*command, positional);
  return {};
}

}  // namespace cli
