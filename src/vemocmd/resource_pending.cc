// Stand-ins until the commands are built: each fails with a text that says so.
#include "vemocmd/pending.h"
#include "vemocmd/resource.h"

namespace vemocmd {

// Gives every resource command a body that does no work: it hands NotAvailable the words that name
// the command, such as "resource list", and returns the resulting error. The parameters are
// unnamed because none is read, so settings, flags like Force and the positional arguments have no
// effect, and no request or confirmation takes place here.
base::Result<void> ListResource(const app::RootConfiguration&) {
  return NotAvailable("resource list");
}

base::Result<void> DescribeResource(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("resource desc");
}

base::Result<void> ListResourceInstances(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("resource list_instance");
}

base::Result<void> CreateResourceInstances(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("resource create");
}

base::Result<void> DeleteResourceInstances(const app::RootConfiguration&,
                                           const app::ResourceInstanceDeleteConfiguration&,
                                           const std::string&, const std::string&) {
  return NotAvailable("resource delete_instance");
}

base::Result<void> DeleteResource(const app::RootConfiguration&,
                                  const app::ResourceDeleteConfiguration&, const std::string&) {
  return NotAvailable("resource delete_resource");
}

base::Result<void> ResourceNetworkModify(const app::RootConfiguration&,
                                         const app::ResourceNetworkConfiguration&,
                                         const std::string&) {
  return NotAvailable("resource network");
}

}  // namespace vemocmd
