#include "zibutil/lib/command.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strconv.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/config.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

bool NonEmptyText(const std::string& key, const OptionMapType& options) {
  return !ValueOr(GetString(key, options)).empty();
}

// The filter words of a command line count as set as a text does.
bool NonEmptyWords(const std::string& key, const OptionMapType& options) {
  auto found = options.find(key);
  if (found == options.end()) return false;
  const auto* words = std::get_if<std::vector<std::string>>(&found->second);
  return words != nullptr && !words->empty();
}

}  // namespace

bool IsEnglish(const OptionMapType& options) {
  return Lower(ValueOr(GetString("language", options))) == LEnglishLanguage;
}

base::Result<void> Command::Init(const std::vector<std::string>& runArgs, OptionMapType& runOptions,
                                 Commander& cmder) {
  args = runArgs;
  options = runOptions;
  configOptions.clear();
  if (auto checked = checkArgs(); !checked) return checked;
  if (auto loaded = loadConfig(ValueOr(GetString("configFile", options)), cmder); !loaded) {
    return loaded;
  }
  if (auto checked = checkOptions(); !checked) return checked;
  assembleOptions(cmder);
  runOptions = options;
  return {};
}

base::Result<void> Command::checkArgs() const {
  auto suffix = [](std::int64_t count) { return count > 1 ? "s" : ""; };
  const auto count = static_cast<std::int64_t>(args.size());
  if (count < minArgc) {
    return base::Fail(MakeCommandError(
        name, fmt::format("the command needs at least {} argument{}", minArgc, suffix(minArgc))));
  }
  if (count > maxArgc) {
    return base::Fail(MakeCommandError(
        name, fmt::format("the command needs at most {} argument{}", maxArgc, suffix(maxArgc))));
  }
  return {};
}

base::Result<void> Command::loadConfig(const std::string& configFile, Commander& cmder) {
  if (auto* hook = dynamic_cast<RewriteLoadConfiger*>(&cmder)) {
    return hook->rewriteLoadConfig(configFile);
  }
  auto loaded = LoadConfig(configFile);
  if (loaded) {
    configOptions = *std::move(loaded);
    return {};
  }
  configOptions.clear();
  for (const char* credential : {"endpoint", "accessKeyID", "accessKeySecret", "stsToken"}) {
    if (NonEmptyText(credential, options)) return {};
  }
  return base::Fail(loaded.error());
}

base::Result<void> Command::checkOptions() const {
  for (const auto& [key, value] : options) {
    const bool set = OptionOf(key).optionType == OptionTypeFlagTrue
                         ? ValueOr(GetBool(key, options))
                         : NonEmptyText(key, options) || NonEmptyWords(key, options);
    if (set && std::ranges::find(validOptionNames, key) == validOptionNames.end()) {
      return base::Fail(
          MakeCommandError(name, fmt::format("the command does not support option: \"{}\"", key)));
    }
  }
  return {};
}

void Command::assembleOptions(Commander& cmder) {
  if (auto* hook = dynamic_cast<RewriteAssembleOptioner*>(&cmder)) {
    hook->rewriteAssembleOptions();
    return;
  }
  std::vector<std::string> moved;
  bool dropBucketMaps = false;
  for (const auto& [key, value] : configOptions) {
    auto given = options.find(key);
    if (given == options.end() || OptionOf(key).optionType == OptionTypeFlagTrue) continue;
    if (!NonEmptyText(key, options)) {
      given->second = value;
      moved.push_back(key);
    } else if (key == "endpoint") {
      dropBucketMaps = true;
    }
  }
  for (const std::string& key : moved) configOptions.erase(key);
  if (dropBucketMaps) {
    configOptions.erase(BucketCnameSection);
    configOptions.erase(BucketEndPointSection);
  }

  for (auto& [key, value] : options) {
    const Option& option = OptionOf(key);
    if (option.def.empty() || option.optionType == OptionTypeFlagTrue) continue;
    if (NonEmptyText(key, options)) continue;
    if (option.optionType == OptionTypeInt64) {
      value = *base::ParseInt(option.def, 10, 64);
    } else {
      value = option.def;
    }
  }
}

const SpecText& Command::getSpecText() const {
  return IsEnglish(Commands().helpCommand.command.options) ? specEnglish : specChinese;
}

std::string Command::formatHelpForWhole() const {
  const SpecText& spec = getSpecText();
  return fmt::format("  {:<16}{}\n        {}\n", name, spec.paramText, spec.synopsisText);
}

std::string Command::formatIndependHelp() const {
  const SpecText& spec = getSpecText();
  std::string page = fmt::format("SYNOPSIS\n\n    {}\n", Trim(spec.synopsisText));
  auto section = [&page](const char* heading, const std::string& text) {
    if (!text.empty()) page += fmt::format("\n{}\n\n    {}\n", heading, Trim(text));
  };
  section("SYNTAX", spec.syntaxText);
  section("DETAIL DESCRIPTION", spec.detailHelpText);
  section("SAMPLE", spec.sampleText);
  if (!validOptionNames.empty()) {
    page += "\nOPTIONS\n\n" + formatOptionsHelp(validOptionNames) + "\n";
  }
  return page;
}

std::string Command::formatOptionsHelp(const std::vector<std::string>& names) const {
  std::string text;
  for (const std::string& key : names) {
    if (auto record = OptionMap().find(key); record != OptionMap().end()) {
      text += formatOption(record->second);
    }
  }
  return text;
}

std::string Command::formatOption(const Option& option) const {
  std::string entry = "    ";
  if (!option.name.empty()) {
    entry += option.name;
    if (!option.def.empty()) entry += " " + option.def;
  }
  if (!option.name.empty() && !option.nameAlias.empty()) entry += ", ";
  if (!option.nameAlias.empty()) {
    entry += option.nameAlias;
    if (!option.def.empty()) entry += "=" + option.def;
  }
  const bool english = IsEnglish(Commands().helpCommand.command.options);
  const std::string& help = english ? option.helpEnglish : option.helpChinese;
  if (!help.empty()) entry += "\n        " + help + "\n\n";
  return entry;
}

}  // namespace zibutil
