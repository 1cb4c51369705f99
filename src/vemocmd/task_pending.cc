// Stand-ins until the commands are built: each fails with a text that says so.
#include "vemocmd/pending.h"
#include "vemocmd/task.h"

namespace vemocmd {

base::Result<void> TaskCreate(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("task create");
}

base::Result<void> TaskDesc(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("task desc");
}

base::Result<void> TaskList(const app::RootConfiguration&, const app::ListConfiguration&) {
  return NotAvailable("task list");
}

base::Result<void> TaskDelete(const app::RootConfiguration&, const app::DeleteConfiguration&,
                              const std::string&) {
  return NotAvailable("task delete");
}

}  // namespace vemocmd
