// The clock texts of the cloud-API client's signatures, in UTC. Safe from any
// thread; "now" is base::CurrentClock()'s.
#pragma once

#include <chrono>
#include <string>

namespace cloudsdk::utils {

// The current time: 2024-03-05T07:08:09Z.
std::string GetTimeInFormatISO8601();
// The current time: Tue, 05 Mar 2024 07:08:09 GMT.
std::string GetTimeInFormatRFC2616();
// The first text for a given time.
std::string FormatISO8601(std::chrono::system_clock::time_point t);

}  // namespace cloudsdk::utils
