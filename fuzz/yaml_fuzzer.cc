// YAML to JSON as the cluster library reads its templates: the JSON written
// reads back (JSON being YAML) as the same document, and no document, however
// it nests or repeats its anchors, takes unbounded time or memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz_input.h"
#include "util/yaml_json.h"

namespace {

// YAML limits a key written in place to 1024 characters; escaped, a short key
// always fits.
bool ShortKeys(const base::Json& value) {
  if (value.is_array()) {
    for (const base::Json& item : value) {
      if (!ShortKeys(item)) return false;
    }
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key.size() > 128 || !ShortKeys(item)) return false;
    }
  }
  return true;
}

// JSON writes DEL, the C1 controls and U+FFFE and U+FFFF as they are (a
// scalar may hold them as escapes or a !!binary value as bytes); YAML refuses
// them in a text, and reads the C1 control NEL as a line break.
bool YamlReadable(std::string_view json) {
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = [&](std::size_t at) {
      return at < json.size() ? static_cast<unsigned char>(json[at]) : 0;
    };
    if (byte(i) == 0x7F) return false;
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return false;
    if (byte(i) == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string yaml(reinterpret_cast<const char*>(data), size);
  auto json = util::YAMLToJSON(yaml);
  if (!json) return 0;
  auto doc = base::ParseJson(*json);
  fuzz::Check(doc.has_value());
  if (!ShortKeys(*doc) || !YamlReadable(*json)) return 0;
  auto again = util::YAMLToJSON(*json);
  fuzz::Check(again.has_value());
  auto back = base::ParseJson(*again);
  fuzz::Check(back.has_value() && *back == *doc);
  return 0;
}
