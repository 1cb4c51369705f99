// A template and the JSON data it runs on: no template, however it nests,
// ranges or calls its functions, crashes or runs without bound.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "pkg/vemo/template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The template, then a NUL, then its data.
  const std::size_t cut = input.find('\0');
  const std::string text = input.substr(0, cut);
  base::OrderedJson value = base::OrderedJson::object();
  if (cut != std::string::npos) {
    auto parsed = base::ParseOrderedJson(input.substr(cut + 1));
    if (parsed) value = std::move(*parsed);
  }
  auto t = pkg::vemo::Template::Parse("fuzz", text, pkg::vemo::TemplateFuncs());
  if (!t) return 0;
  auto out = t->Execute(value);
  (void)out;
  return 0;
}
