/*
 * Compares two keys for equality, ignoring ASCII letter case.
 */
#include "vyl/record.h"

#include "base/strconv.h"

namespace vyl {

bool SameKey(std::string_view a, std::string_view b) { return base::EqualFoldAscii(a, b); }

}  // namespace vyl
