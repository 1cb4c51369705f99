// Stand-ins until the commands are built: each fails with a text that says so.
#include "vemocmd/localtools.h"
#include "vemocmd/pending.h"

namespace vemocmd {

base::Result<std::string> Test(settings::TestConfiguration&, const std::string&, bool) {
  return NotAvailable("test");
}

base::Result<void> Upload(const settings::RootConfiguration&, const settings::UploadConfiguration&,
                          const std::string&) {
  return NotAvailable("upload");
}

base::Result<void> PackPythonSDK(const settings::RootConfiguration&,
                                 const settings::PySDKPackConfiguration&, const std::string&) {
  return NotAvailable("pysdk pack");
}

}  // namespace vemocmd
