// The package's fixed tables of service and resource states, built on first
// use and only read afterwards: safe to read from any thread.
#pragma once

#include <map>
#include <set>
#include <string>

namespace pkg::vemo {

// Every status a service shows.
const std::set<std::string>& AllStatus();
// The statuses a service rests in; "Pending" is one though not in AllStatus.
const std::set<std::string>& FinalStatus();
// The members of AllStatus that are not final.
const std::set<std::string>& IntermediateStatus();
// Resource status keys and the texts shown for them.
const std::map<std::string, std::string>& ResourceStatusMessages();
// Metadata paths of the service description and the property each sets.
const std::map<std::string, std::string>& KeyPropertiesMaps();
// Scatter key words and the node labels they spread instances over.
const std::map<std::string, std::string>& ScheduleScatterKey();

}  // namespace pkg::vemo
