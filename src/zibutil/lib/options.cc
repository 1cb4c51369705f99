/*
 * Holds the table of command-line options and reads typed values out of a parsed option set. The
 * table is built once, on first use, as a list of key and description pairs; a map for lookup by
 * key and a list of keys in table order are then derived from it and kept for the life of the
 * program. The display language is worked out from the environment before the table is filled,
 * because it is both a default value and part of the help text. The getters at the end work on the
 * caller's own option set and never consult the table, so they apply neither its defaults nor its
 * ranges.
 */
#include "zibutil/lib/options.h"

#include <fmt/format.h>

#include <limits>

#include "base/strconv.h"

namespace zibutil {
namespace {

// Limits are kept as text in the table, so the largest 64-bit value, 9223372036854775807, is
// turned into a string once and used for both the upper bounds and the help texts. It is set
// during static initialization, so the table should first be asked for after that, for example
// from main.
const std::string kMaxInt64 = std::to_string(std::numeric_limits<std::int64_t>::max());

// One table entry. The key is the internal name that code looks up and can differ from the flag
// the user types: routines belongs to --jobs and hashType to --type.
struct Row {
  std::string key;
  Option option;
};

// The helpers from here to Choice use designated initializers, which must follow the order in
// which Option declares its fields. A field not named, such as the bounds here, keeps the initial
// value that Option gives it.
Option Text(std::string name, std::string alias, std::string chinese, std::string english,
            std::string def = "") {
  return Option{.name = std::move(name),
                .nameAlias = std::move(alias),
                .def = std::move(def),
                .optionType = OptionTypeString,
                .helpChinese = std::move(chinese),
                .helpEnglish = std::move(english)};
}

// A flag takes no default and no bounds here.
Option Flag(std::string name, std::string alias, std::string chinese, std::string english) {
  return Option{.name = std::move(name),
                .nameAlias = std::move(alias),
                .optionType = OptionTypeFlagTrue,
                .helpChinese = std::move(chinese),
                .helpEnglish = std::move(english)};
}

// Default and bounds are passed as text, and nothing here checks that the default lies between
// them. limitedNum and partSize rely on this: their default of -1 is below their minimums of 0 and
// 1, so it stands apart from any value within the range.
Option Int(std::string name, std::string alias, std::string def, std::string min, std::string max,
           std::string chinese, std::string english) {
  return Option{.name = std::move(name),
                .nameAlias = std::move(alias),
                .def = std::move(def),
                .optionType = OptionTypeInt64,
                .minVal = std::move(min),
                .maxVal = std::move(max),
                .helpChinese = std::move(chinese),
                .helpEnglish = std::move(english)};
}

// The permitted values travel in minVal as one string separated by slashes, such as CH/EN, and
// maxVal is not set. Code that reads minVal must therefore look at optionType first, since for an
// integer option the same field is a lower bound.
Option Choice(std::string name, std::string alias, std::string def, std::string choices,
              std::string chinese, std::string english) {
  return Option{.name = std::move(name),
                .nameAlias = std::move(alias),
                .def = std::move(def),
                .optionType = OptionTypeAlternative,
                .minVal = std::move(choices),
                .helpChinese = std::move(chinese),
                .helpEnglish = std::move(english)};
}

// Builds the rows in the order that OptionKeys later reports. Keys must be unique: with a repeated
// key the map would keep the first row only, while the key list would show both.
std::vector<Row> BuildRows() {
  // Read once, so that the default of the language option and the default quoted in its two help
  // texts agree.
  const std::string language = DefaultLanguage();
  // Numeric defaults and bounds are written twice, as strings for the option and as numbers for
  // its help. Changing the retry limit from 500, for instance, means editing the "500" argument
  // and the 500 in both the Chinese and the English text, or the help no longer matches the table.
  return {
      {"configFile",
       Text("-c", "--config-file",
            "zibutil工具的配置文件路径，config命令写入该文件，其他命令从该文件读取配置",
            "Path of the configuration file of zibutil: config writes it, the other commands "
            "read their settings from it")},
      {"accessKeyID",
       Text("-i", "--access-key-id", "访问对象存储使用的AccessKeyID，优先于配置文件中的值",
            "AccessKeyID of the object storage; it overrides the configuration file")},
      {"accessKeySecret",
       Text("-k", "--access-key-secret", "访问对象存储使用的AccessKeySecret，优先于配置文件中的值",
            "AccessKeySecret of the object storage; it overrides the configuration file")},
      {"stsToken",
       Text("-t", "--sts-token", "访问对象存储使用的STSToken，优先于配置文件中的值，非必需",
            "STSToken of the object storage; it overrides the configuration file; optional")},
      {"marker", Text("", "--marker", "列举bucket、object或分片上传时的起始位置",
                      "Where a listing of buckets, objects or multipart uploads starts")},
      {"uploadIDMarker", Text("", "--upload-id-marker", "列举分片上传时的起始uploadID",
                              "Upload id where a listing of multipart uploads starts")},
      {"acl", Text("", "--acl", "acl信息", "ACL value")},
      {"shortFormat", Flag("-s", "--short-format", "以精简格式显示列举结果，默认为长格式",
                           "Show the listing in the short format instead of the long one")},
      {"directory", Flag("-d", "--directory", "列举子目录名，而非子目录下的全部内容",
                         "List the names of sub-directories instead of their contents")},
      {"multipart", Flag("-m", "--multipart", "操作未完成的分片上传，而非object",
                         "Act on unfinished multipart uploads instead of objects")},
      {"allType", Flag("-a", "--all-type", "同时操作object和未完成的分片上传",
                       "Act on objects and unfinished multipart uploads")},
      {"recursive", Flag("-r", "--recursive", "递归操作所有匹配的object，而非单个object",
                         "Act on every matching object instead of a single one")},
      {"bucket", Flag("-b", "--bucket", "确认对bucket本身的操作",
                      "Confirm an operation on the bucket itself")},
      {"force", Flag("-f", "--force", "不询问确认，直接操作", "Do not ask for confirmation")},
      {"update", Flag("-u", "--update", "更新", "update")},
      {"delete", Flag("", "--delete", "删除", "delete")},
      {"disableCRC64", Flag("", "--disable-crc64", "关闭传输时的CRC64校验",
                            "Turn off the CRC-64 check of transfers")},
      {"snapshotPath",
       Text("", "--snapshot-path", "快照记录所在的目录，用于加速重复的批量上传",
            "Directory of the snapshot records that speed up repeated batch uploads")},
      {"range", Text("", "--range", "下载的字节范围，形如3-9、3-或-9",
                     "Byte range of a download, such as 3-9, 3- or -9")},
      {"payer", Text("", "--payer", "请求的付费方，取值为requester",
                     "Payer of the request; the value is requester")},
      {"loglevel", Text("", "--loglevel", "日志级别：默认为空，不输出日志文件；可选info或debug",
                        "Log level: empty by default (no log file), info or debug")},
      {"endpoint",
       Text("-e", "--endpoint", "基本endpoint（二级域名），优先于配置文件中的值",
            "Base endpoint, a second-level domain; it overrides the configuration file")},
      {"limitedNum", Int("", "--limited-num", "-1", "0", "", "返回结果的最大个数，默认不限制",
                         "The most results returned, no limit by default")},
      {"storageClass", Choice("", "--storage-class", "Standard", "Standard/IA/Archive",
                              fmt::format("新建bucket的存储方式，默认值为：{}，取值范围：{}",
                                          "Standard", "Standard/IA/Archive"),
                              fmt::format("Storage class of a new bucket, default: {}, choices: {}",
                                          "Standard", "Standard/IA/Archive"))},
      {"outputDir",
       Text("", "--output-dir",
            fmt::format("输出文件（如cp命令的报告文件）所在的目录，默认值为：{}", "zibutil_output"),
            fmt::format("Directory of the output files (such as the report file of cp), "
                        "default: {}",
                        "zibutil_output"),
            "zibutil_output")},
      {"bigfileThreshold",
       Int("", "--bigfile-threshold", "104857600", "0", kMaxInt64,
           fmt::format("开启断点续传的文件大小阈值，默认值为：{}，取值范围：{}-{}", 104857600, 0,
                       kMaxInt64),
           fmt::format("Size from which resumable transfers are used, default: {}, range: {}-{}",
                       104857600, 0, kMaxInt64))},
      {"partSize",
       Int("", "--part-size", "-1", "1", kMaxInt64,
           fmt::format("分片大小（字节），默认由工具计算，取值范围：{}-{}", 1, kMaxInt64),
           fmt::format("Part size in bytes, computed by the tool by default, range: {}-{}", 1,
                       kMaxInt64))},
      {"checkpointDir",
       Text("", "--checkpoint-dir",
            fmt::format("断点续传的checkpoint目录，失败时生成，成功后删除，默认值为：{}",
                        ".zibutil_checkpoint"),
            fmt::format("Checkpoint directory of resumable transfers: made on failure, removed "
                        "on success, default: {}",
                        ".zibutil_checkpoint"),
            ".zibutil_checkpoint")},
      {"retryTimes", Int("", "--retry-times", "10", "1", "500",
                         fmt::format("失败时的重试次数，默认值为：{}，取值范围：{}-{}", 10, 1, 500),
                         fmt::format("Retries on failure, default: {}, range: {}-{}", 10, 1, 500))},
      {"routines",
       Int("-j", "--jobs", "3", "1", "10000",
           fmt::format("多文件操作时的并发任务数，默认值为：{}，取值范围：{}-{}", 3, 1, 10000),
           fmt::format("Concurrent tasks across files, default: {}, range: {}-{}", 3, 1, 10000))},
      {"parallel",
       Int("", "--parallel", "", "1", "10000",
           fmt::format("单文件内部操作的并发任务数，默认由工具决定，取值范围：{}-{}", 1, 10000),
           fmt::format("Concurrent tasks within one file, decided by the tool by default, "
                       "range: {}-{}",
                       1, 10000))},
      {"encodingType",
       Choice(
           "", "--encoding-type", "", "url",
           fmt::format("输入的object名或文件名的编码方式，目前只支持{}；bucket名不支持编码", "url"),
           fmt::format("Encoding of the object or file names given, only {} for now; "
                       "bucket names are never encoded",
                       "url"))},
      {"include", Text("", "--include", "包含符合指定模式的对象，如：*.jpg",
                       "Include the keys that match the pattern, such as *.jpg")},
      {"exclude", Text("", "--exclude", "排除符合指定模式的对象，如：*.txt",
                       "Exclude the keys that match the pattern, such as *.txt")},
      {"meta", Text("", "--meta", "object的元信息，形如header:value#header:value",
                    "Object metadata, as header:value#header:value")},
      {"timeout",
       Int("", "--timeout", "60", "0", kMaxInt64,
           fmt::format("签名URL的有效时间（秒），默认值为：{}，取值范围：{}-{}", 60, 0, kMaxInt64),
           fmt::format("Validity of a signed URL in seconds, default: {}, range: {}-{}", 60, 0,
                       kMaxInt64))},
      {"language",
       Choice("-L", "--language", language, "CH/EN",
              fmt::format("zibutil工具的语言，默认值为：{}，取值范围：{}", language, "CH/EN"),
              fmt::format("Language of zibutil, default: {}, choices: {}", language, "CH/EN"))},
      {"hashType",
       Choice("", "--type", "crc64", "crc64/md5",
              fmt::format("哈希的类型，默认值为：{}，取值范围：{}", "crc64", "crc64/md5"),
              fmt::format("Kind of hash, default: {}, choices: {}", "crc64", "crc64/md5"))},
      {"version", Flag("-v", "--version", fmt::format("显示zibutil的版本（{}）并退出", vVersion),
                       fmt::format("Show the version of zibutil ({}) and exit", vVersion))},
  };
}

// A local static gives one thread-safe build on the first call. BuildRows calls DefaultLanguage
// while this static is still being initialized, so DefaultLanguage must not come back here for a
// row.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = BuildRows();
  return rows;
}

// Gives the failures raised by the getters below one error kind; the texts name the key passed in,
// not the flag typed by the user.
base::Error OptionError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

}  // namespace

// Iterating this map goes by sorted key, so it starts at accessKeyID, whereas the table starts at
// configFile. Use OptionKeys where the table order matters.
const std::map<std::string, Option>& OptionMap() {
  static const std::map<std::string, Option> table = [] {
    std::map<std::string, Option> built;
    // The map holds copies of the options, and emplace leaves an existing entry alone when a key
    // comes again.
    for (const Row& row : Rows()) built.emplace(row.key, row.option);
    return built;
  }();
  return table;
}

// Looks a key up without failing. The reference stays valid until the program ends, for known and
// unknown keys alike.
const Option& OptionOf(const std::string& key) {
  // Shared by every unknown key, so a caller cannot tell a misspelt key from the reference alone
  // and has to look at the contents, such as the name.
  static const Option zero;
  const auto& table = OptionMap();
  auto found = table.find(key);
  return found == table.end() ? zero : found->second;
}

// Keeps the keys as a separate list because the map loses the table order.
const std::vector<std::string>& OptionKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> built;
    for (const Row& row : Rows()) built.push_back(row.key);
    return built;
  }();
  return keys;
}

// The first of the three variables with a non-empty value decides alone, and later ones are not
// consulted. With LC_ALL empty and LANG set to zh_CN.UTF-8 the result is CH; with LC_ALL set to C
// and the same LANG it is EN.
std::string DecideDefaultLanguage(const base::Environment& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An unset variable is treated like an empty one, so both fall through to the next name.
    std::string value = env.Lookup(name).value_or("");
    // Only the start is compared, which lets an encoding suffix through; zh_TW does not match and
    // gives EN.
    if (!value.empty()) return value.starts_with("zh_CN") ? "CH" : "EN";
  }
  return "EN";
}

// Caches the decision for the process. A change of the environment after the first call has no
// effect, which keeps the language in step with the help texts already built.
const std::string& DefaultLanguage() {
  static const std::string language = DecideDefaultLanguage(base::Env());
  return language;
}

// Accepts a stored bool only. A missing key and a value of another type are separate errors, and
// text such as "true" is not converted.
base::Result<bool> GetBool(const std::string& name, const OptionMapType& options) {
  auto found = options.find(name);
  if (found == options.end())
    return base::Fail(OptionError("Error: there is no option for " + name));
  // get_if yields null instead of throwing when the variant holds another type, so a mismatch goes
  // on to the error below.
  if (const bool* flag = std::get_if<bool>(&found->second)) return *flag;
  return base::Fail(OptionError("Error: option value of " + name + " is not bool"));
}

// Takes either a stored number or decimal text, so "500" and 500 both give 500. The bounds in the
// table are not checked here; a caller that needs them has to do so itself.
base::Result<std::int64_t> GetInt(const std::string& name, const OptionMapType& options) {
  auto found = options.find(name);
  if (found == options.end()) return base::Fail(OptionError("There is no option for " + name));
  if (const std::int64_t* number = std::get_if<std::int64_t>(&found->second)) return *number;
  if (const std::string* text = std::get_if<std::string>(&found->second)) {
    // Tested before parsing so that the message names the option and says it is empty.
    if (text->empty()) return base::Fail(OptionError("Option value of " + name + " is empty"));
    // A parse failure is handed on as ParseInt reports it, without the option name added here.
    return base::ParseInt(*text, 10, 64);
  }
  return base::Fail(OptionError("Option value of " + name + " is not int64"));
}

// Returns a copy of the stored text, which may be empty without being an error, unlike in GetInt.
// A stored number or bool is refused, not formatted.
base::Result<std::string> GetString(const std::string& name, const OptionMapType& options) {
  auto found = options.find(name);
  if (found == options.end()) {
    return base::Fail(OptionError("Error: There is no option for " + name));
  }
  if (const std::string* text = std::get_if<std::string>(&found->second)) return *text;
  return base::Fail(OptionError("Error: Option value of " + name + " is not string"));
}

}  // namespace zibutil
