// The command table: names, aliases, argument counts, groups, accepted option
// keys and the help texts in Chinese and English.
#include <fmt/format.h>

#include "zibutil/lib/commands.h"
#include "zibutil/lib/config.h"
#include "zibutil/lib/set_acl.h"
#include "zibutil/lib/set_meta.h"

namespace zibutil {
namespace {

// The separator of the lists that the detail texts embed.
const std::string kListSep = "\n        ";

// Row stores the heading as text, and CommandManager::RunCommand compares it with
// CommandGroups[0]. The two strings must stay equal, or its result would turn to false for the
// commands of this group.
const char* kCommands = "\nCommands:\n";
// Equal to CommandGroups[1]. The rows of help, config, hash and update use it, so
// CommandManager::RunCommand gives false after they succeed.
const char* kAdditional = "\nAdditional Commands:\n";

// Builds one record of the table. The fields of a run (args, options, configOptions) keep their
// empty defaults until Command::Init fills them. The argument counts are the inclusive bounds of
// checkArgs, and validOptions serves twice: checkOptions accepts just these keys, and the help
// page lists its options in this order.
Command Row(std::string name, std::vector<std::string> aliases, std::int64_t minArgc,
            std::int64_t maxArgc, const char* group, std::string param, SpecText chinese,
            SpecText english, std::vector<std::string> validOptions) {
  // Both languages show the same parameter text, so it is copied here and moved on the next line;
  // in the other order the copy would be taken from a moved-from string.
  chinese.paramText = param;
  english.paramText = std::move(param);
  // C++ wants designated initializers in the order in which Command declares its members, so
  // moving a member there means moving its line here.
  return Command{.name = std::move(name),
                 .nameAlias = std::move(aliases),
                 .minArgc = minArgc,
                 .maxArgc = maxArgc,
                 .specChinese = std::move(chinese),
                 .specEnglish = std::move(english),
                 .validOptionNames = std::move(validOptions),
                 .group = group};
}

// Leaves paramText empty, because Row sets it for both languages. The help page indents only the
// first line of each text, so a text of several lines carries four blanks after each line break,
// as the samples below do.
SpecText Spec(std::string synopsis, std::string syntax, std::string detail, std::string sample) {
  return SpecText{.synopsisText = std::move(synopsis),
                  .syntaxText = std::move(syntax),
                  .detailHelpText = std::move(detail),
                  .sampleText = std::move(sample)};
}

Command Help() {
  // At most one argument, the command whose page is wanted. Any other option that is set,
  // configFile for instance, is refused by checkOptions.
  return Row("help", {}, 0, 1, kAdditional, "[command]",
             Spec("获取命令的帮助文档", "zibutil help [command]",
                  "不带参数时列出所有命令；带一个命令名时显示该命令的帮助文档。",
                  "zibutil help\n    zibutil help cp"),
             Spec("Get help about commands", "zibutil help [command]",
                  "Without an argument it lists every command; with a command name it shows "
                  "that command's help page.",
                  "zibutil help\n    zibutil help cp"),
             {"language", "loglevel"});
}

Command Config() {
  // Looked up while the row is built and written into the texts at once, so the page shows the
  // path that held at that moment and does not follow a later change.
  const std::string path = DecideConfigFile("");
  const std::string& language = DefaultLanguage();
  // For the language option minVal holds the choices as a text. Only the Chinese page prints them.
  const std::string& choices = OptionOf("language").minVal;
  // Both bounds are zero, so "zibutil config x" fails in checkArgs: the settings come in through
  // options alone. The Chinese text takes five values and the English one four, matched by
  // position, so a placeholder added to one of them needs its own value in the same place.
  return Row(
      "config", {"cfg", "config"}, 0, 0, kAdditional, "[options]",
      Spec("创建配置文件用以存储配置项",
           "zibutil config [-e endpoint] [-i id] [-k key] [-t token] [-L language] "
           "[--output-dir outdir] [-c file]",
           fmt::format("该命令把用户给出的配置项写入配置文件，配置文件默认为：{}。\n\n"
                       "    不指定-c选项时，配置写入{}；指定-c选项时写入其指定的文件。其他命令"
                       "在不指定-c选项时从{}读取配置。\n\n"
                       "    -L选项设置工具的语言，取值范围：{}，默认值为：{}。",
                       path, path, path, choices, language),
           "zibutil config -e zib.example.com -i id -k key\n"
           "    zibutil config -c ~/.myconfig -L EN"),
      Spec("Create the configuration file that holds the settings",
           "zibutil config [-e endpoint] [-i id] [-k key] [-t token] [-L language] "
           "[--output-dir outdir] [-c file]",
           fmt::format("The command writes the given settings into the configuration file, "
                       "by default {}.\n\n"
                       "    Without -c the settings go to {}; with -c to the file it names. "
                       "The other commands read {} unless -c names another file.\n\n"
                       "    -L sets the language of the tool, by default {}.",
                       path, path, path, language),
           "zibutil config -e zib.example.com -i id -k key\n"
           "    zibutil config -c ~/.myconfig -L EN"),
      {"configFile", "endpoint", "accessKeyID", "accessKeySecret", "stsToken", "outputDir",
       "language", "loglevel"});
}

Command MakeBucket() {
  // The separator is a line break and eight blanks, the same indentation that the detail texts
  // write before their placeholder, so the first item and the later ones stand in one column.
  const std::string acls = formatACLString(bucketACL, kListSep);
  // fmt::join only refers to the vector. The temporary lives until the end of this whole
  // expression, which is long enough because format makes its string within it; a join result kept
  // in a variable would outlive the vector.
  const std::string classes =
      fmt::format("{}", fmt::join(std::vector<std::string>{"Standard", "IA", "Archive"}, kListSep));
  // Exactly one address. storageClass stands in this row alone, so checkOptions refuses it for the
  // other commands, cp included.
  return Row(
      "mb", {"cb", "pb"}, 1, 1, kCommands, "cloud_url [options]",
      Spec("创建bucket", "zibutil mb zib://bucket [--acl=acl] [--storage-class sc] [-c file]",
           fmt::format("该命令创建一个bucket。\n\n"
                       "    --acl选项设置bucket的acl，可选值：\n        {}\n\n"
                       "    --storage-class选项设置bucket的存储方式，可选值：\n        {}",
                       acls, classes),
           "zibutil mb zib://bucket1\n    zibutil mb zib://bucket1 --acl=public-read"),
      Spec("Make a bucket", "zibutil mb zib://bucket [--acl=acl] [--storage-class sc] [-c file]",
           fmt::format("The command creates a bucket.\n\n"
                       "    --acl sets the ACL of the bucket, one of:\n        {}\n\n"
                       "    --storage-class sets the storage class of the bucket, one of:\n"
                       "        {}",
                       acls, classes),
           "zibutil mb zib://bucket1\n    zibutil mb zib://bucket1 --acl=public-read"),
      {"acl", "storageClass", "configFile", "endpoint", "accessKeyID", "accessKeySecret",
       "stsToken", "retryTimes", "language", "loglevel"});
}

Command List() {
  // One syntax text serves both languages, so a change of it reaches both pages, while the detail
  // texts have to be changed one by one.
  const char* syntax =
      "zibutil ls [zib://bucket[/prefix]] [-s] [-d] [--limited-num num] [--marker marker] "
      "[--upload-id-marker umarker] [--payer requester] [-c file]";
  // Zero arguments are valid here and mean the list of buckets; a second address fails in
  // checkArgs. limitedNum, marker and uploadIDMarker are accepted by this command only.
  return Row("ls", {"list"}, 0, 1, kCommands, "[cloud_url] [options]",
             Spec("列举bucket或object", syntax,
                  "不带参数时列举所有bucket；带bucket地址时列举该bucket中以prefix开头的object；"
                  "-m选项列举未完成的分片上传，-a选项同时列举两者。",
                  "zibutil ls\n    zibutil ls zib://bucket1/dir/ -s"),
             Spec("List buckets or objects", syntax,
                  "Without an argument it lists the buckets; with a bucket address the objects "
                  "of that bucket whose names begin with the prefix; -m lists the unfinished "
                  "multipart uploads instead, -a both.",
                  "zibutil ls\n    zibutil ls zib://bucket1/dir/ -s"),
             {"shortFormat", "directory", "multipart", "allType", "limitedNum", "marker",
              "uploadIDMarker", "encodingType", "configFile", "endpoint", "accessKeyID",
              "accessKeySecret", "stsToken", "retryTimes", "payer", "loglevel"});
}

Command Remove() {
  const char* syntax = "zibutil rm zib://bucket[/prefix] [-r] [-b] [-f] [-c file]";
  // include and exclude are missing from the keys, so a filter given to rm stops the run in
  // checkOptions. If it were passed over instead, a recursive removal would reach objects that the
  // caller meant to leave out.
  return Row("rm", {"remove", "delete", "del"}, 1, 1, kCommands, "cloud_url [options]",
             Spec("删除bucket或object", syntax,
                  "删除一个object；-r选项删除以prefix开头的所有object；-m选项删除未完成的分片上传；"
                  "-b选项删除bucket本身。不指定-f选项时删除前会询问确认。",
                  "zibutil rm zib://bucket1/a.txt\n    zibutil rm zib://bucket1/dir/ -r -f"),
             Spec("Remove a bucket or objects", syntax,
                  "It removes one object; with -r every object whose name begins with the "
                  "prefix; with -m unfinished multipart uploads; with -b the bucket itself. "
                  "Without -f it asks before removing.",
                  "zibutil rm zib://bucket1/a.txt\n    zibutil rm zib://bucket1/dir/ -r -f"),
             {"recursive", "bucket", "force", "multipart", "allType", "encodingType", "configFile",
              "endpoint", "accessKeyID", "accessKeySecret", "stsToken", "retryTimes", "loglevel"});
}

Command Stat() {
  const char* syntax = "zibutil stat zib://bucket[/object] [--encoding-type url] [-c file]";
  // One address serves both uses, with or without an object name, so the argument count cannot
  // tell them apart. There is no recursive key: stat on many objects is refused at the option
  // check.
  return Row("stat", {"meta", "info"}, 1, 1, kCommands, "cloud_url [options]",
             Spec("显示bucket或者object的描述信息", syntax,
                  "带bucket地址时显示bucket的信息，带object地址时显示object的元信息。",
                  "zibutil stat zib://bucket1\n    zibutil stat zib://bucket1/a.txt"),
             Spec("Show the meta information of a bucket or object", syntax,
                  "With a bucket address it shows the bucket's information, with an object "
                  "address the object's metadata.",
                  "zibutil stat zib://bucket1\n    zibutil stat zib://bucket1/a.txt"),
             {"encodingType", "configFile", "endpoint", "accessKeyID", "accessKeySecret",
              "stsToken", "retryTimes", "loglevel"});
}

Command SetACL() {
  // Both lists are needed on the page, because the bucket and its objects have separate sets of
  // ACLs and -b chooses between them. They are passed to format in the order of the placeholders;
  // swapped, they would still compile and print under the wrong headings.
  const std::string bucketACLs = formatACLString(bucketACL, kListSep);
  const std::string objectACLs = formatACLString(objectACL, kListSep);
  const char* syntax = "zibutil set-acl zib://bucket[/prefix] [acl] [-r] [-b] [-f] [-c file]";
  // The second argument, the ACL, is optional for checkArgs: one argument passes, three fail. The
  // work of the command therefore cannot take args[1] for granted.
  return Row("set-acl", {"setacl", "set_acl"}, 1, 2, kCommands, "cloud_url [acl] [options]",
             Spec("设置bucket或者objects的acl", syntax,
                  fmt::format("设置一个object的acl；-r选项设置以prefix开头的所有object的acl；"
                              "-b选项设置bucket的acl。\n\n"
                              "    bucket的acl可选值：\n        {}\n\n"
                              "    object的acl可选值：\n        {}",
                              bucketACLs, objectACLs),
                  "zibutil set-acl zib://bucket1 private -b\n"
                  "    zibutil set-acl zib://bucket1/dir/ public-read -r -f"),
             Spec("Set the ACL of a bucket or objects", syntax,
                  fmt::format("It sets the ACL of one object; with -r of every object whose name "
                              "begins with the prefix; with -b of the bucket.\n\n"
                              "    ACLs of a bucket:\n        {}\n\n"
                              "    ACLs of an object:\n        {}",
                              bucketACLs, objectACLs),
                  "zibutil set-acl zib://bucket1 private -b\n"
                  "    zibutil set-acl zib://bucket1/dir/ public-read -r -f"),
             {"recursive", "bucket", "force", "encodingType", "configFile", "include", "exclude",
              "endpoint", "accessKeyID", "accessKeySecret", "stsToken", "retryTimes", "routines",
              "outputDir", "loglevel"});
}

Command SetMeta() {
  // Comes from the same map that Command::parseHeaders tests names against, so a header added
  // there is accepted and shown in the help together. Names beginning with UserMetaPrefix are
  // accepted beside the map, hence the extra line in the texts.
  const std::string headers = formatHeaderString(headerOptionMap(), kListSep);
  const char* syntax =
      "zibutil set-meta zib://bucket[/prefix] [header:value#header:value...] [--update] "
      "[--delete] [-r] [-f] [-c file]";
  // With at most two arguments, all headers have to come in one, joined by '#':
  // "Content-Type:text/plain#Expires:x" is one argument, while two headers as separate arguments
  // make three with the address and fail in checkArgs.
  return Row(
      "set-meta", {"setmeta", "set_meta"}, 1, 2, kCommands, "cloud_url [meta] [options]",
      Spec("设置已上传的objects的元信息", syntax,
           fmt::format("设置object的元信息，形如header:value#header:value；--update选项只更新"
                       "给出的头部，--delete选项删除给出的头部，-r选项作用于以prefix开头的所有"
                       "object。\n\n"
                       "    支持的头部：\n        {}\n        以及以{}开头的头部",
                       headers, UserMetaPrefix),
           "zibutil set-meta zib://bucket1/a.txt Content-Type:text/plain --update"),
      Spec("Set metadata on uploaded objects", syntax,
           fmt::format("It sets the metadata of objects, as header:value#header:value; "
                       "--update changes only the headers given, --delete removes them, -r acts "
                       "on every object whose name begins with the prefix.\n\n"
                       "    Supported headers:\n        {}\n        and headers beginning with {}",
                       headers, UserMetaPrefix),
           "zibutil set-meta zib://bucket1/a.txt Content-Type:text/plain --update"),
      {"recursive", "update", "delete", "force", "encodingType", "include", "exclude", "configFile",
       "endpoint", "accessKeyID", "accessKeySecret", "stsToken", "retryTimes", "routines",
       "language", "outputDir", "loglevel"});
}

Command Copy() {
  const std::string headers = formatHeaderString(headerOptionMap(), kListSep);
  // The list for objects and not the one for buckets, since --acl here applies to the objects that
  // are written.
  const std::string acls = formatACLString(objectACL, kListSep);
  // Three forms, one for each direction. The second and third begin with four blanks, because the
  // help page indents only the first line.
  const char* syntax =
      "zibutil cp file_url zib://bucket[/prefix] [-r] [-f] [-u] [--meta=meta] [--acl=acl] "
      "[-c file]\n"
      "    zibutil cp zib://bucket[/prefix] file_url [-r] [-f] [-u] [--range=x-y] [-c file]\n"
      "    zibutil cp zib://src_bucket[/prefix] zib://dest_bucket[/prefix] [-r] [-f] [-u] "
      "[-c file]";
  // At least one source and the destination. The maximum is the largest 64-bit value, so the upper
  // test of checkArgs does not stop any number of sources. In both detail texts the headers come
  // before the ACLs, and the values passed to format must keep that order.
  return Row(
      "cp", {"copy"}, 2, MaxInt64, kCommands, "src_url dest_url [options]",
      Spec("上传，下载或拷贝objects", syntax,
           fmt::format("上传本地文件或目录到对象存储，下载object到本地，或在bucket之间拷贝"
                       "object；-r选项作用于目录或prefix下的全部内容，大文件使用断点续传。\n\n"
                       "    --meta选项设置上传object的元信息，支持的头部：\n        {}\n\n"
                       "    --acl选项设置object的acl，可选值：\n        {}",
                       headers, acls),
           "zibutil cp a.txt zib://bucket1/dir/\n"
           "    zibutil cp zib://bucket1/dir/ local_dir -r"),
      Spec("Upload, download or copy objects", syntax,
           fmt::format("It uploads local files or directories to the object storage, downloads "
                       "objects to local files, or copies objects between buckets; -r acts on "
                       "everything under a directory or prefix, and large files are transferred "
                       "resumably.\n\n"
                       "    --meta sets the metadata of uploaded objects; supported headers:\n"
                       "        {}\n\n"
                       "    --acl sets the ACL of the objects, one of:\n        {}",
                       headers, acls),
           "zibutil cp a.txt zib://bucket1/dir/\n"
           "    zibutil cp zib://bucket1/dir/ local_dir -r"),
      {"recursive",    "force",         "update",
       "continue",     "outputDir",     "bigfileThreshold",
       "partSize",     "checkpointDir", "range",
       "encodingType", "include",       "exclude",
       "meta",         "acl",           "configFile",
       "endpoint",     "accessKeyID",   "accessKeySecret",
       "stsToken",     "retryTimes",    "routines",
       "parallel",     "snapshotPath",  "disableCRC64",
       "payer",        "loglevel"});
}

Command Restore() {
  const char* syntax =
      "zibutil restore zib://bucket[/prefix] [--encoding-type url] [-r] [-f] [--output-dir dir] "
      "[-c file]";
  // Takes the single address also with -r, where it names a prefix instead of one object. Like the
  // rows of set-acl, set-meta and cp it accepts routines and outputDir together with recursive;
  // include and exclude are not accepted.
  return Row("restore", {}, 1, 1, kCommands, "cloud_url [options]",
             Spec("恢复冷冻状态的objects为可读状态", syntax,
                  "恢复一个归档存储的object；-r选项恢复以prefix开头的所有object。",
                  "zibutil restore zib://bucket1/a.txt"),
             Spec("Restore archived objects to a readable state", syntax,
                  "It restores one archived object; with -r every object whose name begins "
                  "with the prefix.",
                  "zibutil restore zib://bucket1/a.txt"),
             {"recursive", "force", "encodingType", "configFile", "endpoint", "accessKeyID",
              "accessKeySecret", "stsToken", "retryTimes", "routines", "outputDir", "loglevel"});
}

Command CreateSymlink() {
  const char* syntax =
      "zibutil create-symlink zib://bucket/symlink_object target_object [--encoding-type url] "
      "[-c file]";
  // Both the link and its target are required, so the two bounds are 2 and a lone link address
  // fails in checkArgs. The name has 14 characters and still fits the 16-character column of the
  // command list.
  return Row("create-symlink", {}, 2, 2, kCommands, "cloud_url target_url [options]",
             Spec("创建符号链接", syntax, "在bucket中创建一个指向目标object的符号链接object。",
                  "zibutil create-symlink zib://bucket1/link.txt a.txt"),
             Spec("Create a symbolic link object", syntax,
                  "It creates an object of the bucket that links to the target object.",
                  "zibutil create-symlink zib://bucket1/link.txt a.txt"),
             {"encodingType", "configFile", "endpoint", "accessKeyID", "accessKeySecret",
              "stsToken", "retryTimes", "loglevel"});
}

Command ReadSymlink() {
  const char* syntax =
      "zibutil read-symlink zib://bucket/symlink_object [--encoding-type url] "
      "[-c file]";
  // Needs only the link's address, and its option keys are the same as those of create-symlink.
  return Row("read-symlink", {}, 1, 1, kCommands, "cloud_url [options]",
             Spec("显示符号链接的描述信息", syntax, "显示符号链接object的目标和元信息。",
                  "zibutil read-symlink zib://bucket1/link.txt"),
             Spec("Show the meta information of a symbolic link", syntax,
                  "It shows the target and the metadata of a symbolic-link object.",
                  "zibutil read-symlink zib://bucket1/link.txt"),
             {"encodingType", "configFile", "endpoint", "accessKeyID", "accessKeySecret",
              "stsToken", "retryTimes", "loglevel"});
}

Command Sign() {
  const char* syntax = "zibutil sign zib://bucket/object [--timeout t]";
  // timeout is accepted by this command only, and its value counts seconds: 300 in the sample
  // means five minutes. retryTimes is not among the keys, so setting it is refused.
  return Row("sign", {}, 1, 1, kCommands, "cloud_url [options]",
             Spec("生成object的下载链接", syntax,
                  "生成一个带签名的object下载链接，--timeout选项设置链接的有效时间（秒）。",
                  "zibutil sign zib://bucket1/a.txt --timeout 300"),
             Spec("Generate a download link for an object", syntax,
                  "It makes a signed download URL of an object; --timeout sets how many "
                  "seconds it stays valid.",
                  "zibutil sign zib://bucket1/a.txt --timeout 300"),
             {"timeout", "encodingType", "configFile", "endpoint", "accessKeyID", "accessKeySecret",
              "stsToken", "loglevel"});
}

Command Hash() {
  const char* syntax = "zibutil hash file_url [--type hashtype]";
  // Works on a local file, so the row accepts no endpoint or credential keys, and giving one of
  // them on the command line is refused. Values from the configuration file are merged after that
  // check and do no harm to it.
  return Row("hash", {""}, 1, 1, kAdditional, "file_url [options]",
             Spec("计算本地文件的crc64或md5", syntax,
                  "计算本地文件的crc64（默认）或md5，--type选项选择哈希的类型。",
                  "zibutil hash a.txt --type md5"),
             Spec("Compute the CRC-64 or MD5 of a local file", syntax,
                  "It computes the CRC-64 (the default) or the MD5 of a local file; --type "
                  "chooses the kind of hash.",
                  "zibutil hash a.txt --type md5"),
             {"hashType", "loglevel"});
}

Command Update() {
  const char* syntax = "zibutil update [-f]";
  // No arguments at all; whatever steers the update comes through options. force skips the
  // question, and configFile is not accepted.
  return Row("update", {""}, 0, 0, kAdditional, "[options]",
             Spec("更新zibutil", syntax, "检查并安装zibutil的新版本，-f选项不询问确认。",
                  "zibutil update -f"),
             Spec("Update zibutil", syntax,
                  "It checks for a newer version of zibutil and installs it; -f does not ask "
                  "for confirmation.",
                  "zibutil update -f"),
             {"force", "retryTimes", "language", "loglevel"});
}

}  // namespace

// Builds every row anew at each call, so the returned records share no state and their run fields
// are empty. Call it only after static initialization, since the rows read kListSep, a string at
// namespace scope.
std::vector<Command> CommandTable() {
  // A command function has no effect until it is listed here. Names must differ, because
  // CommandManager::Init keys its map by them: with a second row named "cp" only one of the two
  // could be run.
  return {Help(), Config(),  MakeBucket(),    List(),        Remove(), Stat(), SetACL(), SetMeta(),
          Copy(), Restore(), CreateSymlink(), ReadSymlink(), Sign(),   Hash(), Update()};
}

}  // namespace zibutil
