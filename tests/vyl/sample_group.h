// A log group of one log with one "k" member, topic "t", as the tests send it.
#pragma once

#include <cstdint>
#include <string>

#include "vyl/log_group.h"

namespace vyl {

inline LogGroup Group(const std::string& value, std::uint32_t time = 1735689600) {
  LogGroup group;
  Log& log = group.Logs.emplace_back();
  log.Time = time;
  log.Contents.push_back({.Key = "k", .Value = value, .unknownFields = ""});
  group.Topic = "t";
  return group;
}

}  // namespace vyl
