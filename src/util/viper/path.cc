/*
 * Cleans, joins and quotes text for the configuration store by purely lexical work; only
 * absPathify consults the environment and the current directory. It and JoinPath build a raw path
 * first and hand it to CleanPath, which splits it at slashes and reassembles it. Quote is
 * EscapeText with a fixed set of escapes.
 */
#include "util/viper/path.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/env.h"
#include "util/viper/file_system.h"
#include "util/viper/log.h"

namespace viper {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  // Holds views into the caller's text, so the pieces are copied into the result before returning.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(i, next - i);
    i = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the element before it unless that is itself an unresolved "..". With
      // nothing to cancel it is kept in a relative path and dropped at the root: "a/../../b" gives
      // "../b", "/../a" gives "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string absPathify(std::string_view in) {
  Log(LogLevel::kInfo, {"Trying to resolve absolute path to", in});
  std::string path(in);
  if (path.starts_with("$HOME")) path = base::HomeDir() + path.substr(5);
  // "$CONF/app" splits into the name "CONF" and the rest "/app"; the slash stays with the rest.
  if (path.starts_with("$")) {
    size_t slash = path.find('/');
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    path = base::Getenv(name) + rest;
  }
  // A variable may hold a relative path, so this test comes after expansion and such a result is
  // still joined to the current directory.
  if (path.starts_with("/")) return CleanPath(path);
  std::vector<char> cwd(4096);
  // ERANGE means the buffer is too small, so it is doubled and the call repeated; other errors end
  // the search with "".
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) {
      std::string reason = "getwd: " + SystemReason(errno);
      Log(LogLevel::kError, {"Couldn't discover absolute path"});
      Log(LogLevel::kError, {reason});
      return "";
    }
    cwd.resize(cwd.size() * 2);
  }
  return CleanPath(std::string(cwd.data()) + "/" + path);
}

std::string BracketList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  return CleanPath(std::string(dir) + "/" + std::string(name));
}

std::string Quote(std::string_view text) {
  return "\"" + EscapeText(text, "\a\b\f\n\r\t\v\"\\", "\\x{:02x}") + "\"";
}

std::string EscapeText(std::string_view text, std::string_view named, std::string_view control) {
  static constexpr std::string_view kFrom = "\a\b\f\n\r\t\v\"\\";
  static constexpr std::string_view kTo = "abfnrtv\"\\";
  std::string out;
  for (char ch : text) {
    // Without the unsigned cast, bytes of multi-byte UTF-8 characters could be negative and be
    // taken for control characters.
    auto c = static_cast<unsigned char>(ch);
    if (named.find(ch) != std::string_view::npos) {
      out += '\\';
      // kFrom and kTo are parallel: a tab is at index 5 in kFrom and 't' at index 5 in kTo.
      // Characters in `named` must therefore occur in kFrom.
      out += kTo[kFrom.find(ch)];
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format(fmt::runtime(control), c);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace viper
