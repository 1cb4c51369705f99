/*
 * Answers how long a given API action may take, from a JSON table embedded in the program. The
 * table is parsed on the first lookup and then shared, read-only, by later ones. An empty result
 * means the table has no time-out for that action, so the caller has to choose its own.
 */
#include <nlohmann/json.hpp>

#include "base/strconv.h"
#include "cloudsdk/sdk/client.h"

namespace cloudsdk::sdk {
namespace {

// Read time-outs in seconds of the slow APIs, by lower-case product code.
constexpr const char* apiTimeouts = R"({
  "ryx": {
    "AllocatePublicIpAddress": 17,
    "AttachDisk": 36,
    "AuthorizeSecurityGroup": 16,
    "CopyImage": 10,
    "CreateDisk": 54,
    "CreateImage": 36,
    "CreateInstance": 86,
    "CreateLaunchTemplate": 17,
    "CreateSecurityGroup": 86,
    "CreateSnapshot": 86,
    "DeleteDisk": 16,
    "DeleteInstance": 66,
    "DescribeAvailableResource": 10,
    "DescribeImages": 39,
    "DescribeInstanceTypes": 17,
    "DescribeInstances": 10,
    "DescribeRegions": 19,
    "DescribeZones": 103,
    "DetachDisk": 17,
    "InvokeCommand": 10,
    "ModifyInstanceAttribute": 10,
    "ModifyInstanceSpec": 62,
    "RebootInstance": 27,
    "ReplaceSystemDisk": 29,
    "ResetDisk": 27,
    "RunCommand": 133,
    "RunInstances": 86,
    "StartInstance": 64,
    "StopInstance": 27
  }
})";

}  // namespace

std::optional<Duration> getAPIMaxTimeout(std::string_view product, std::string_view actionName) {
  // With exceptions turned off, a malformed table yields a discarded value rather than a throw,
  // and the is_object test then gives an empty result.
  static const nlohmann::json table = nlohmann::json::parse(apiTimeouts, nullptr, false);
  if (!table.is_object()) return std::nullopt;
  auto byProduct = table.find(base::ToLowerAscii(product));
  if (byProduct == table.end() || !byProduct->is_object()) return std::nullopt;
  // The product is matched in any ASCII case, the action exactly: "RYX" with "DescribeZones" gives
  // 103 seconds, with "describezones" nothing.
  auto seconds = byProduct->find(std::string(actionName));
  if (seconds == byProduct->end() || !seconds->is_number_integer()) return std::nullopt;
  if (seconds->get<int64_t>() == 0) return std::nullopt;
  return std::chrono::seconds(seconds->get<int64_t>());
}

}  // namespace cloudsdk::sdk
