#include "vemocmd/resource_wait.h"

#include "base/clock.h"
#include "vemocmd/core/request.h"

namespace vemocmd {

base::Result<void> WaitResource(const settings::RootConfiguration& settings,
                                const std::string& resource_name, const std::string& cluster_id,
                                std::chrono::minutes limit, const ResourceJudge& judge) {
  constexpr std::chrono::seconds kPeriod{2};
  base::Clock& clock = base::CurrentClock();
  const base::SystemTime deadline = clock.Now() + limit;
  const auto start = clock.Steady();
  const base::SystemTime wall_start = clock.Now();
  auto received = start;
  for (;;) {
    // The first tick after the last one taken; those that fell due meanwhile
    // were dropped, as a ticker drops them.
    auto tick = start + ((received - start) / kPeriod + 1) * kPeriod;
    if (auto now = clock.Steady(); now < tick) clock.Sleep(tick - now);
    received = std::max(clock.Steady(), tick);
    if (wall_start + (tick - start) > deadline) {
      return base::Fail(
          base::ErrorKind::kTimeout,
          std::to_string(limit.count()) + " minutes timeout has reached, maybe something is wrong");
    }
    auto request = core::NewRequest(settings);
    if (!request) return std::unexpected(request.error());
    auto group = GetResource(**request, resource_name, cluster_id);
    if (!group) return std::unexpected((*request)->HandleError(group.error()));
    if (auto outcome = judge(*group)) return *outcome;
  }
}

}  // namespace vemocmd
