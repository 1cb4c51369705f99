// The client operations that forward to a fresh project or log store
// handle, one handle per call.
#include "vyl/operation.h"

namespace vyl {

namespace {

// Builds the handle that the store-level calls below run on. Only Name and project are set, so the
// other members keep what a new LogStore starts with. The name is taken as given: an empty or
// misspelt one is not caught here.
LogStore convertLogstore(const Client& client, const std::string& project,
                         const std::string& logstore) {
  LogStore store;
  store.Name = logstore;
  store.project = convert(client, project);
  return store;
}

// Only 0 (LZ4) and 1 (none) are put types; the check comes before any send.
base::Result<LogStore> StoreWithCompressType(const Client& client, const std::string& project,
                                             const std::string& logstore, int compressType) {
  // The type is set on a store built for this one call, so the choice can't carry over to later
  // puts through the same client.
  LogStore store = convertLogstore(client, project, logstore);
  // A refused type returns the setter's error and drops the store, so callers get either a store
  // with the type set or an error.
  if (auto set = store.SetPutLogCompressType(compressType); !set) return base::Fail(set.error());
  return store;
}

}  // namespace

// The handle that convert returns is a temporary that lives to the end of the return statement,
// long enough for the call made on it. Both names are plain strings, config first and group
// second, so a swap would still compile.
base::Result<void> Client::ApplyConfigToMachineGroup(const std::string& project,
                                                     const std::string& confName,
                                                     const std::string& groupName) const {
  return convert(*this, project)->ApplyConfigToMachineGroup(confName, groupName);
}

// The answer is the bool inside the Result. Testing the Result itself tells only whether the call
// succeeded, so a caller that skips the bool takes a false for a true.
base::Result<bool> Client::CheckConfigExist(const std::string& project,
                                            const std::string& config) const {
  return convert(*this, project)->CheckConfigExist(config);
}

// Runs on the project handle with the store's name as an argument, so no LogStore is built. The
// same holds for creating, fetching, updating and deleting a store.
base::Result<bool> Client::CheckLogstoreExist(const std::string& project,
                                              const std::string& logstore) const {
  return convert(*this, project)->CheckLogstoreExist(logstore);
}

base::Result<bool> Client::CheckMachineGroupExist(const std::string& project,
                                                  const std::string& machineGroup) const {
  return convert(*this, project)->CheckMachineGroupExist(machineGroup);
}

// Takes the config as a struct, where CreateConfigString takes text. Nothing here translates
// between the two; each goes to the project method of the same name.
base::Result<void> Client::CreateConfig(const std::string& project, const LogConfig& config) const {
  return convert(*this, project)->CreateConfig(config);
}

// The text is passed on unparsed. Unlike UpdateConfigString there is no name parameter, so
// whatever names the config has to be in the text.
base::Result<void> Client::CreateConfigString(const std::string& project,
                                              const std::string& config) const {
  return convert(*this, project)->CreateConfigString(config);
}

base::Result<void> Client::CreateEtlMeta(const std::string& project, const EtlMeta& etlMeta) const {
  return convert(*this, project)->CreateEtlMeta(etlMeta);
}

// Index calls run on a store handle, so the store's name travels in LogStore::Name rather than as
// an argument. What is passed on is this function's copy of index, not the caller's object.
base::Result<void> Client::CreateIndex(const std::string& project, const std::string& logstore,
                                       Index index) const {
  return convertLogstore(*this, project, logstore).CreateIndex(index);
}

base::Result<void> Client::CreateIndexString(const std::string& project,
                                             const std::string& logstore,
                                             const std::string& index) const {
  return convertLogstore(*this, project, logstore).CreateIndexString(index);
}

// The counts are ints and autoSplit converts to and from int, so arguments in the wrong order
// still compile. None is range-checked here; zero and negative values go on as they are.
base::Result<void> Client::CreateLogStore(const std::string& project, const std::string& logstore,
                                          int ttl, int shardCnt, bool autoSplit,
                                          int maxSplitShard) const {
  return convert(*this, project)->CreateLogStore(logstore, ttl, shardCnt, autoSplit, maxSplitShard);
}

// The target is the project argument. The LogStore's own project member is not consulted here, so
// one fetched from another project can be passed in.
base::Result<void> Client::CreateLogStoreV2(const std::string& project,
                                            const LogStore& logstore) const {
  return convert(*this, project)->CreateLogStoreV2(logstore);
}

base::Result<void> Client::CreateMachineGroup(const std::string& project,
                                              const MachineGroup& m) const {
  return convert(*this, project)->CreateMachineGroup(m);
}

base::Result<void> Client::DeleteConfig(const std::string& project,
                                        const std::string& config) const {
  return convert(*this, project)->DeleteConfig(config);
}

// Name comes before key, as in GetEtlMeta. Both are strings, so the compiler can't catch a swap.
base::Result<void> Client::DeleteEtlMeta(const std::string& project, const std::string& etlMetaName,
                                         const std::string& etlMetaKey) const {
  return convert(*this, project)->DeleteEtlMeta(etlMetaName, etlMetaKey);
}

// The store's method takes no argument, so the name put into the handle is all that picks the
// target.
base::Result<void> Client::DeleteIndex(const std::string& project,
                                       const std::string& logstore) const {
  return convertLogstore(*this, project, logstore).DeleteIndex();
}

// Goes by name through the project handle, not through a store handle as DeleteIndex does. A
// LogStore the caller still holds is not touched here.
base::Result<void> Client::DeleteLogStore(const std::string& project,
                                          const std::string& logstore) const {
  return convert(*this, project)->DeleteLogStore(logstore);
}

base::Result<void> Client::DeleteMachineGroup(const std::string& project,
                                              const std::string& machineGroup) const {
  return convert(*this, project)->DeleteMachineGroup(machineGroup);
}

// Asks from a group to its configs; GetAppliedMachineGroups asks the other way round. With string
// arguments in both, calling the wrong one compiles and looks up a name of the wrong kind.
base::Result<std::vector<std::string>> Client::GetAppliedConfigs(
    const std::string& project, const std::string& groupName) const {
  return convert(*this, project)->GetAppliedConfigs(groupName);
}

// An empty vector is a success like any other and is not turned into an error here.
base::Result<std::vector<std::string>> Client::GetAppliedMachineGroups(
    const std::string& project, const std::string& confName) const {
  return convert(*this, project)->GetAppliedMachineGroups(confName);
}

base::Result<LogConfig> Client::GetConfig(const std::string& project,
                                          const std::string& config) const {
  return convert(*this, project)->GetConfig(config);
}

base::Result<std::string> Client::GetConfigString(const std::string& project,
                                                  const std::string& config) const {
  return convert(*this, project)->GetConfigString(config);
}

// from is a string here, while GetHistograms and GetLogs take a 64-bit integer under the same
// name. It is passed on unread, and shardID is not range-checked.
base::Result<std::string> Client::GetCursor(const std::string& project, const std::string& logstore,
                                            int shardID, const std::string& from) const {
  return convertLogstore(*this, project, logstore).GetCursor(shardID, from);
}

// There are three outcomes: an error, a success holding nothing and a success holding an entry.
// Test the Result first and then the optional, since dereferencing an empty optional is undefined.
base::Result<std::optional<EtlMeta>> Client::GetEtlMeta(const std::string& project,
                                                        const std::string& etlMetaName,
                                                        const std::string& etlMetaKey) const {
  return convert(*this, project)->GetEtlMeta(etlMetaName, etlMetaKey);
}

// A range with from above to is not caught here. topic and queryExp are both strings, one on each
// side of the range.
base::Result<GetHistogramsResponse> Client::GetHistograms(const std::string& project,
                                                          const std::string& logstore,
                                                          const std::string& topic,
                                                          std::int64_t from, std::int64_t to,
                                                          const std::string& queryExp) const {
  return convertLogstore(*this, project, logstore).GetHistograms(topic, from, to, queryExp);
}

// The struct form goes with CreateIndex and UpdateIndex, the text form of GetIndexString with
// CreateIndexString and UpdateIndexString.
base::Result<Index> Client::GetIndex(const std::string& project,
                                     const std::string& logstore) const {
  return convertLogstore(*this, project, logstore).GetIndex();
}

base::Result<std::string> Client::GetIndexString(const std::string& project,
                                                 const std::string& logstore) const {
  return convertLogstore(*this, project, logstore).GetIndexString();
}

// Hands out shared ownership, so this store can outlive the call; the temporaries from
// convertLogstore end with theirs.
base::Result<std::shared_ptr<LogStore>> Client::GetLogStore(const std::string& project,
                                                            const std::string& logstore) const {
  return convert(*this, project)->GetLogStore(logstore);
}

// maxLineNum comes before offset, the reverse of the paged List calls, which take offset before
// size. 100 entries from the start are 100, 0 here and 0, 100 there, and a mix-up compiles.
base::Result<GetLogsResponse> Client::GetLogs(const std::string& project,
                                              const std::string& logstore, const std::string& topic,
                                              std::int64_t from, std::int64_t to,
                                              const std::string& queryExp, std::int64_t maxLineNum,
                                              std::int64_t offset, bool reverse) const {
  return convertLogstore(*this, project, logstore)
      .GetLogs(topic, from, to, queryExp, maxLineNum, offset, reverse);
}

// Takes the same arguments as PullLogs but yields LogsBytes in a WithError, not PulledLogs in a
// base::Result, so moving a caller from one to the other touches its error handling too.
WithError<LogsBytes> Client::GetLogsBytes(const std::string& project, const std::string& logstore,
                                          int shardID, const std::string& cursor,
                                          const std::string& endCursor,
                                          int logGroupMaxCount) const {
  return convertLogstore(*this, project, logstore)
      .GetLogsBytes(shardID, cursor, endCursor, logGroupMaxCount);
}

base::Result<MachineGroup> Client::GetMachineGroup(const std::string& project,
                                                   const std::string& machineGroup) const {
  return convert(*this, project)->GetMachineGroup(machineGroup);
}

// One page comes back per call and nothing here loops, so a caller that wants the whole list has
// to advance offset itself.
base::Result<NamePage> Client::ListConfig(const std::string& project, int offset, int size) const {
  return convert(*this, project)->ListConfig(offset, size);
}

base::Result<EtlMetaPage> Client::ListEtlMeta(const std::string& project,
                                              const std::string& etlMetaName, int offset,
                                              int size) const {
  // A fixed literal fills the tag argument, so this shares one path with ListEtlMetaWithTag.
  // Passing that same literal as the tag there makes exactly this call.
  return listEtlMeta(project, etlMetaName, "", "__all_etl_meta_tag_match__", offset, size);
}

base::Result<EtlMetaNamePage> Client::ListEtlMetaName(const std::string& project, int offset,
                                                      int size) const {
  return convert(*this, project)->ListEtlMetaName(offset, size);
}

base::Result<EtlMetaPage> Client::ListEtlMetaWithTag(const std::string& project,
                                                     const std::string& etlMetaName,
                                                     const std::string& etlMetaTag, int offset,
                                                     int size) const {
  return listEtlMeta(project, etlMetaName, "", etlMetaTag, offset, size);
}

// Takes no offset or size, unlike ListConfig and ListMachineGroup, and gives a plain vector rather
// than a page.
base::Result<std::vector<std::string>> Client::ListLogStore(const std::string& project) const {
  return convert(*this, project)->ListLogStore();
}

base::Result<NamePage> Client::ListMachineGroup(const std::string& project, int offset,
                                                int size) const {
  return convert(*this, project)->ListMachineGroup(offset, size);
}

base::Result<std::vector<Shard>> Client::ListShards(const std::string& project,
                                                    const std::string& logstore) const {
  return convertLogstore(*this, project, logstore).ListShards();
}

// hashKey stays an optional all the way, so an unset key and a set but empty one remain distinct
// for the store's method.
base::Result<void> Client::PostLogStoreLogs(const std::string& project, const std::string& logstore,
                                            const LogGroup& lg,
                                            const std::optional<std::string>& hashKey) const {
  return convertLogstore(*this, project, logstore).PostLogStoreLogs(lg, hashKey);
}

// cursor and endCursor are neighbouring strings, start first. logGroupMaxCount is not clamped
// here.
base::Result<PulledLogs> Client::PullLogs(const std::string& project, const std::string& logstore,
                                          int shardID, const std::string& cursor,
                                          const std::string& endCursor,
                                          int logGroupMaxCount) const {
  return convertLogstore(*this, project, logstore)
      .PullLogs(shardID, cursor, endCursor, logGroupMaxCount);
}

// Leaves the put type at what a new LogStore has, since convertLogstore sets none.
// PutLogsWithCompressType is the call for choosing one.
base::Result<void> Client::PutLogs(const std::string& project, const std::string& logstore,
                                   const LogGroup& lg) const {
  return convertLogstore(*this, project, logstore).PutLogs(lg);
}

base::Result<void> Client::PutLogsWithCompressType(const std::string& project,
                                                   const std::string& logstore, const LogGroup& lg,
                                                   int compressType) const {
  base::Result<LogStore> store = StoreWithCompressType(*this, project, logstore, compressType);
  // Tested before the arrow below, since a failed Result holds no store. With compressType 2 the
  // setter's error is returned and PutLogs never runs.
  if (!store) return base::Fail(store.error());
  return store->PutLogs(lg);
}

// rawLogData goes on as it is, with no LogGroup and no encoding at this level, so the caller
// answers for its format.
base::Result<void> Client::PutRawLogWithCompressType(const std::string& project,
                                                     const std::string& logstore,
                                                     const std::string& rawLogData,
                                                     int compressType) const {
  base::Result<LogStore> store = StoreWithCompressType(*this, project, logstore, compressType);
  if (!store) return base::Fail(store.error());
  return store->PutRawLog(rawLogData);
}

// The counterpart of ApplyConfigToMachineGroup, with the names in the same order.
base::Result<void> Client::RemoveConfigFromMachineGroup(const std::string& project,
                                                        const std::string& confName,
                                                        const std::string& groupName) const {
  return convert(*this, project)->RemoveConfigFromMachineGroup(confName, groupName);
}

base::Result<void> Client::UpdateConfig(const std::string& project, const LogConfig& config) const {
  return convert(*this, project)->UpdateConfig(config);
}

// The name is passed apart from the text, and nothing here checks that the two agree.
base::Result<void> Client::UpdateConfigString(const std::string& project,
                                              const std::string& configName,
                                              const std::string& configDetail) const {
  return convert(*this, project)->UpdateConfigString(configName, configDetail);
}

base::Result<void> Client::UpdateEtlMeta(const std::string& project, const EtlMeta& etlMeta) const {
  return convert(*this, project)->UpdateEtlMeta(etlMeta);
}

base::Result<void> Client::UpdateIndex(const std::string& project, const std::string& logstore,
                                       Index index) const {
  return convertLogstore(*this, project, logstore).UpdateIndex(index);
}

base::Result<void> Client::UpdateIndexString(const std::string& project,
                                             const std::string& logstore,
                                             const std::string& index) const {
  return convertLogstore(*this, project, logstore).UpdateIndexString(index);
}

// Carries only ttl and shardCnt; autoSplit and maxSplitShard have no way through here. Both ints
// go on each time, so a caller changing just one must supply the other's present value.
base::Result<void> Client::UpdateLogStore(const std::string& project, const std::string& logstore,
                                          int ttl, int shardCnt) const {
  return convert(*this, project)->UpdateLogStore(logstore, ttl, shardCnt);
}

// With no name parameter, the store to update has to be named inside logstore.
base::Result<void> Client::UpdateLogStoreV2(const std::string& project,
                                            const LogStore& logstore) const {
  return convert(*this, project)->UpdateLogStoreV2(logstore);
}

base::Result<void> Client::UpdateMachineGroup(const std::string& project,
                                              const MachineGroup& m) const {
  return convert(*this, project)->UpdateMachineGroup(m);
}

// Where ListEtlMeta and ListEtlMetaWithTag meet. Name, key and tag are three strings in a row, so
// their order must stay the same here and in both callers.
base::Result<EtlMetaPage> Client::listEtlMeta(const std::string& project,
                                              const std::string& etlMetaName,
                                              const std::string& etlMetaKey,
                                              const std::string& etlMetaTag, int offset,
                                              int size) const {
  return convert(*this, project)->listEtlMeta(etlMetaName, etlMetaKey, etlMetaTag, offset, size);
}

}  // namespace vyl
