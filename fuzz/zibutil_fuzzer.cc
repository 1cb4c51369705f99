// What a user hands the object-storage commands: the command line up to the
// commands' own checks, the INI configuration file, "zib://" addresses,
// --range, --meta and the --include and --exclude patterns. Nothing is sent
// and no command's own work runs.
//
// Input: the first byte picks the reader, the rest is its text. A command
// line and a filter list are words separated by '\0'.
#include <any>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/url.h"
#include "cmd/zibutil/app/command_line.h"
#include "fuzz_input.h"
#include "scratch.h"
#include "zib/download_checkpoint.h"
#include "zib/option.h"
#include "zib/utils.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/config.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/object_engine.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/storage_client.h"
#include "zibutil/lib/storage_url.h"

namespace {

// The configuration file of a command line that names one: the same for
// every input, so that a finding shows again on its own.
const std::string& SampleConfig() {
  static const std::string path = [] {
    std::string sample = fuzz::Scratch::Path("zibutilconfig");
    fuzz::Scratch::Write(sample,
                         "[Credentials]\nlanguage=EN\nendpoint=zib-cn-fuzz.example.com\n"
                         "accessKeyID=AKID\naccessKeySecret=secret\n"
                         "[Bucket-Endpoint]\nfuzz-bucket=zib-cn-other.example.com\n");
    return sample;
  }();
  return path;
}

zibutil::CommandObject* Find(const std::string& name) {
  for (zibutil::CommandObject* command : zibutil::GetAllCommands()) {
    if (command->command.name == name) return command;
  }
  return nullptr;
}

// An address reads back as itself: rebuilt, and with its object escaped.
void Address(const std::string& text, const std::string& encoding) {
  auto url = zibutil::StorageURLFromString(text, encoding);
  if (!url || !(*url)->IsCloudURL()) return;
  const auto& cloud = static_cast<const zibutil::CloudURL&>(**url);
  (void)cloud.checkObjectPrefix();
  (void)cloud.checkIsObjectURL();
  auto again = zibutil::CloudURLFromString(cloud.ToString(), "");
  fuzz::Check(again && again->bucket == cloud.bucket && again->object == cloud.object);
  // Only an object is escaped: a bucket never is.
  if (cloud.bucket.empty() || cloud.object.empty()) return;
  auto escaped = zibutil::CloudURLFromString(
      zibutil::CloudURLToString(cloud.bucket, base::QueryEscape(cloud.object)), "url");
  fuzz::Check(escaped && escaped->bucket == cloud.bucket && escaped->object == cloud.object);
}

// The download window lies within the object (one past it at most) and its
// parts cover it in order.
void Range(const std::string& text, std::int64_t objectSize, std::int64_t partSize) {
  (void)zibutil::getRangeSize(text, objectSize);
  // The header cp sends, as the download reads it.
  zib::OptionMap sent;
  fuzz::Check(zib::NormalizedRange(text)(sent).has_value());
  auto range = zib::parseRange(std::any_cast<std::string>(sent.at("Range").Value));
  if (!range) return;
  auto [start, end] = zib::adjustRange(*range, objectSize);
  fuzz::Check(0 <= start && start <= end && end <= objectSize + 1);
  std::int64_t at = start;
  for (const zib::downloadPart& part : zib::getDownloadParts(objectSize, partSize, *range)) {
    fuzz::Check(part.Start == at && part.Start <= part.End && part.End < objectSize);
    fuzz::Check(part.Offset == start && part.length() <= partSize);
    at = part.End + 1;
  }
  fuzz::Check(at == std::min(end, objectSize));
}

// --meta as request headers, for an upload and for set-meta's delete.
void Meta(const std::string& text) {
  static const zibutil::Command command{.name = "cp"};
  for (bool isDelete : {false, true}) {
    auto headers = command.parseHeaders(text, isDelete);
    if (!headers || !*headers) continue;
    auto options = zibutil::getZIBOptions(zibutil::headerOptionMap(), **headers);
    if (!options) continue;
    std::map<std::string, std::string> sent;
    (void)zib::handleOptions(sent, *options);
  }
}

// "--include"/"--exclude" and their patterns, then the names they sift.
void Filters(const std::vector<std::string>& words) {
  zibutil::FilterList list = zibutil::getFilter(words);
  (void)zibutil::matchFiltersForStrs(words, list.filters);
  for (const std::string& word : words) {
    for (const zibutil::filterOptionType& filter : list.filters) {
      fuzz::Check(zibutil::filterSingleStr(word, filter.pattern, true) !=
                  zibutil::filterSingleStr(word, filter.pattern, false));
    }
  }
}

// The command line, then the commands' own checks with the configuration file.
void CommandLine(const std::vector<std::string>& args, const std::string& configFile) {
  auto line = app::ParseZibutilCommandLine(args);
  if (!line) return;
  for (const std::string& key : zibutil::OptionKeys()) fuzz::Check(line->options.contains(key));
  // A named configuration file is a private one, whatever the line says.
  if (!zibutil::ValueOr(zibutil::GetString("configFile", line->options)).empty()) {
    line->options["configFile"] = configFile;
  }
  zibutil::CommandObject* command = Find(line->command);
  if (command == nullptr || !command->Init(line->args, line->options)) return;
  const std::string encoding = zibutil::ValueOr(zibutil::GetString("encodingType", line->options));
  for (const std::string& arg : line->args) Address(arg, encoding);
  if (auto range = zibutil::GetString("range", line->options); range && !range->empty()) {
    Range(*range, 1000, 64);
  }
  if (auto meta = zibutil::GetString("meta", line->options); meta && !meta->empty()) Meta(*meta);
  (void)zibutil::CollectFilters(line->options, true);
}

// The INI text as the configuration file of a command run.
void ConfigText(std::string_view text) {
  for (const auto& [name, section] : zibutil::ParseIni(text)) {
    for (const auto& [key, value] : section) {
      fuzz::Check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    }
  }
  static const std::string path = fuzz::Scratch::Path("fuzzconfig");
  fuzz::Scratch::Write(path, text);
  (void)zibutil::LoadConfig(path);
  CommandLine({"ls", "zib://fuzz-bucket/dir/", "--config-file", path}, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  static base::MapEnvironment env({{"HOME", "/nonexistent"}});
  base::ScopedEnvironment use_env(env);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      CommandLine(fuzz::Words(text), SampleConfig());
      break;
    case 1:
      ConfigText(text);
      break;
    case 2:
      Address(text.substr(1), text[0] & 1 ? "url" : "");
      break;
    case 3:
      // The object's and the parts' sizes, then the range.
      if (text.size() >= 2) Range(text.substr(2), text[0] & 0x7f, 1 + (text[1] & 0x1f));
      break;
    case 4:
      Meta(text);
      break;
    default:
      Filters(fuzz::Words(text));
      break;
  }
  return 0;
}
