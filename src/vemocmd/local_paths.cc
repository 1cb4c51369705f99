/*
 * Works on paths as text, so the files named need not exist. Only AbsolutePath asks the system for
 * anything, and then just the current directory for a relative path.
 */
#include "vemocmd/local_paths.h"

#include <filesystem>
#include <system_error>

#include "base/file.h"

namespace vemocmd {
namespace {

std::string Clean(const std::filesystem::path& path) {
  // lexically_normal keeps a trailing "/", as in "a/b/", so it is stripped afterwards; the size
  // test leaves the root "/" whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace

base::Result<std::string> AbsolutePath(std::string_view path) {
  std::filesystem::path given(path);
  if (given.is_absolute()) return Clean(given);
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return base::Fail(base::ErrorKind::kIo, "getwd: " + base::ErrnoText(error.value()));
  return Clean(cwd / given);
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept for the root's sake: "/a" gives "/", where cutting before it would give an
  // empty path and so ".".
  return Clean(std::filesystem::path(path.substr(0, slash + 1)));
}

}  // namespace vemocmd
