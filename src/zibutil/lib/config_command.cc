// The config command: the configuration file written from the options, or
// from the answers to its questions.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <utility>

#include "base/console.h"
#include "base/file.h"
#include "base/strconv.h"
#include "zibutil/lib/answer.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/config.h"

namespace zibutil {
namespace {

// The keys after language, in the order they are asked and written.
constexpr const char* kCredentialKeys[] = {"endpoint", "accessKeyID", "accessKeySecret", "stsToken",
                                           "outputDir"};

using Credentials = std::vector<std::pair<std::string, std::string>>;

// The new file is written to a private temporary file beside it first, so
// that a failed write leaves the old file in place.
base::Result<void> writeConfigFile(const std::string& path, const Credentials& credentials) {
  std::string text = std::string("[") + CREDSection + "]\n";
  for (const auto& [key, value] : credentials) {
    // An empty value is written as a bare key, which ParseIni reads back as that key with an empty
    // value.
    text += value.empty() ? key + "\n" : key + "=" + value + "\n";
  }
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in place, so temporary holds the real file name from here on. Being
  // in the same directory as path, the file can be renamed over it without crossing file systems.
  const int fd = mkstemp(temporary.data());  // O_EXCL, mode 0600
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  // written keeps the first failure; each later step that changes path or its backup runs only
  // while it still holds success.
  auto written = base::WriteAll(fd, text, temporary);
  // The data must reach the disk before the renames, or a crash could leave the new name on an
  // incomplete file.
  if (written && ::fsync(fd) != 0) written = base::Fail(base::PathError("sync", temporary, errno));
  // close stands first in the condition so that the descriptor is released even after a failed
  // write; its own error is recorded only if there was none before.
  if (::close(fd) != 0 && written) written = base::Fail(base::PathError("close", temporary, errno));
  // The backup keeps the old secrets: nobody else may read them there either.
  struct stat old {};
  // lstat does not follow a symbolic link, so the mode of a link's target is left alone. An old
  // file with mode 0644 is set to 0600 before it becomes the backup; one already at 0600 skips the
  // call.
  if (written && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      (old.st_mode & 07777) != 0600 && ::chmod(path.c_str(), 0600) != 0) {
    written = base::Fail(base::PathError("chmod", path, errno));
  }
  // ENOENT means there is no old file to keep, as on a first run, and is not a failure. An earlier
  // ".bak" file is replaced.
  if (written && ::rename(path.c_str(), (path + ".bak").c_str()) != 0 && errno != ENOENT) {
    written = base::Fail(base::PathError("rename", path, errno));
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = base::Fail(base::PathError("rename", temporary, errno));
  }
  // After any failure the temporary file is removed, since it may already contain secrets.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a missing target counts as no file, as does a path that
  // cannot be examined.
  return ::stat(path.c_str(), &info) == 0;
}

base::Result<void> runCommandNonInteractive(const OptionMapType& options,
                                            const std::string& configFile,
                                            const std::string& language) {
  // The language comes as a separate argument because RunCommand has already taken it out of
  // options. It is written first, even when empty, while the other keys are left out when they
  // have no value.
  Credentials credentials = {{"language", language}};
  for (const char* key : kCredentialKeys) {
    std::string value = ValueOr(GetString(key, options));
    if (!value.empty()) credentials.emplace_back(key, std::move(value));
  }
  return writeConfigFile(DecideConfigFile(configFile), credentials);
}

// Asks for the path if none was given, then for the language if the file is new, then for the
// credentials, and writes once at the end. A run that stops earlier leaves the existing file
// untouched.
base::Result<void> configInteractive(const std::string& configFile, std::string language,
                                     bool english) {
  std::ostream& out = base::Out();
  std::string path = configFile;
  if (path.empty()) {
    const std::string defaultPath = DecideConfigFile("");
    out << "\n"
        << (english ? fmt::format("Please enter the config file path (default {}, carriage return "
                                  "will use the default path; if you specify another path, use "
                                  "--config-file to name it when you run the other commands):",
                                  defaultPath)
                    : fmt::format("请输入配置文件路径（默认为：{}，回车将使用默认路径。如果用户"
                                  "设置为其它路径，在使用命令时需要将--config-file选项设置为该"
                                  "路径）：",
                                  defaultPath));
    if (auto answer = ReadAnswer()) {
      path = *answer;
    } else {
      out << (english ? fmt::format("No config file path entered, the default path is used: {}\n\n",
                                    defaultPath)
                      : fmt::format("未输入配置文件路径，将使用默认配置文件：{}\n\n", defaultPath));
    }
  }
  // With no answer path is still empty and becomes the default here; a typed path such as "~/x"
  // gets its home directory expanded.
  path = DecideConfigFile(path);
  out << (english ? "For the following settings, carriage return means skip the setting. "
                    "Information about the settings: zibutil help config\n"
                  : "对于下述配置，回车将跳过相关配置项的设置，配置项的具体含义，请使用\"help "
                    "config\"命令查看。\n");

  Credentials credentials = {{"language", language}};
  // An existing file is not asked about its language: the value passed in is written back.
  if (!FileExists(path)) {
    const Option& option = OptionOf("language");
    out << (english ? fmt::format("Please enter language({}, default is:{}, the configuration "
                                  "will go into effect after the command successfully "
                                  "executed):",
                                  option.minVal, option.def)
                    : fmt::format("请输入语言({}，默认为：{}，该配置项在此次config命令成功结束后"
                                  "生效)：",
                                  option.minVal, option.def));
    if (auto answer = ReadAnswer()) {
      // A wrong language ends the command before anything is written. The comparison ignores case,
      // and the answer is stored as typed.
      if (!IsOneOfChoices(option.minVal, *answer)) {
        return base::Fail(
            base::ErrorKind::kInvalidArgument,
            fmt::format("invalid option value of {}, the value: {} is not anyone of {}", "language",
                        *answer, option.minVal));
      }
      // Entry 0 is the language put in above. The remaining questions stay in the language the run
      // began with, because english is not recomputed.
      credentials[0].second = *answer;
    }
  }

  for (const char* key : kCredentialKeys) {
    // outputDir is not marked for asking in the key table, so it is skipped here and can be set
    // only through the options. at() throws for a key missing from that table, so a key added to
    // kCredentialKeys needs an entry there.
    if (!CredOptionMap().at(key).cfInteractive) continue;
    const std::string& def = OptionOf(key).def;
    if (def.empty()) {
      out << (english ? fmt::format("Please enter {}:", key) : fmt::format("请输入{}：", key));
    } else {
      const configOption& entry = CredOptionMap().at(key);
      out << (english ? fmt::format("Please enter {}({}, default is:{}, carriage return will use "
                                    "the default value):",
                                    key, entry.helpEnglish, def)
                      : fmt::format("请输入{}({}，默认为：{}，回车将使用默认值)：", key,
                                    entry.helpChinese, def));
    }
    out.flush();
    const bool secret =
        std::string_view(key) == "accessKeySecret" || std::string_view(key) == "stsToken";
    // The two secret keys are read through a separate function from the ordinary answers.
    std::optional<std::string> answer = secret ? ReadSecretAnswer() : ReadAnswer();
    // A skipped question falls back to the option's default; without one the key is left out of
    // the file altogether.
    if (answer) {
      credentials.emplace_back(key, *answer);
    } else if (!def.empty()) {
      credentials.emplace_back(key, def);
    }
  }
  return writeConfigFile(path, credentials);
}

}  // namespace

base::Result<void> ConfigCommand::RunCommand() {
  OptionMapType& options = command.options;
  const std::string configFile = ValueOr(GetString("configFile", options));
  // configFile and language are copied and then erased, so that what remains in options shows
  // whether settings were given. With just these two the command asks its questions; with an
  // endpoint as well it writes the file without asking.
  options.erase("configFile");
  const std::string language = ValueOr(GetString("language", options));
  options.erase("language");
  // Entries that are not text or are empty do not count as given settings; left in, they would
  // suppress the questions.
  std::erase_if(options, [](const auto& entry) {
    const std::string* text = std::get_if<std::string>(&entry.second);
    return text == nullptr || text->empty();
  });
  if (!options.empty()) return runCommandNonInteractive(options, configFile, language);
  const bool english = base::ToLowerAscii(language) == LEnglishLanguage;
  base::Out() << (english ? "The command creates a configuration file and stores credentials.\n"
                          : "该命令创建一个配置文件，在其中存储配置信息。\n");
  return configInteractive(configFile, language, english);
}

}  // namespace zibutil
