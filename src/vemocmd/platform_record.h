// How the platform's describe replies become records, the way the platform's
// own client reads them: members match the record's keys without regard to
// case (an exact match first), unknown members are ignored, a missing member
// or null leaves the field as it is, and a value of the wrong JSON kind fails
// the read with a text naming the field.
#pragma once

#include "base/error.h"
#include "base/json_record.h"
#include "util/jq.h"

namespace vemocmd {

// Those rules, with record types named in the package "vemocmd".
extern const base::JsonRules kPlatformRecordRules;

template <class Record>
base::Result<Record> DecodeReply(const util::JQ& reply,
                                 const base::JsonRules& rules = kPlatformRecordRules) {
  Record record;
  if (base::Result<void> read = base::DecodeJson(reply.Data(), record, rules); !read) {
    return base::Fail(read.error());
  }
  return record;
}

}  // namespace vemocmd
