#include "vyl/consumer_group_records.h"

namespace vyl {

const Fields<ConsumerGroup>& ConsumerGroup::Table() {
  static const Fields<ConsumerGroup> table(
      "ConsumerGroup",
      {Member("consumerGroup", &ConsumerGroup::ConsumerGroupName),
       Member("timeout", &ConsumerGroup::Timeout), Member("order", &ConsumerGroup::InOrder)});
  return table;
}

const Fields<ConsumerGroupCheckPoint>& ConsumerGroupCheckPoint::Table() {
  static const Fields<ConsumerGroupCheckPoint> table(
      "ConsumerGroupCheckPoint", {Member("shard", &ConsumerGroupCheckPoint::ShardID),
                                  Member("checkpoint", &ConsumerGroupCheckPoint::CheckPoint),
                                  Member("updateTime", &ConsumerGroupCheckPoint::UpdateTime),
                                  Member("consumer", &ConsumerGroupCheckPoint::Consumer)});
  return table;
}

}  // namespace vyl
