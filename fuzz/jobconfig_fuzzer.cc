// The job description and its -D defines as `create` and `test` read them:
// the configuration written is compact JSON ending in a line feed, and
// reading it again gives the same document (bytes that are no UTF-8 having
// become U+FFFD the first time) and then the same text.
//
// Input: the first byte's low bit is the release flag; then words separated
// by '\0': the description (JSON text: a file name is never read), then the
// defines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fuzz_input.h"
#include "util/jq.h"
#include "vemocmd/jobconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> words = fuzz::Words(input);
  const std::string source = words[0];
  if (!source.empty() && !util::NewStringQuery(source)) return 0;
  const std::vector<std::string> defines(words.begin() + 1, words.end());
  auto config = vemocmd::LoadJobConfig(source, defines, (data[0] & 1) != 0);
  if (!config) return 0;
  auto doc = base::ParseJson(*config);
  fuzz::Check(config->ends_with('\n') && doc.has_value());
  auto again = vemocmd::LoadJobConfig(*config, {}, false);
  fuzz::Check(again.has_value());
  auto back = base::ParseJson(*again);
  fuzz::Check(back.has_value() && *back == *doc);
  auto third = vemocmd::LoadJobConfig(*again, {}, false);
  fuzz::Check(third.has_value() && *third == *again);
  return 0;
}
