#include <string>
#include <vector>

#include "base/env.h"
#include "base/exit.h"
#include "cmd/zibutil/app/command_line.h"
#include "zibutil/lib/update.h"

int main(int argc, char** argv) {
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
