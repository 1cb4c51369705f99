// The consumer groups of a log store and their checkpoints.
#pragma once

#include <cstdint>
#include <string>

#include "vyl/record.h"

namespace vyl {

struct ConsumerGroup {
  std::string ConsumerGroupName;
  std::int64_t Timeout = 0;
  bool InOrder = false;
  static const base::JsonFields<ConsumerGroup>& Fields();
};

struct ConsumerGroupCheckPoint {
  std::int64_t ShardID = 0;
  std::string CheckPoint;
  std::int64_t UpdateTime = 0;
  std::string Consumer;
  static const base::JsonFields<ConsumerGroupCheckPoint>& Fields();
};

}  // namespace vyl
