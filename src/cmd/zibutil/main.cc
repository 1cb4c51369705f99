#include <malloc.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "cmd/zibutil/app/command_line.h"
#include "zibutil/lib/update.h"

int main(int argc, char** argv) {
  base::HoldClosedStandardOutput();
  // Listing pages and their parsed documents take and free about 2 MiB each:
  // keep that memory in the heap rather than fault it in afresh for every page.
  mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
  // Only this program may replace itself; the variables let tests serve the builds.
  zibutil::MarkStandalone();
  zibutil::UpdateSource source;
  if (std::string endpoint = base::Getenv("ZIBUTIL_UPDATE_ENDPOINT"); !endpoint.empty()) {
    source.endpoint = std::move(endpoint);
  }
  source.caFile = base::Getenv("ZIBUTIL_UPDATE_CA_FILE");
  zibutil::SetUpdateSource(std::move(source));
  base::Exit(app::RunZibutil(std::vector<std::string>(argv + 1, argv + argc)));
}
