// Unmarshal and the lenient decoders on an arbitrary reply: the first byte
// picks the status, the second the format; then header lines up to a blank
// line, then the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"
#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/sdk/responses/responses.h"
#include "scripted_reply.h"

namespace {

// A record with one field of each lenient kind.
class Record : public cloudsdk::responses::BaseResponse {
 public:
  base::Result<void> DecodeJson(const nlohmann::json& body) override {
    if (!body.is_object()) return {};
    if (auto r = cloudsdk::responses::DecodeMember(body, "S", s); !r) return r;
    if (auto r = cloudsdk::responses::DecodeMember(body, "B", b); !r) return r;
    if (auto r = cloudsdk::responses::DecodeMember(body, "I", i); !r) return r;
    if (auto r = cloudsdk::responses::DecodeMember(body, "U", u); !r) return r;
    if (auto r = cloudsdk::responses::DecodeMember(body, "F", f); !r) return r;
    return cloudsdk::responses::DecodeMember(body, "D", d);
  }

  std::string s;
  bool b = false;
  std::int64_t i = 0;
  std::uint8_t u = 0;
  float f = 0;
  double d = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view format = (data[1] % 3 == 0) ? "JSON" : (data[1] % 3 == 1) ? "xml" : "text";
  const base::HttpResponse reply =
      fuzz::ParseReply(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2),
                       data[0] < 128 ? 200 : 100 + data[0]);

  Record record;
  (void)cloudsdk::responses::Unmarshal(record, reply, format);
  (void)record.String();
  auto common = cloudsdk::responses::NewCommonResponse();
  (void)cloudsdk::responses::Unmarshal(*common, reply, format);
  if (auto doc = base::ParseJson(reply.body)) {
    (void)cloudsdk::responses::FuzzyString(*doc);
    (void)cloudsdk::responses::FuzzyBool(*doc);
    (void)cloudsdk::responses::FuzzyInt8(*doc);
    (void)cloudsdk::responses::FuzzyUint64(*doc);
    (void)cloudsdk::responses::FuzzyFloat32(*doc);
  }
  return 0;
}
