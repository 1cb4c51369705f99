/*
 * Turns the words after the program name into one command run and an exit status. RunZibutil
 * prints the usage text when there are no words; otherwise the parser sorts them into command,
 * arguments and option map, a version request is answered, and only then is a CommandManager set
 * up and given the three. Flags and their types come from the zibutil option table, so the parser
 * itself treats only the two filter options specially.
 */
#include "cmd/zibutil/app/command_line.h"

#include <fmt/format.h>

#include <ostream>

#include "base/console.h"
#include "zibutil/lib/command_manager.h"

namespace app {
namespace {

base::Error UsageError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// The key of the option whose short or long flag is flag, or "".
std::string KeyOfFlag(std::string_view flag) {
  for (const auto& [key, option] : zibutil::OptionMap()) {
    if (option.nameAlias == flag || (!option.name.empty() && option.name == flag)) return key;
  }
  return "";
}

}  // namespace

base::Result<ZibutilCommandLine> ParseZibutilCommandLine(const std::vector<std::string>& args) {
  ZibutilCommandLine line{.command = args.at(0)};
  for (const std::string& key : zibutil::OptionKeys()) {
    if (zibutil::OptionOf(key).optionType == zibutil::OptionTypeFlagTrue) {
      line.options[key] = false;
    } else {
      line.options[key] = std::string();
    }
  }
  // The filters keep their order across both flags.
  std::vector<std::string> filterWords;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Empty text and a lone "-" are too short to be a flag and count as arguments, as does any
    // word after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = arg.starts_with("--");
    // Only a long flag is cut at "=": "--a=b=c" gives flag "--a" and value "b=c", while "-x=1" is
    // looked up whole.
    const size_t equals = isLong ? arg.find('=') : std::string::npos;
    const std::string flag = arg.substr(0, equals);
    const std::string key = KeyOfFlag(flag);
    if (key.empty()) return base::Fail(UsageError("unknown option: " + flag));
    if (zibutil::OptionOf(key).optionType == zibutil::OptionTypeFlagTrue) {
      if (equals != std::string::npos) {
        return base::Fail(UsageError("option " + flag + " takes no value"));
      }
      line.options[key] = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is the value whatever it looks like, even with a leading dash; ++i keeps the
      // loop from reading it again.
      value = args[++i];
    } else {
      return base::Fail(UsageError("option " + flag + " needs a value"));
    }
    // "--include a --exclude b" collects {--include, a, --exclude, b}. The empty vector only marks
    // the key as given; the loop at the end puts the full list under each marked key.
    if (key == "include" || key == "exclude") {
      filterWords.push_back("--" + key);
      filterWords.push_back(std::move(value));
      line.options[key] = std::vector<std::string>();
    } else {
      line.options[key] = std::move(value);
    }
  }
  for (const char* key : {"include", "exclude"}) {
    if (std::holds_alternative<std::vector<std::string>>(line.options[key])) {
      line.options[key] = filterWords;
    }
  }
  return line;
}

int RunZibutil(const std::vector<std::string>& args) {
  if (args.empty()) {
    base::Out() << zibutil::getUsageText(zibutil::DefaultLanguage() == "EN") << "\n";
    return 0;
  }
  auto failed = [](const base::Error& error) {
    base::Err() << "Error: " << base::ErrText(error.message()) << "\n";
    return 1;
  };
  auto line = ParseZibutilCommandLine(args);
  // The version flag answers without a command, before one word or after it.
  const bool* versionFlag = line ? std::get_if<bool>(&line->options["version"]) : nullptr;
  // Tested before a parse error is reported, so "-v" as the first word prints the version even
  // when a later option is unknown.
  if (args[0] == "-v" || args[0] == "--version" || (versionFlag != nullptr && *versionFlag)) {
    base::Out() << "zibutil version: " << zibutil::vVersion << "\n";
    return 0;
  }
  if (!line) return failed(line.error());
  zibutil::CommandManager manager;
  manager.Init();
  if (auto ran = manager.RunCommand(line->command, line->args, line->options); !ran) {
    return failed(ran.error());
  }
  return 0;
}

}  // namespace app
