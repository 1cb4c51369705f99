// Machine groups, collection configurations and the configurations applied
// to groups.
#include <glog/logging.h>

#include "vyl/operation.h"

namespace vyl {

namespace {

// A list reply's names and total, under the keys of each listing.
base::JsonFields<NamePage> NameTable(std::string namesKey, std::string totalKey = "Total") {
  // Both keys are parameters because the listings spell them differently, down to letter case:
  // "MachineGroups" with "Total" in one, "Machinegroups" with "Count" in another.
  return base::JsonFields<NamePage>("NamePage",
                                    {base::JsonMember(std::move(namesKey), &NamePage::names),
                                     base::JsonMember(std::move(totalKey), &NamePage::total)});
}

// A GET whose reply lists names; a reply that does not decode gives what was
// decoded.
base::Result<NamePage> ListNames(LogProject& project, const std::string& uri,
                                 const base::JsonFields<NamePage>& table) {
  // A request failure is wrapped here, so callers pass the error on as it is and must not wrap it
  // again.
  base::Result<base::HttpResponse> reply = AdminRequest(project, "GET", uri);
  if (!reply) return Wrapped(reply.error());
  NamePage page;
  (void)ReadDocument(reply->body, page, table);
  return page;
}

// Builds the path and query of a paged listing: family "configs", offset 0 and size 100 give
// "/configs?offset=0&size=100". The numbers go in as given, so defaults must be settled by the
// caller.
std::string Page(std::string_view family, int offset, int size) {
  return "/" + std::string(family) + "?offset=" + std::to_string(offset) +
         "&size=" + std::to_string(size);
}

// A GET of one named object whose reply fills a record.
template <class T>
base::Result<T> GetRecord(LogProject& project, std::string_view prefix, const std::string& name) {
  // A name that gives no path ends the call before any request, and its error is returned
  // unwrapped, unlike a request failure.
  base::Result<std::string> path = NamedPath(prefix, name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(project, "GET", *path);
  if (!reply) return Wrapped(reply.error());
  T record;
  (void)ReadDocument(reply->body, record);
  return record;
}

// Sends a request on one named object and drops the reply. A null body selects the bodiless header
// form of AdminRequest; the deletes rely on that default, while UpdateConfigString passes its
// text.
base::Result<void> Named(LogProject& project, const std::string& method, std::string_view prefix,
                         const std::string& name, const std::string* body = nullptr) {
  base::Result<std::string> path = NamedPath(prefix, name);
  if (!path) return base::Fail(path.error());
  return AdminWrapped(project, method, *path, body);
}

// The path comes from the record's own Name, so a record renamed by the caller is sent to the new
// name's path, not the one it was read from.
template <class T>
base::Result<void> UpdateNamed(LogProject& project, std::string_view prefix, const T& record) {
  base::Result<std::string> path = NamedPath(prefix, record.Name);
  if (!path) return base::Fail(path.error());
  return SendDocument(project, "PUT", *path, record);
}

// The code is the one error that means "does not exist" for this kind of object. Other failures
// stay errors, so a caller can't mistake a failed request for an absent object.
base::Result<bool> CheckNamed(LogProject& project, std::string_view prefix, const std::string& name,
                              std::string_view code) {
  base::Result<std::string> path = NamedPath(prefix, name);
  if (!path) return base::Fail(path.error());
  return Exists(AdminRequest(project, "GET", *path), code);
}

// "/machinegroups/{group}/configs/{config}".
base::Result<std::string> Applied(const std::string& confName, const std::string& groupName) {
  // The group's path becomes the prefix for the configuration, so each name is escaped separately
  // and the "/configs/" between them stays literal. Configuration "c1" on group "g1" gives
  // "/machinegroups/g1/configs/c1". Both parameters are strings with the configuration first, the
  // reverse of their order in the path, so swapped arguments would still compile.
  base::Result<std::string> group = NamedPath("/machinegroups/", groupName);
  if (!group) return base::Fail(group.error());
  return NamedPath(*group + "/configs/", confName);
}

// Writes at INFO level, but only when verbosity 4 is on.
void LogConfigRead(const std::string& text) {
  if (VLOG_IS_ON(4)) LOG(INFO) << "Get skerrow config, result" << text;
}

}  // namespace

// A size below 1 selects 500 names: offset 0 and size 0 request
// "/machinegroups?offset=0&size=500". The table is static, so it is built once and outlives the
// reference ListNames takes.
base::Result<NamePage> LogProject::ListMachineGroup(int offset, int size) {
  static const base::JsonFields<NamePage> table = NameTable("MachineGroups");
  return ListNames(*this, Page("machinegroups", offset, size < 1 ? 500 : size), table);
}

base::Result<MachineGroup> LogProject::GetMachineGroup(const std::string& name) {
  return GetRecord<MachineGroup>(*this, "/machinegroups/", name);
}

base::Result<void> LogProject::CreateMachineGroup(const MachineGroup& m) {
  return SendDocument(*this, "POST", "/machinegroups", m);
}

base::Result<void> LogProject::UpdateMachineGroup(const MachineGroup& m) {
  return UpdateNamed(*this, "/machinegroups/", m);
}

base::Result<void> LogProject::DeleteMachineGroup(const std::string& name) {
  return Named(*this, "DELETE", "/machinegroups/", name);
}

base::Result<bool> LogProject::CheckMachineGroupExist(const std::string& name) {
  return CheckNamed(*this, "/machinegroups/", name, "MachineGroupNotExist");
}

// Works like ListMachineGroup, but a size below 1 selects 100 here.
base::Result<NamePage> LogProject::ListConfig(int offset, int size) {
  static const base::JsonFields<NamePage> table = NameTable("Configs");
  return ListNames(*this, Page("configs", offset, size < 1 ? 100 : size), table);
}

base::Result<LogConfig> LogProject::GetConfig(const std::string& name) {
  base::Result<LogConfig> config = GetRecord<LogConfig>(*this, "/configs/", name);
  // The verbosity is tested here as well as in LogConfigRead because the argument is evaluated
  // before the call; without this test every read would pay for formatting the record.
  if (config && VLOG_IS_ON(4)) LogConfigRead(FormatValue(*config));
  return config;
}

// Returns the reply body as received, with no decoding, so it keeps keys that LogConfig might not
// map. GetConfig is the decoded counterpart.
base::Result<std::string> LogProject::GetConfigString(const std::string& name) {
  base::Result<std::string> path = NamedPath("/configs/", name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", *path);
  if (!reply) return Wrapped(reply.error());
  LogConfigRead(reply->body);
  return std::move(reply->body);
}

base::Result<void> LogProject::CreateConfig(const LogConfig& c) {
  return SendDocument(*this, "POST", "/configs", c);
}

// The text is sent unchanged under a JSON content type and is not checked here, so the caller must
// supply a complete document.
base::Result<void> LogProject::CreateConfigString(const std::string& c) {
  return AdminWrapped(*this, "POST", "/configs", &c);
}

base::Result<void> LogProject::UpdateConfig(const LogConfig& c) {
  return UpdateNamed(*this, "/configs/", c);
}

// The name is a separate argument because the text is not parsed; nothing here compares it with a
// name inside the text.
base::Result<void> LogProject::UpdateConfigString(const std::string& configName,
                                                  const std::string& c) {
  return Named(*this, "PUT", "/configs/", configName, &c);
}

base::Result<void> LogProject::DeleteConfig(const std::string& name) {
  return Named(*this, "DELETE", "/configs/", name);
}

base::Result<bool> LogProject::CheckConfigExist(const std::string& name) {
  return CheckNamed(*this, "/configs/", name, "ConfigNotExist");
}

// The configuration name is escaped first and the fixed "/machinegroups" tail is added afterwards,
// so its slash remains a separator. The total in the reply is decoded but dropped; just the names
// are returned.
base::Result<std::vector<std::string>> LogProject::GetAppliedMachineGroups(
    const std::string& confName) {
  static const base::JsonFields<NamePage> table = NameTable("Machinegroups", "Count");
  base::Result<std::string> path = NamedPath("/configs/", confName);
  if (!path) return base::Fail(path.error());
  base::Result<NamePage> page = ListNames(*this, *path + "/machinegroups", table);
  if (!page) return base::Fail(page.error());
  return std::move(page->names);
}

base::Result<std::vector<std::string>> LogProject::GetAppliedConfigs(const std::string& groupName) {
  // These keys are lower case, unlike the "Configs" and "Total" used by ListConfig, so the two
  // tables can't be shared.
  static const base::JsonFields<NamePage> table = NameTable("configs", "count");
  base::Result<std::string> path = NamedPath("/machinegroups/", groupName);
  if (!path) return base::Fail(path.error());
  base::Result<NamePage> page = ListNames(*this, *path + "/configs", table);
  if (!page) return base::Fail(page.error());
  return std::move(page->names);
}

// The pairing is carried wholly by the path, so the PUT has no body. RemoveConfigFromMachineGroup
// sends DELETE to the same path.
base::Result<void> LogProject::ApplyConfigToMachineGroup(const std::string& confName,
                                                         const std::string& groupName) {
  base::Result<std::string> path = Applied(confName, groupName);
  if (!path) return base::Fail(path.error());
  return AdminWrapped(*this, "PUT", *path);
}

base::Result<void> LogProject::RemoveConfigFromMachineGroup(const std::string& confName,
                                                            const std::string& groupName) {
  base::Result<std::string> path = Applied(confName, groupName);
  if (!path) return base::Fail(path.error());
  return AdminWrapped(*this, "DELETE", *path);
}

}  // namespace vyl
