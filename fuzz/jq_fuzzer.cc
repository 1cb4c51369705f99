// A document read by NewStringQuery, written in every form and read back, is
// the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "fuzz_input.h"
#include "util/jq.h"

namespace {

// Takes the writer's Result unopened, so a document that was read but cannot be written also
// aborts.
void RoundTrip(const base::Json& doc, const base::Result<std::string>& text) {
  fuzz::Check(text.has_value());
  auto back = base::ParseJson(*text);
  fuzz::Check(back.has_value() && *back == doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto jq = util::NewStringQuery(input);
  // Text the reader rejects is no finding; the checks start from a document it accepted.
  if (!jq) return 0;
  // A reference into jq, which must outlive the checks below.
  const base::Json& doc = jq->Data();
  RoundTrip(doc, base::Marshal(doc));
  RoundTrip(doc, base::MarshalIndent(doc, "  "));
  RoundTrip(doc, base::WriteJson(doc, {.escape_html = false, .newline = true}));
  // This form goes back through NewStringQuery, not ParseJson, so the query's own writer and
  // reader are checked against each other.
  auto text = jq->String();
  auto again = util::NewStringQuery(text);
  fuzz::Check(again.has_value() && again->Data() == doc);
  (void)jq->QueryToString("a.[0].b");
  return 0;
}
