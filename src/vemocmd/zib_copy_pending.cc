// Stand-in until the command library's `cp` is built: fails with a text that
// says so.
#include "vemocmd/pending.h"
#include "vemocmd/zib_copy.h"

namespace vemocmd {

base::Result<void> RunZibCopy(const std::string&, const std::string&, const ZibGrant&) {
  return NotAvailable("cp");
}

}  // namespace vemocmd
