/*
 * Ties the two consumer group records to their JSON keys, through tables built on first use and
 * shared afterwards.
 */
#include "vyl/consumer_group_records.h"

namespace vyl {

// The name is under "consumerGroup" here but under "name" in the service's listing, which is why
// ListConsumerGroup reads a separate struct and converts it.
const base::JsonFields<ConsumerGroup>& ConsumerGroup::Fields() {
  static const base::JsonFields<ConsumerGroup> table(
      "ConsumerGroup", {base::JsonMember("consumerGroup", &ConsumerGroup::ConsumerGroupName),
                        base::JsonMember("timeout", &ConsumerGroup::Timeout),
                        base::JsonMember("order", &ConsumerGroup::InOrder)});
  return table;
}

const base::JsonFields<ConsumerGroupCheckPoint>& ConsumerGroupCheckPoint::Fields() {
  static const base::JsonFields<ConsumerGroupCheckPoint> table(
      "ConsumerGroupCheckPoint",
      {base::JsonMember("shard", &ConsumerGroupCheckPoint::ShardID),
       base::JsonMember("checkpoint", &ConsumerGroupCheckPoint::CheckPoint),
       base::JsonMember("updateTime", &ConsumerGroupCheckPoint::UpdateTime),
       base::JsonMember("consumer", &ConsumerGroupCheckPoint::Consumer)});
  return table;
}

}  // namespace vyl
