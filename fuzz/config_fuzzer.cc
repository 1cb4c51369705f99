// Every reader of configuration files on arbitrary text: an error or a
// document, never a crash or a hang. The first byte picks the reader.
#include <cstdint>
#include <string_view>

#include "util/viper/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)viper::ReadToml(text);
      break;
    case 1:
      (void)viper::ReadJson(text);
      break;
    case 2:
      (void)viper::ReadYaml(text);
      break;
    case 3:
      (void)viper::Properties::Load(text);
      break;
    default:
      (void)viper::ReadHcl(text);
      break;
  }
  return 0;
}
