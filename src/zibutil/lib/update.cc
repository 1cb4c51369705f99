/*
 * Replaces the running program with the newest published build. RunCommand reads the version list,
 * picks the newest entry and asks unless forced; updateVersion then makes sure which file is
 * running, downloads the build and its SHA-256, writes and checks a temporary file beside the
 * program and renames it into place. Nothing on disk changes before both downloads have succeeded.
 * The update source and the standalone mark are process-wide and have no lock, so they are to be
 * set before the command runs.
 */
#include "zibutil/lib/update.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>

#include "base/console.h"
#include "base/digest.h"
#include "base/env.h"
#include "base/file.h"
#include "base/http.h"
#include "base/strconv.h"
#include "zibutil/lib/answer.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

// Built on first use, so it does not depend on the order in which static objects are initialized.
// Callers of GetUpdateSource hold a reference to this one object and see a later SetUpdateSource.
UpdateSource& Source() {
  static UpdateSource source;
  return source;
}

// False until MarkStandalone is called; updateVersion refuses to run while it is.
bool& Standalone() {
  static bool standalone = false;
  return standalone;
}

constexpr const char* kVersionObject = "zibutilversion";
// A stalled server must not hang the command; a build is a few tens of MB.
constexpr std::chrono::seconds kDownloadConnectTimeout{30};
constexpr std::chrono::seconds kDownloadTimeout{600};

bool IsDigits(std::string_view part) {
  // An empty part, as in the middle of "1..2", is no number and is compared as text.
  return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

// Orders two parts by the sign of the result; its size means nothing. Numbers are compared without
// converting them, so no length can overflow: with leading zeros gone the longer one is larger
// ("10" over "9"), and equal lengths compare digit by digit.
int CompareParts(std::string_view a, std::string_view b) {
  const bool numA = IsDigits(a);
  const bool numB = IsDigits(b);
  if (numA && numB) {
    // A part of zeros alone has no other digit to find; the minimum then removes all of it, so "0"
    // and "00" are equal.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A number sorts below a text, so "1.2" is older than "1.beta".
  if (numA != numB) return numA ? -1 : 1;
  return a.compare(b);
}

// The parts are views into version, which must outlive them. There is at least one part: "" gives
// one empty part, and "1." gives "1" and an empty one.
std::vector<std::string_view> SplitDots(std::string_view version) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    // Without another dot the length is larger than what is left, and substr cuts it to the end of
    // the text.
    parts.push_back(version.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One GET of the address over a verified connection; a status of 300 or more
// fails with the body as the error's text.
base::Result<std::string> zibAnonymousGet(const UpdateSource& source, const std::string& url) {
  base::HttpRequest request;
  request.url = url;
  request.connect_timeout = kDownloadConnectTimeout;
  request.read_timeout = kDownloadTimeout;
  // Without a CA file the request keeps its default TLS settings. The file is read again on each
  // attempt, since this function runs inside the retry.
  if (!source.caFile.empty()) {
    auto pem = base::ReadRegularFile(source.caFile, base::kConfigFileLimit);
    if (!pem) return base::Fail(pem.error());
    request.tls.ca_pem = *std::move(pem);
  }
  auto response = base::DefaultTransport().Do(request);
  if (!response) return base::Fail(response.error());
  if (response->status >= 300) return base::Fail(base::ErrorKind::kService, response->body);
  return std::move(response->body);
}

// Only the message changes; kind and detail are kept, so a caller can still tell the cause.
base::Error Prefixed(const std::string& prefix, const base::Error& error) {
  return base::Error(error.kind(), prefix + error.message(), error.detail_ptr());
}

base::Error UpdateBinaryError(const base::Error& error) {
  return Prefixed("update binary error, ", error);
}

// Where a shell finds the command name: as given when it holds a "/", else
// the first executable file of that name on the search path; "" when none.
std::string LookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return name;
  const std::string path = base::Getenv("PATH");
  size_t start = 0;
  // The test includes the end so that an empty last entry counts as the current directory: "/bin:"
  // is searched as "/bin" and then ".".
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    // stat follows links, so a link to an executable file matches; a directory, which often has
    // the execute bit too, does not.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = colon + 1;
  }
  return "";
}

// Removes the temporary file unless it was put in place.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

const UpdateSource& GetUpdateSource() { return Source(); }
void SetUpdateSource(UpdateSource source) { Source() = std::move(source); }
void MarkStandalone() { Standalone() = true; }
bool IsStandalone() { return Standalone(); }

std::string UpdateObjectURL(const UpdateSource& source, const std::string& key) {
  return "https://" + source.bucket + "." + source.endpoint + "/" + key;
}

BinaryPath getBinaryPath() {
  // The arguments in this file are each ended by a zero byte, and the first is the name the
  // program was started by. That name is whatever the starter passed, which is why updateVersion
  // compares the file found with the running one.
  std::string first = base::ReadFile("/proc/self/cmdline").value_or("");
  first = first.substr(0, first.find('\0'));
  std::string path = LookPath(first);
  std::error_code ec;
  // The link is followed one step so that the file behind it gets replaced and the link stays. A
  // relative target counts from the link's folder: "/usr/bin/zibutil" pointing to "../lib/zibutil"
  // gives "/usr/bin/../lib/zibutil".
  if (!path.empty() && std::filesystem::is_symlink(path, ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (!ec) {
      path = target.is_absolute() ? target.string()
                                  : (std::filesystem::path(path).parent_path() / target).string();
    }
  }
  return {path, ".temp_" + std::filesystem::path(path).filename().string()};
}

// The first differing part decides, so "1.7.10" is newer than "1.7.9". When all shared parts are
// equal the version with more parts is newer, so "1.7" is older than "1.7.0".
int CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> partsA = SplitDots(a);
  const std::vector<std::string_view> partsB = SplitDots(b);
  for (size_t i = 0; i < std::min(partsA.size(), partsB.size()); ++i) {
    const int c = CompareParts(partsA[i], partsB[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (partsA.size() == partsB.size()) return 0;
  return partsA.size() < partsB.size() ? -1 : 1;
}

base::Result<std::string> NewestVersion(std::string_view list) {
  std::string newest;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = Trim(list.substr(start, end - start));
    // Blank lines are skipped, among them the empty rest after a final line break. The list may be
    // in any order, and of equal versions the first is kept.
    if (!entry.empty() && (newest.empty() || CompareVersions(entry, newest) > 0)) {
      newest = entry;
    }
    start = end + 1;
  }
  if (newest.empty()) return base::Fail(base::ErrorKind::kParse, "the version list is empty");
  return newest;
}

base::Result<std::string> ParseDigest(std::string_view text) {
  // One line end is removed, "\n" before "\r", so that "\r\n" goes as a whole; in the other order
  // the "\r" would stay and fail the length test.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  // Upper-case digits are refused because updateVersion compares the text with the output of
  // HexLower.
  if (text.size() != 64 || !std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    return base::Fail(base::ErrorKind::kParse,
                      "the published SHA-256 is not 64 lower-case hex digits");
  }
  return std::string(text);
}

base::Result<std::string> UpdateCommand::anonymousGetRetry(const std::string& object) const {
  const UpdateSource& source = GetUpdateSource();
  const std::string url = UpdateObjectURL(source, object);
  base::Result<std::string> got = command.retry([&] { return zibAnonymousGet(source, url); });
  if (got) return got;
  return base::Fail(MakeObjectError(got.error(), source.bucket, object));
}

base::Result<std::string> UpdateCommand::getLastestVersion() const {
  auto list = anonymousGetRetry(kVersionObject);
  if (!list) return base::Fail(list.error());
  return NewestVersion(*list);
}

base::Result<void> UpdateCommand::updateVersion(const std::string& version, bool english) const {
  // Inside another program the path found is that program's, not zibutil's.
  if (!IsStandalone()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "update binary error, only the standalone zibutil program can be updated");
  }
  const BinaryPath binary = getBinaryPath();
  struct stat found {};
  // lstat: a second link in a chain is no executable to replace.
  if (::lstat(binary.path.c_str(), &found) != 0) {
    return base::Fail(base::PathError("stat", binary.path, errno));
  }
  struct stat running {};
  // Equal device and inode numbers mean the same file. A misleading start name, a changed search
  // path or a link that leads to another link ends here, before anything is downloaded.
  if (::stat("/proc/self/exe", &running) != 0 || running.st_dev != found.st_dev ||
      running.st_ino != found.st_ino) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("update binary error, {} is not the running executable", binary.path));
  }
  auto downloadError = [&version](const base::Error& error) {
    return Prefixed(fmt::format("download binary of version: {} error, ", version), error);
  };
  // Version "1.7.0" gives the key "1.7.0/zibutil64.exe", and its digest lies under the same key
  // with ".sha256" added.
  const std::string object = version + "/zibutil64.exe";
  auto body = anonymousGetRetry(object);
  if (!body) return base::Fail(downloadError(body.error()));
  auto published = anonymousGetRetry(object + ".sha256");
  if (!published) return base::Fail(downloadError(published.error()));
  auto expected = ParseDigest(*published);
  if (!expected) return base::Fail(downloadError(expected.error()));

  // The temporary file goes into the program's own folder because rename works only within one
  // file system.
  const std::filesystem::path dir = std::filesystem::path(binary.path).parent_path();
  TempFile temp{(dir / ".zibutil_update_XXXXXX").string()};
  // mkstemp opens with O_EXCL and mode 0600: nothing else can be there or read it.
  const int fd = ::mkstemp(temp.path.data());
  if (fd < 0) {
    // Saved first, since later calls may change errno. The path is cleared because no file was
    // made that the destructor should remove.
    const int err = errno;
    temp.path.clear();
    return base::Fail(UpdateBinaryError(base::PathError("create", dir.string(), err)));
  }
  // The steps run in a lambda so that every failure still reaches the one close of fd below.
  const base::Result<void> checked = [&]() -> base::Result<void> {
    if (auto written = base::WriteAll(fd, *body, temp.path); !written) {
      return base::Fail(UpdateBinaryError(written.error()));
    }
    // The data must be on disk before the rename; otherwise a crash could leave the program's name
    // on an incomplete file.
    if (::fsync(fd) != 0) {
      return base::Fail(UpdateBinaryError(base::PathError("sync", temp.path, errno)));
    }
    auto digest = base::Sha256(*body);
    if (!digest) return base::Fail(downloadError(digest.error()));
    const std::string actual = base::HexLower(*digest);
    if (actual != *expected) {
      return base::Fail(base::ErrorKind::kService,
                        fmt::format("download binary of version: {} error, the SHA-256 of the "
                                    "download is {}, the published one is {}",
                                    version, actual, *expected));
    }
    // mkstemp's mode has no execute bit, so the old file's permission bits are copied, for example
    // 0755 out of 0100755. This comes after the digest test, so a download that fails it never
    // becomes executable.
    if (::fchmod(fd, found.st_mode & 07777) != 0) {
      return base::Fail(
          Prefixed("chmod binary error, ", base::PathError("chmod", temp.path, errno)));
    }
    return {};
  }();
  ::close(fd);
  if (!checked) return checked;

  // The old file stays under the aside name: a hard link made before the
  // rename, so that the program's path is never missing.
  const std::string backup = (dir / binary.renameName).string();
  // link fails when the name exists, so the aside file of an earlier update has to go first; that
  // there is none is no error.
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(UpdateBinaryError(base::PathError("remove", backup, errno)));
  }
  if (::link(binary.path.c_str(), backup.c_str()) != 0) {
    return base::Fail(UpdateBinaryError(base::PathError("link", backup, errno)));
  }
  // rename swaps the name in one step, and the running process keeps using the old file. If it
  // fails, the program is still in place, so only the aside name is removed here and the temporary
  // file by temp.
  if (::rename(temp.path.c_str(), binary.path.c_str()) != 0) {
    const int err = errno;
    ::unlink(backup.c_str());
    return base::Fail(UpdateBinaryError(base::PathError("rename", binary.path, err)));
  }
  // The temporary name no longer exists after the rename, so the destructor is left nothing to
  // remove.
  temp.path.clear();
  base::Out() << (english ? "Update Success!\n" : "更新成功!\n");
  return {};
}

base::Result<void> UpdateCommand::RunCommand() {
  const bool force = ValueOr(GetBool("force", command.options));
  const bool english = IsEnglish(command.options);
  auto newest = getLastestVersion();
  if (!newest) return base::Fail(Prefixed("get lastest vsersion error, ", newest.error()));
  std::ostream& out = base::Out();
  if (english) {
    out << fmt::format("current version is: {}, the lastest version is: {}", vVersion,
                       base::OutText(*newest));
  } else {
    out << fmt::format("当前版本为：{}，最新版本为：{}", vVersion, base::OutText(*newest));
  }
  // Tested for equal text, not by CompareVersions, so "1.7" and "1.7.0" count as different and any
  // other text leads on to the update.
  if (*newest == vVersion) {
    out << (english ? ", current version is the lastest version, no need to update.\n"
                    : "，当前版本即为最新版本，无需更新。\n");
    return {};
  }
  out << "\n";
  if (!force) {
    // Flushed because the question ends without a line break and could otherwise stay in the
    // buffer while the answer is awaited.
    out << (english ? "sure to update zibutil(y or N)? " : "确定更新zibutil(y or N)? ")
        << std::flush;
    // A missing answer, such as at the end of the input, counts as no. Declining is a normal end
    // of the command, not an error.
    const std::string answer = base::ToLowerAscii(ReadAnswer().value_or(""));
    if (answer != "y" && answer != "yes") {
      out << (english ? "operation is canceled." : "操作已取消。\n");
      return {};
    }
  }
  return updateVersion(*newest, english);
}

}  // namespace zibutil
