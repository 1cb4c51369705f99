/*
 * Defines the default JSON rules that DecodeReply applies when its caller passes none.
 */
#include "vemocmd/platform_record.h"

namespace vemocmd {

const base::JsonRules kPlatformRecordRules = {
    .keys = base::KeyMatch::kExactThenCaseFree,
    .scalars = base::Scalars::kWhole,
    .numbers = base::NumberNames::kTextForNumbers,
    .package = "vemocmd",
};

}  // namespace vemocmd
