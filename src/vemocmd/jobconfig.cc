/*
 * Builds a job configuration in layers: the parsed source or an empty object, then the release
 * flag, then the defines in the order given. A later layer overwrites an earlier one at the same
 * path, so the order of these steps decides the result. Each define's text is typed on the way in,
 * by trying an integer, then a finite decimal number, then plain text.
 */
#include "vemocmd/jobconfig.h"

#include <cmath>
#include <cstdlib>

#include "base/base64.h"
#include "base/file.h"
#include "base/strconv.h"

namespace vemocmd {
namespace {

// Whether the text is a decimal floating-point literal: optional sign, digits
// with an optional point (at least one digit), optional exponent.
bool IsDecimalFloat(std::string_view s) {
  auto digits = [&](size_t& i) {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits(i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits(i);
  }
  // "5." and ".5" pass, while "." and "+" have no digit and fail.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits(i) == 0) return false;
  }
  // The whole text must be used up, so "1.5GB", "0x1p3" and "nan" stay text although strtod would
  // accept all or part of them.
  return i == s.size();
}

// The value of a define: an integer, else a finite number, else the text.
base::Json DefineValue(const std::string& text) {
  if (base::Result<std::int64_t> integer = base::ParseInt(text)) return *integer;
  if (IsDecimalFloat(text)) {
    double number = std::strtod(text.c_str(), nullptr);
    // "1e999" is a valid literal but overflows to infinity, which JSON cannot hold, so it stays
    // text.
    if (std::isfinite(number)) return number;
  }
  return text;
}

}  // namespace

base::Result<void> ReplaceZibCredentials(util::JQ& config) {
  base::Result<std::string> path = config.QueryToString("zibcredentials");
  if (!path) return {};
  base::Result<std::string> content = base::ReadRegularFile(*path, base::kConfigFileLimit);
  if (!content) {
    return base::Fail(base::ErrorKind::kIo, "zibcredentials file [" + *path +
                                                "] open error: " + content.error().message());
  }
  return config.Set("zibcredentials", base::Base64Encode(*content));
}

base::Result<std::string> LoadJobConfig(std::string_view source,
                                        const std::vector<std::string>& defines, bool release) {
  util::JQ config(base::Json::object());
  if (!source.empty()) {
    if (base::Result<util::JQ> direct = util::NewStringQuery(source)) {
      config = *direct;
    } else {
      // Malformed JSON text also ends up here and is tried as a file name, so its error is then
      // about reading a file.
      base::Result<std::string> content =
          base::ReadRegularFile(std::string(source), base::kConfigFileLimit);
      if (!content) return base::Fail(content.error());
      base::Result<util::JQ> parsed = util::NewStringQuery(*content);
      if (!parsed) return base::Fail(parsed.error());
      config = *parsed;
      // Done before the defines are applied, so a define for "zibcredentials" is stored as given
      // and not read as a file name.
      if (auto replaced = ReplaceZibCredentials(config); !replaced) {
        return base::Fail(replaced.error());
      }
    }
  }
  if (release) (void)config.Set("metadata.release", true);
  for (const std::string& define : defines) {
    size_t equals = define.find('=');
    // "a=b=c" is skipped as well as "a", so a define's value cannot itself contain "=".
    if (equals == std::string::npos || define.find('=', equals + 1) != std::string::npos) continue;
    (void)config.Set(define.substr(0, equals), DefineValue(define.substr(equals + 1)));
  }
  return config.String();
}

}  // namespace vemocmd
