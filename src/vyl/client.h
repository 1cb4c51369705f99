// The root of the log client: the Client that holds one service endpoint and
// one set of credentials, the per-project handle LogProject that project
// operations run on, the log store handle LogStore, and the package
// settings.
//
// A Client may be used from any number of threads; its credentials are
// guarded by accessKeyLock. A LogProject or LogStore has no lock: set it up
// (WithToken, WithRequestTimeout, WithRetryTimeout) on one thread before
// sharing it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/clock.h"
#include "vyl/alert_records.h"
#include "vyl/consumer_group_records.h"
#include "vyl/dashboard_records.h"
#include "vyl/errors.h"
#include "vyl/etl_job_records.h"
#include "vyl/http_client.h"
#include "vyl/log_group.h"
#include "vyl/record.h"
#include "vyl/records.h"

namespace vyl {

// When true, every request of every project uses "http://".
inline std::atomic<bool> GlobalForceUsingHTTP{false};
// When false, server errors are never retried.
inline std::atomic<bool> RetryOnServerErrorEnabled{true};
// Time-out of the client made for an address-shaped endpoint.
inline constexpr base::Duration defaultRequestTimeout = std::chrono::seconds(10);
// Retry budget of a project whose Client gives none.
inline constexpr base::Duration defaultRetryTimeout = std::chrono::seconds(30);

// Declared ahead because the pages and the interface below name both classes before they are
// defined. References, shared_ptr and the std::vector member of ProjectPage are content with an
// incomplete type here; code that uses the vector needs the full LogProject.
class LogProject;
class LogStore;

// One page of ListProjectV2.
struct ProjectPage {
  // The projects are held by value, not through shared_ptr. Calling shared_from_this on an element
  // throws std::bad_weak_ptr; copy the element into a shared_ptr of its own where shared ownership
  // is needed.
  std::vector<LogProject> projects;
  int count = 0;
  int total = 0;
};

// What GetLogsBytes and PullLogs of a log store give.
struct LogsBytes {
  // A byte buffer, not text: it may hold zero bytes, so use its size and not a C string length.
  std::string data;
  std::string nextCursor;
};
// The decoded counterpart of LogsBytes. Both types stand at namespace scope so that
// ClientInterface can name them before LogStore is complete; LogStore takes them in again through
// its using lines.
struct PulledLogs {
  LogGroupList groups;
  std::string nextCursor;
};

// One machine of a machine group as ListMachines gives it.
struct Machine {
  std::string IP;
  std::string UniqueID;
  std::string UserdefinedID;
  // As with the other records, the table returned here decides which JSON members are read into
  // which fields, so a new field needs an entry there.
  static const base::JsonFields<Machine>& Fields();
};

// Total is a number of its own and need not equal Machines.size(); use the vector's size to walk
// the machines.
struct MachineList {
  std::int64_t Total = 0;
  std::vector<Machine> Machines;
  static const base::JsonFields<MachineList>& Fields();
};

// The one face of the log client, in name order (upper case before lower).
// Project and store operations run on a fresh handle per call, so the
// credentials of ResetAccessKeyToken apply from the next call on.
class ClientInterface {
 public:
  // Virtual so that an implementation deleted through a pointer to this interface runs its own
  // destructor.
  virtual ~ClientInterface() = default;

  // The configuration comes before the group. Both are plain strings, so swapped arguments still
  // compile; RemoveConfigFromMachineGroup keeps the same order.
  virtual base::Result<void> ApplyConfigToMachineGroup(const std::string& project,
                                                       const std::string& confName,
                                                       const std::string& groupName) const = 0;
  // The answer is inside the Result. Testing the Result itself only tells whether the question
  // could be answered, so check it for failure first and then dereference it; this holds for the
  // other existence tests too.
  virtual base::Result<bool> CheckConfigExist(const std::string& project,
                                              const std::string& config) const = 0;
  virtual base::Result<bool> CheckLogstoreExist(const std::string& project,
                                                const std::string& logstore) const = 0;
  virtual base::Result<bool> CheckMachineGroupExist(const std::string& project,
                                                    const std::string& machineGroup) const = 0;
  virtual base::Result<bool> CheckProjectExist(const std::string& name) const = 0;
  // This and ResetAccessKeyToken are the two operations not marked const, so code holding a const
  // client can call neither.
  virtual base::Result<void> Close() = 0;
  // The CreateTime and LastModifiedTime of the alert are not sent; the service's values come back
  // through GetAlert.
  virtual base::Result<void> CreateAlert(const std::string& project, const Alert& alert) const = 0;
  // The chart is taken by value, so an implementation may alter its copy before writing it without
  // the caller noticing. Keep that in mind before turning the parameter into a reference.
  virtual base::Result<void> CreateChart(const std::string& project,
                                         const std::string& dashboardName, Chart chart) const = 0;
  virtual base::Result<void> CreateConfig(const std::string& project,
                                          const LogConfig& config) const = 0;
  // Takes the finished document as text. No record checks it on the way, so its form is the
  // caller's concern; CreateConfig is the form that takes a record.
  virtual base::Result<void> CreateConfigString(const std::string& project,
                                                const std::string& config) const = 0;
  // By value like the charts, whereas the text form below takes a reference.
  virtual base::Result<void> CreateDashboard(const std::string& project,
                                             Dashboard dashboard) const = 0;
  virtual base::Result<void> CreateDashboardString(const std::string& project,
                                                   const std::string& dashboardStr) const = 0;
  virtual base::Result<void> CreateEtlMeta(const std::string& project,
                                           const EtlMeta& etlMeta) const = 0;
  // The index is a copy here, although LogStore::CreateIndex takes it by const reference; the two
  // signatures have to be kept apart when one of them changes.
  virtual base::Result<void> CreateIndex(const std::string& project, const std::string& logstore,
                                         Index index) const = 0;
  virtual base::Result<void> CreateIndexString(const std::string& project,
                                               const std::string& logstore,
                                               const std::string& index) const = 0;
  // Three ints and a bool that convert to each other without a warning by default, so a wrong
  // order compiles: time to live, shard count, the automatic split switch, then the split limit.
  virtual base::Result<void> CreateLogStore(const std::string& project, const std::string& logstore,
                                            int ttl, int shardCnt, bool autoSplit,
                                            int maxSplitShard) const = 0;
  // Takes a whole LogStore, which also carries WebTracking and AppendMeta; the form above has no
  // parameters for them.
  virtual base::Result<void> CreateLogStoreV2(const std::string& project,
                                              const LogStore& logstore) const = 0;
  virtual base::Result<void> CreateMachineGroup(const std::string& project,
                                                const MachineGroup& m) const = 0;
  // LogProject has no link back to the client that made it. A handle given out here keeps the
  // credentials it holds, and a later ResetAccessKeyToken on the client does not reach it.
  virtual base::Result<std::shared_ptr<LogProject>> CreateProject(
      const std::string& name, const std::string& description) const = 0;
  virtual base::Result<void> CreateSavedSearch(const std::string& project,
                                               const SavedSearch& savedSearch) const = 0;
  virtual base::Result<void> DeleteAlert(const std::string& project,
                                         const std::string& alertName) const = 0;
  // The dashboard is named before the chart, as in GetChart; both are strings, so the compiler
  // does not notice a swap.
  virtual base::Result<void> DeleteChart(const std::string& project,
                                         const std::string& dashboardName,
                                         const std::string& chartName) const = 0;
  virtual base::Result<void> DeleteConfig(const std::string& project,
                                          const std::string& config) const = 0;
  virtual base::Result<void> DeleteDashboard(const std::string& project,
                                             const std::string& name) const = 0;
  // Takes no tag, although listEtlMeta can filter by one: name and key are all that selects what
  // is deleted.
  virtual base::Result<void> DeleteEtlMeta(const std::string& project,
                                           const std::string& etlMetaName,
                                           const std::string& etlMetaKey) const = 0;
  virtual base::Result<void> DeleteIndex(const std::string& project,
                                         const std::string& logstore) const = 0;
  virtual base::Result<void> DeleteLogStore(const std::string& project,
                                            const std::string& logstore) const = 0;
  virtual base::Result<void> DeleteMachineGroup(const std::string& project,
                                                const std::string& machineGroup) const = 0;
  virtual base::Result<void> DeleteProject(const std::string& name) const = 0;
  virtual base::Result<void> DeleteSavedSearch(const std::string& project,
                                               const std::string& savedSearchName) const = 0;
  // Needs the name alone, so an alert can be switched off without first fetching its record and
  // sending it back.
  virtual base::Result<void> DisableAlert(const std::string& project,
                                          const std::string& alertName) const = 0;
  virtual base::Result<void> EnableAlert(const std::string& project,
                                         const std::string& alertName) const = 0;
  // WithError holds a value and an error side by side, so value can be read even after a failure
  // and is then default or incomplete. Test error before using it; a Result, by contrast, gives
  // one or the other.
  virtual WithError<Alert> GetAlert(const std::string& project,
                                    const std::string& alertName) const = 0;
  // Goes from a machine group to the names of its configurations. GetAppliedMachineGroups goes the
  // other way, from a configuration to its groups, and the lone string argument differs in meaning
  // accordingly.
  virtual base::Result<std::vector<std::string>> GetAppliedConfigs(
      const std::string& project, const std::string& groupName) const = 0;
  virtual base::Result<std::vector<std::string>> GetAppliedMachineGroups(
      const std::string& project, const std::string& confName) const = 0;
  virtual WithError<Chart> GetChart(const std::string& project, const std::string& dashboardName,
                                    const std::string& chartName) const = 0;
  // Gives the configuration decoded into a record. Members that LogConfig has no field for can be
  // seen only in the text from GetConfigString.
  virtual base::Result<LogConfig> GetConfig(const std::string& project,
                                            const std::string& config) const = 0;
  virtual base::Result<std::string> GetConfigString(const std::string& project,
                                                    const std::string& config) const = 0;
  // The cursor is text to be handed back as it is: GetLogsBytes and PullLogs of the same shard
  // take it as their starting point.
  virtual base::Result<std::string> GetCursor(const std::string& project,
                                              const std::string& logstore, int shardID,
                                              const std::string& from) const = 0;
  virtual WithError<Dashboard> GetDashboard(const std::string& project,
                                            const std::string& name) const = 0;
  virtual base::Result<std::string> GetDashboardString(const std::string& project,
                                                       const std::string& name) const = 0;
  // Has three outcomes: a failure, success with an empty optional, and success with an entry.
  // Callers need two tests, one on the Result and one on the optional inside it, before they read
  // the entry.
  virtual base::Result<std::optional<EtlMeta>> GetEtlMeta(const std::string& project,
                                                          const std::string& etlMetaName,
                                                          const std::string& etlMetaKey) const = 0;
  // from and to are adjacent integers of one type, start before end, so a swap compiles.
  virtual base::Result<GetHistogramsResponse> GetHistograms(const std::string& project,
                                                            const std::string& logstore,
                                                            const std::string& topic,
                                                            std::int64_t from, std::int64_t to,
                                                            const std::string& queryExp) const = 0;
  virtual base::Result<Index> GetIndex(const std::string& project,
                                       const std::string& logstore) const = 0;
  virtual base::Result<std::string> GetIndexString(const std::string& project,
                                                   const std::string& logstore) const = 0;
  // The store handle owns a share of its project handle through LogStore::project, so it stays
  // usable after the caller has let go of the project.
  virtual base::Result<std::shared_ptr<LogStore>> GetLogStore(
      const std::string& project, const std::string& logstore) const = 0;
  // maxLineNum comes before offset, the reverse of the list operations, which take offset and then
  // size. Both are 64-bit integers, so 100 lines from the start is 100, 0 here and 0, 100 there.
  virtual base::Result<GetLogsResponse> GetLogs(const std::string& project,
                                                const std::string& logstore,
                                                const std::string& topic, std::int64_t from,
                                                std::int64_t to, const std::string& queryExp,
                                                std::int64_t maxLineNum, std::int64_t offset,
                                                bool reverse) const = 0;
  // Returns WithError and not Result, so that a cursor already read is not lost when a later step
  // fails.
  virtual WithError<LogsBytes> GetLogsBytes(const std::string& project, const std::string& logstore,
                                            int shardID, const std::string& cursor,
                                            const std::string& endCursor,
                                            int logGroupMaxCount) const = 0;
  virtual base::Result<MachineGroup> GetMachineGroup(const std::string& project,
                                                     const std::string& machineGroup) const = 0;
  // The pointer sits beside the error, and a default shared_ptr is null. Look at error before
  // dereferencing it.
  virtual WithError<std::shared_ptr<LogProject>> GetProject(const std::string& name) const = 0;
  virtual WithError<SavedSearch> GetSavedSearch(const std::string& project,
                                                const std::string& savedSearchName) const = 0;
  // An empty dashboard does not restrict the list. An empty alertName is passed on as an empty job
  // name, and what that matches is up to the service.
  virtual WithError<AlertPage> ListAlert(const std::string& project, const std::string& alertName,
                                         const std::string& dashboard, int offset,
                                         int size) const = 0;
  // Offset and size choose one page. To go on, add the number of entries received to the offset,
  // because the last page can be shorter than the size asked for.
  virtual base::Result<NamePage> ListConfig(const std::string& project, int offset,
                                            int size) const = 0;
  virtual WithError<DashboardPage> ListDashboard(const std::string& project,
                                                 const std::string& dashboardName, int offset,
                                                 int size) const = 0;
  // Filters by metadata name alone; ListEtlMetaWithTag adds a tag, and listEtlMeta at the end of
  // this class takes name, key and tag together.
  virtual base::Result<EtlMetaPage> ListEtlMeta(const std::string& project,
                                                const std::string& etlMetaName, int offset,
                                                int size) const = 0;
  virtual base::Result<EtlMetaNamePage> ListEtlMetaName(const std::string& project, int offset,
                                                        int size) const = 0;
  virtual base::Result<EtlMetaPage> ListEtlMetaWithTag(const std::string& project,
                                                       const std::string& etlMetaName,
                                                       const std::string& etlMetaTag, int offset,
                                                       int size) const = 0;
  // Has no offset or size, so the caller cannot ask for a part of the list.
  virtual base::Result<std::vector<std::string>> ListLogStore(const std::string& project) const = 0;
  virtual base::Result<NamePage> ListMachineGroup(const std::string& project, int offset,
                                                  int size) const = 0;
  virtual base::Result<MachineList> ListMachines(const std::string& project,
                                                 const std::string& machineGroupName) const = 0;
  // Gives project names alone and takes no paging arguments. ListProjectV2 gives one page of
  // LogProject records together with its count and total.
  virtual WithError<std::vector<std::string>> ListProject() const = 0;
  virtual WithError<ProjectPage> ListProjectV2(int offset, int size) const = 0;
  // The page holds names; fetch a record with GetSavedSearch.
  virtual WithError<SavedSearchPage> ListSavedSearch(const std::string& project,
                                                     const std::string& savedSearchName, int offset,
                                                     int size) const = 0;
  virtual base::Result<std::vector<Shard>> ListShards(const std::string& project,
                                                      const std::string& logstore) const = 0;
  // One shard ID is enough here: the partner of the merge is not a parameter. The reply lists
  // shards, as that of SplitShard does.
  virtual WithError<std::vector<Shard>> MergeShards(const std::string& project,
                                                    const std::string& logstore,
                                                    int shardID) const = 0;
  virtual base::Result<void> PostLogStoreLogs(const std::string& project,
                                              const std::string& logstore, const LogGroup& lg,
                                              const std::optional<std::string>& hashKey) const = 0;
  virtual base::Result<PulledLogs> PullLogs(const std::string& project, const std::string& logstore,
                                            int shardID, const std::string& cursor,
                                            const std::string& endCursor,
                                            int logGroupMaxCount) const = 0;
  // Since the store handle is new for this call, a compression type set on another LogStore does
  // not apply and the initial one is used. Choose another with PutLogsWithCompressType.
  virtual base::Result<void> PutLogs(const std::string& project, const std::string& logstore,
                                     const LogGroup& lg) const = 0;
  // compressType takes the codes of LogStore::putLogCompressType: 0 for LZ4 and 1 for none.
  virtual base::Result<void> PutLogsWithCompressType(const std::string& project,
                                                     const std::string& logstore,
                                                     const LogGroup& lg,
                                                     int compressType) const = 0;
  // For a caller that already has the log group as bytes. The data is the uncompressed form;
  // compressType says how it is to travel.
  virtual base::Result<void> PutRawLogWithCompressType(const std::string& project,
                                                       const std::string& logstore,
                                                       const std::string& rawLogData,
                                                       int compressType) const = 0;
  virtual base::Result<void> RemoveConfigFromMachineGroup(const std::string& project,
                                                          const std::string& confName,
                                                          const std::string& groupName) const = 0;
  // Taken by value so that the strings can be moved into the client. The three belong together:
  // pass an empty securityToken when the new key has none, or the old token would have to be
  // repeated by mistake or by design.
  virtual void ResetAccessKeyToken(std::string accessKeyID, std::string accessKeySecret,
                                   std::string securityToken) = 0;
  // splitKey is text because it marks a place in the hash key range of the shard, and such keys
  // are not held as integers in this interface; PostLogStoreLogs takes its hashKey as text too.
  virtual WithError<std::vector<Shard>> SplitShard(const std::string& project,
                                                   const std::string& logstore, int shardID,
                                                   const std::string& splitKey) const = 0;
  // The alert's own Name selects the job, so an alert cannot be renamed this way: a changed name
  // addresses another job.
  virtual base::Result<void> UpdateAlert(const std::string& project, const Alert& alert) const = 0;
  virtual base::Result<void> UpdateChart(const std::string& project,
                                         const std::string& dashboardName, Chart chart) const = 0;
  virtual base::Result<void> UpdateConfig(const std::string& project,
                                          const LogConfig& config) const = 0;
  // The name is a separate argument because the text is not read to find it. Keep it in step with
  // the name inside configDetail.
  virtual base::Result<void> UpdateConfigString(const std::string& project,
                                                const std::string& configName,
                                                const std::string& configDetail) const = 0;
  virtual base::Result<void> UpdateDashboard(const std::string& project,
                                             Dashboard dashboard) const = 0;
  // Like UpdateConfigString, takes the name beside the text, whereas UpdateDashboard gets both
  // from the one record.
  virtual base::Result<void> UpdateDashboardString(const std::string& project,
                                                   const std::string& dashboardName,
                                                   const std::string& dashboardStr) const = 0;
  virtual base::Result<void> UpdateEtlMeta(const std::string& project,
                                           const EtlMeta& etlMeta) const = 0;
  virtual base::Result<void> UpdateIndex(const std::string& project, const std::string& logstore,
                                         Index index) const = 0;
  virtual base::Result<void> UpdateIndexString(const std::string& project,
                                               const std::string& logstore,
                                               const std::string& index) const = 0;
  // Can change just these two settings. Switches such as AutoSplit or WebTracking need
  // UpdateLogStoreV2, which takes the whole store.
  virtual base::Result<void> UpdateLogStore(const std::string& project, const std::string& logstore,
                                            int ttl, int shardCnt) const = 0;
  virtual base::Result<void> UpdateLogStoreV2(const std::string& project,
                                              const LogStore& logstore) const = 0;
  virtual base::Result<void> UpdateMachineGroup(const std::string& project,
                                                const MachineGroup& m) const = 0;
  virtual base::Result<void> UpdateSavedSearch(const std::string& project,
                                               const SavedSearch& savedSearch) const = 0;
  // Differs from ListEtlMeta in one capital letter and in its parameters: this general form takes
  // key and tag as well. Four adjacent strings make the argument order worth checking at each
  // call.
  virtual base::Result<EtlMetaPage> listEtlMeta(const std::string& project,
                                                const std::string& etlMetaName,
                                                const std::string& etlMetaKey,
                                                const std::string& etlMetaTag, int offset,
                                                int size) const = 0;
};

// The settings are public fields, and accessKeyLock covers the three credential fields alone. Set
// Endpoint, UserAgent and the time-outs before the client is shared between threads; once it is
// shared, change credentials through ResetAccessKeyToken and read them through credentials().
class Client : public ClientInterface {
 public:
  std::string Endpoint;
  // This and the next two fields are guarded by accessKeyLock. Direct access is fine while a
  // single thread has the client, for example when it is being set up.
  std::string AccessKeyID;
  std::string AccessKeySecret;
  // Goes with the key pair above and is replaced together with it, so that a token is not combined
  // with a key it was not issued for.
  std::string SecurityToken;
  // Copied to each handle that convert makes.
  std::string UserAgent;
  // 0 means not given: the project then keeps the shared HTTP client and its time-out, or the 10
  // seconds of defaultRequestTimeout for an address-shaped endpoint. Another value gives the
  // project an HTTP client of its own.
  base::Duration RequestTimeOut{0};
  // 0 means not given, and convert then leaves the 30 seconds of defaultRetryTimeout in place. It
  // limits the retrying as a whole, while RequestTimeOut is the setting of the HTTP client.
  base::Duration RetryTimeOut{0};

  Client() = default;
  // Written by hand because std::shared_mutex cannot be copied. Declaring the copy operations also
  // means there are no implicit moves, so moving a Client copies it and leaves the source intact.
  Client(const Client& other);
  // A field added to this class has to be added to the assignment by hand, or copies silently lose
  // it; the copy constructor relies on the assignment as well.
  Client& operator=(const Client& other);

  // The credentials as one consistent copy.
  struct Credentials {
    std::string AccessKeyID;
    std::string AccessKeySecret;
    std::string SecurityToken;
  };
  // Takes the lock in shared mode, so readers do not hold each other up. Do not call it on a
  // thread that already holds accessKeyLock: locking a std::shared_mutex twice on one thread is
  // undefined.
  Credentials credentials() const;

  // Project rows run on a fresh handle from convert, store rows on one from
  // convertLogstore; the project operations pass create, update and delete
  // failures on unchanged and wrap those of the readers.
  base::Result<void> ApplyConfigToMachineGroup(const std::string& project,
                                               const std::string& confName,
                                               const std::string& groupName) const override;
  base::Result<bool> CheckConfigExist(const std::string& project,
                                      const std::string& config) const override;
  base::Result<bool> CheckLogstoreExist(const std::string& project,
                                        const std::string& logstore) const override;
  base::Result<bool> CheckMachineGroupExist(const std::string& project,
                                            const std::string& machineGroup) const override;
  base::Result<bool> CheckProjectExist(const std::string& name) const override;
  // Returns success at once and releases nothing, so the client can still be used afterwards.
  base::Result<void> Close() override;
  // Sends a POST to /jobs straight from the client. LogProject has no alert operations, so this
  // class is the one way to them here.
  base::Result<void> CreateAlert(const std::string& project, const Alert& alert) const override;
  base::Result<void> CreateChart(const std::string& project, const std::string& dashboardName,
                                 Chart chart) const override;
  base::Result<void> CreateConfig(const std::string& project,
                                  const LogConfig& config) const override;
  base::Result<void> CreateConfigString(const std::string& project,
                                        const std::string& config) const override;
  base::Result<void> CreateDashboard(const std::string& project,
                                     Dashboard dashboard) const override;
  base::Result<void> CreateDashboardString(const std::string& project,
                                           const std::string& dashboardStr) const override;
  base::Result<void> CreateEtlMeta(const std::string& project,
                                   const EtlMeta& etlMeta) const override;
  base::Result<void> CreateIndex(const std::string& project, const std::string& logstore,
                                 Index index) const override;
  base::Result<void> CreateIndexString(const std::string& project, const std::string& logstore,
                                       const std::string& index) const override;
  base::Result<void> CreateLogStore(const std::string& project, const std::string& logstore,
                                    int ttl, int shardCnt, bool autoSplit,
                                    int maxSplitShard) const override;
  base::Result<void> CreateLogStoreV2(const std::string& project,
                                      const LogStore& logstore) const override;
  base::Result<void> CreateMachineGroup(const std::string& project,
                                        const MachineGroup& m) const override;
  base::Result<std::shared_ptr<LogProject>> CreateProject(
      const std::string& name, const std::string& description) const override;
  // A POST to /savedsearches with the record as its body. The name is not part of the path, in
  // contrast to the update, get and delete of a saved search.
  base::Result<void> CreateSavedSearch(const std::string& project,
                                       const SavedSearch& savedSearch) const override;
  // The name is escaped as one path segment, so a "/" inside it does not lead to another path.
  // Pass it unescaped, or it is escaped twice.
  base::Result<void> DeleteAlert(const std::string& project,
                                 const std::string& alertName) const override;
  base::Result<void> DeleteChart(const std::string& project, const std::string& dashboardName,
                                 const std::string& chartName) const override;
  base::Result<void> DeleteConfig(const std::string& project,
                                  const std::string& config) const override;
  base::Result<void> DeleteDashboard(const std::string& project,
                                     const std::string& name) const override;
  base::Result<void> DeleteEtlMeta(const std::string& project, const std::string& etlMetaName,
                                   const std::string& etlMetaKey) const override;
  base::Result<void> DeleteIndex(const std::string& project,
                                 const std::string& logstore) const override;
  base::Result<void> DeleteLogStore(const std::string& project,
                                    const std::string& logstore) const override;
  base::Result<void> DeleteMachineGroup(const std::string& project,
                                        const std::string& machineGroup) const override;
  base::Result<void> DeleteProject(const std::string& name) const override;
  base::Result<void> DeleteSavedSearch(const std::string& project,
                                       const std::string& savedSearchName) const override;
  // A PUT with ?action=disable on the job's path, where UpdateAlert is a plain PUT on the same
  // path with a document.
  base::Result<void> DisableAlert(const std::string& project,
                                  const std::string& alertName) const override;
  base::Result<void> EnableAlert(const std::string& project,
                                 const std::string& alertName) const override;
  // Reads all eight members of Alert, the two times included. The record can be altered and given
  // to UpdateAlert, which leaves the times out.
  WithError<Alert> GetAlert(const std::string& project,
                            const std::string& alertName) const override;
  base::Result<std::vector<std::string>> GetAppliedConfigs(
      const std::string& project, const std::string& groupName) const override;
  base::Result<std::vector<std::string>> GetAppliedMachineGroups(
      const std::string& project, const std::string& confName) const override;
  WithError<Chart> GetChart(const std::string& project, const std::string& dashboardName,
                            const std::string& chartName) const override;
  base::Result<LogConfig> GetConfig(const std::string& project,
                                    const std::string& config) const override;
  base::Result<std::string> GetConfigString(const std::string& project,
                                            const std::string& config) const override;
  base::Result<std::string> GetCursor(const std::string& project, const std::string& logstore,
                                      int shardID, const std::string& from) const override;
  WithError<Dashboard> GetDashboard(const std::string& project,
                                    const std::string& name) const override;
  base::Result<std::string> GetDashboardString(const std::string& project,
                                               const std::string& name) const override;
  base::Result<std::optional<EtlMeta>> GetEtlMeta(const std::string& project,
                                                  const std::string& etlMetaName,
                                                  const std::string& etlMetaKey) const override;
  base::Result<GetHistogramsResponse> GetHistograms(const std::string& project,
                                                    const std::string& logstore,
                                                    const std::string& topic, std::int64_t from,
                                                    std::int64_t to,
                                                    const std::string& queryExp) const override;
  base::Result<Index> GetIndex(const std::string& project,
                               const std::string& logstore) const override;
  base::Result<std::string> GetIndexString(const std::string& project,
                                           const std::string& logstore) const override;
  base::Result<std::shared_ptr<LogStore>> GetLogStore(const std::string& project,
                                                      const std::string& logstore) const override;
  base::Result<GetLogsResponse> GetLogs(const std::string& project, const std::string& logstore,
                                        const std::string& topic, std::int64_t from,
                                        std::int64_t to, const std::string& queryExp,
                                        std::int64_t maxLineNum, std::int64_t offset,
                                        bool reverse) const override;
  WithError<LogsBytes> GetLogsBytes(const std::string& project, const std::string& logstore,
                                    int shardID, const std::string& cursor,
                                    const std::string& endCursor,
                                    int logGroupMaxCount) const override;
  base::Result<MachineGroup> GetMachineGroup(const std::string& project,
                                             const std::string& machineGroup) const override;
  WithError<std::shared_ptr<LogProject>> GetProject(const std::string& name) const override;
  // Decodes the reply through SavedSearch::Fields, the same table with which the create and update
  // operations write the record.
  WithError<SavedSearch> GetSavedSearch(const std::string& project,
                                        const std::string& savedSearchName) const override;
  // Puts the filters and the page into the query string, and adds the fixed jobType=Alert so that
  // other kinds of job stay out of the result.
  WithError<AlertPage> ListAlert(const std::string& project, const std::string& alertName,
                                 const std::string& dashboard, int offset, int size) const override;
  base::Result<NamePage> ListConfig(const std::string& project, int offset,
                                    int size) const override;
  WithError<DashboardPage> ListDashboard(const std::string& project,
                                         const std::string& dashboardName, int offset,
                                         int size) const override;
  base::Result<EtlMetaPage> ListEtlMeta(const std::string& project, const std::string& etlMetaName,
                                        int offset, int size) const override;
  base::Result<EtlMetaNamePage> ListEtlMetaName(const std::string& project, int offset,
                                                int size) const override;
  base::Result<EtlMetaPage> ListEtlMetaWithTag(const std::string& project,
                                               const std::string& etlMetaName,
                                               const std::string& etlMetaTag, int offset,
                                               int size) const override;
  base::Result<std::vector<std::string>> ListLogStore(const std::string& project) const override;
  base::Result<NamePage> ListMachineGroup(const std::string& project, int offset,
                                          int size) const override;
  base::Result<MachineList> ListMachines(const std::string& project,
                                         const std::string& machineGroupName) const override;
  WithError<std::vector<std::string>> ListProject() const override;
  WithError<ProjectPage> ListProjectV2(int offset, int size) const override;
  // Puts the name filter, offset and size into request headers, so they do not show in the path.
  // If the reply cannot be read, the page still holds what was decoded.
  WithError<SavedSearchPage> ListSavedSearch(const std::string& project,
                                             const std::string& savedSearchName, int offset,
                                             int size) const override;
  base::Result<std::vector<Shard>> ListShards(const std::string& project,
                                              const std::string& logstore) const override;
  WithError<std::vector<Shard>> MergeShards(const std::string& project, const std::string& logstore,
                                            int shardID) const override;
  base::Result<void> PostLogStoreLogs(const std::string& project, const std::string& logstore,
                                      const LogGroup& lg,
                                      const std::optional<std::string>& hashKey) const override;
  base::Result<PulledLogs> PullLogs(const std::string& project, const std::string& logstore,
                                    int shardID, const std::string& cursor,
                                    const std::string& endCursor,
                                    int logGroupMaxCount) const override;
  base::Result<void> PutLogs(const std::string& project, const std::string& logstore,
                             const LogGroup& lg) const override;
  base::Result<void> PutLogsWithCompressType(const std::string& project,
                                             const std::string& logstore, const LogGroup& lg,
                                             int compressType) const override;
  base::Result<void> PutRawLogWithCompressType(const std::string& project,
                                               const std::string& logstore,
                                               const std::string& rawLogData,
                                               int compressType) const override;
  base::Result<void> RemoveConfigFromMachineGroup(const std::string& project,
                                                  const std::string& confName,
                                                  const std::string& groupName) const override;
  // Waits until no thread is reading the credentials, then replaces all three. Handles made
  // earlier keep the old ones, so requests already running are not affected.
  void ResetAccessKeyToken(std::string accessKeyID, std::string accessKeySecret,
                           std::string securityToken) override;
  WithError<std::vector<Shard>> SplitShard(const std::string& project, const std::string& logstore,
                                           int shardID, const std::string& splitKey) const override;
  base::Result<void> UpdateAlert(const std::string& project, const Alert& alert) const override;
  // Puts to the charts collection, not to the chart's own path.
  base::Result<void> UpdateChart(const std::string& project, const std::string& dashboardName,
                                 Chart chart) const override;
  base::Result<void> UpdateConfig(const std::string& project,
                                  const LogConfig& config) const override;
  base::Result<void> UpdateConfigString(const std::string& project, const std::string& configName,
                                        const std::string& configDetail) const override;
  base::Result<void> UpdateDashboard(const std::string& project,
                                     Dashboard dashboard) const override;
  base::Result<void> UpdateDashboardString(const std::string& project,
                                           const std::string& dashboardName,
                                           const std::string& dashboardStr) const override;
  base::Result<void> UpdateEtlMeta(const std::string& project,
                                   const EtlMeta& etlMeta) const override;
  base::Result<void> UpdateIndex(const std::string& project, const std::string& logstore,
                                 Index index) const override;
  base::Result<void> UpdateIndexString(const std::string& project, const std::string& logstore,
                                       const std::string& index) const override;
  base::Result<void> UpdateLogStore(const std::string& project, const std::string& logstore,
                                    int ttl, int shardCnt) const override;
  base::Result<void> UpdateLogStoreV2(const std::string& project,
                                      const LogStore& logstore) const override;
  base::Result<void> UpdateMachineGroup(const std::string& project,
                                        const MachineGroup& m) const override;
  // A PUT to the path of savedSearch.SavedSearchName with the whole record as its body: fields
  // left empty are written as empty and not taken as unchanged.
  base::Result<void> UpdateSavedSearch(const std::string& project,
                                       const SavedSearch& savedSearch) const override;
  base::Result<EtlMetaPage> listEtlMeta(const std::string& project, const std::string& etlMetaName,
                                        const std::string& etlMetaKey,
                                        const std::string& etlMetaTag, int offset,
                                        int size) const override;

  // Consumer groups of a log store: request failures wrapped with
  // NewClientError; a reply that does not decode gives its error beside what
  // was decoded, except for HeartBeat, which reports none.
  base::Result<void> CreateConsumerGroup(const std::string& project, const std::string& logstore,
                                         const ConsumerGroup& cg) const;
  // Takes the whole ConsumerGroup, as creation does, whereas deletion gets by with the name.
  base::Result<void> UpdateConsumerGroup(const std::string& project, const std::string& logstore,
                                         const ConsumerGroup& cg) const;
  base::Result<void> DeleteConsumerGroup(const std::string& project, const std::string& logstore,
                                         const std::string& cgName) const;
  // These consumer group operations are not part of ClientInterface, so a caller holding the
  // result of CreateNormalInterface cannot reach them through that pointer.
  WithError<std::vector<ConsumerGroup>> ListConsumerGroup(const std::string& project,
                                                          const std::string& logstore) const;
  // Ids never set go as null, an empty list as [].
  base::Result<std::vector<std::int64_t>> HeartBeat(
      const std::string& project, const std::string& logstore, const std::string& cgName,
      const std::string& consumer,
      const std::optional<std::vector<std::int64_t>>& heartBeatShardIDs) const;
  // The shard ID stands between the consumer and the checkpoint, so the strings on either side
  // cannot be shifted into one another unnoticed; group and consumer, side by side, still can.
  base::Result<void> UpdateCheckpoint(const std::string& project, const std::string& logstore,
                                      const std::string& cgName, const std::string& consumer,
                                      int shardID, const std::string& checkpoint,
                                      bool forceSuccess) const;
  // Asks for the group as a whole: there is no shard or consumer argument, and the reply is a list
  // of checkpoints.
  WithError<std::vector<ConsumerGroupCheckPoint>> GetCheckpoint(const std::string& project,
                                                                const std::string& logstore,
                                                                const std::string& cgName) const;

  // Operations the interface does not list.
  base::Result<std::shared_ptr<LogProject>> UpdateProject(const std::string& name,
                                                          const std::string& description) const;
  // The time of a cursor, in whole seconds; request and decoding failures
  // unchanged, a failed read wrapped.
  WithError<base::SystemTime> GetCursorTime(const std::string& project, const std::string& logstore,
                                            int shardID, const std::string& cursor) const;
  // The time of the cursor before this one (a cursor is the base64 of a
  // decimal number); a cursor of another form fails with nothing sent.
  WithError<base::SystemTime> GetPrevCursorTime(const std::string& project,
                                                const std::string& logstore, int shardID,
                                                const std::string& cursor) const;

 private:
  // convert reads the endpoint and the credentials under a single lock, and for that it needs the
  // private accessKeyLock.
  friend std::shared_ptr<LogProject> convert(const Client& client, const std::string& name);
  // Mutable because credentials() and convert lock it on a const Client. Readers hold it shared;
  // assignment and ResetAccessKeyToken hold it exclusively.
  mutable std::shared_mutex accessKeyLock;
};

// A new Client with these four fields set and every other field zero.
std::shared_ptr<ClientInterface> CreateNormalInterface(std::string endpoint,
                                                       std::string accessKeyID,
                                                       std::string accessKeySecret,
                                                       std::string securityToken);

// enable_shared_from_this lets a project hand out a shared_ptr to itself, the kind
// LogStore::project holds. That works only for an object already owned by a shared_ptr, as those
// from convert are; on a local variable shared_from_this throws std::bad_weak_ptr.
class LogProject : public std::enable_shared_from_this<LogProject> {
 public:
  // Also part of the address: parseEndpoint puts it before the host, so name p and host h become
  // p.h. With an empty name the host stands alone.
  std::string Name;
  // convert fills in none of the fields from here to LastModifyTime, so in a handle made for a
  // call they are empty, which says nothing about the project itself.
  std::string Description;
  std::string Status;
  std::string Owner;
  std::string Region;
  std::string CreateTime;
  std::string LastModifyTime;

  // baseURL is derived from this field, so changing it has no effect until parseEndpoint runs
  // again. The same holds for Name and UsingHTTP.
  std::string Endpoint;
  std::string AccessKeyID;
  std::string AccessKeySecret;
  // A copy of the client's token. WithToken replaces it for this handle alone and without a lock.
  std::string SecurityToken;
  bool UsingHTTP = false;
  std::string UserAgent;
  // Written by parseEndpoint as the scheme, the name with a dot, and the host. Nothing is added at
  // the end.
  std::string baseURL;
  // 0 marks a project never initialised; its first retrying request does it.
  base::Duration retryTimeout{0};
  // Either the shared default client or one of the project's own. Copies of a project share the
  // pointer, so once it is an own client, a time-out set through one copy shows in the others.
  std::shared_ptr<HttpClient> httpClient;

  // Like the two below, changes this object and returns a reference to it, so calls can be
  // chained; the result is not a new project.
  LogProject& WithToken(std::string token);
  // Call it after parseEndpoint, which can replace httpClient. The first call swaps the shared
  // default, or no client at all, for a private copy; later calls just set the time-out on that
  // copy.
  LogProject& WithRequestTimeout(base::Duration timeout);
  // Passing 0 does not switch retrying off: it puts the project back into the state marked as not
  // initialised.
  LogProject& WithRetryTimeout(base::Duration timeout);
  // Sets baseURL and, for an address-shaped endpoint, a proxied client.
  void parseEndpoint();

  // The seven document fields.
  static const base::JsonFields<LogProject>& Fields();

  // Log stores. All but the existence test wrap failures with
  // NewClientError; a reply that does not decode gives what was decoded.
  base::Result<std::vector<std::string>> ListLogStore();
  // The store named as asked, on this project.
  base::Result<std::shared_ptr<LogStore>> GetLogStore(const std::string& name);
  // The settings are separate arguments, which have to be given in the order of the Client
  // operation with the same name.
  base::Result<void> CreateLogStore(const std::string& name, int ttl, int shardCnt, bool autoSplit,
                                    int maxSplitShard);
  // Reads the settings from the given store; it is the project it is called on, and not
  // logstore.project, that the operation belongs to.
  base::Result<void> CreateLogStoreV2(const LogStore& logstore);
  base::Result<void> UpdateLogStore(const std::string& name, int ttl, int shardCnt);
  base::Result<void> UpdateLogStoreV2(const LogStore& logstore);
  base::Result<void> DeleteLogStore(const std::string& name);
  // Success with false means that the store is missing, while a failure leaves the question open;
  // do not treat the two alike.
  base::Result<bool> CheckLogstoreExist(const std::string& name);

  // Machine groups and collection configurations; failures wrapped with
  // NewClientError except in the existence tests; replies that do not decode
  // give what was decoded. A size below 1 lists 500 groups or 100
  // configurations.
  base::Result<NamePage> ListMachineGroup(int offset, int size);
  // The record read here can be changed and passed to UpdateMachineGroup, which takes the same
  // type.
  base::Result<MachineGroup> GetMachineGroup(const std::string& name);
  base::Result<void> CreateMachineGroup(const MachineGroup& m);
  base::Result<void> UpdateMachineGroup(const MachineGroup& m);
  base::Result<void> DeleteMachineGroup(const std::string& name);
  base::Result<bool> CheckMachineGroupExist(const std::string& name);
  base::Result<NamePage> ListConfig(int offset, int size);
  base::Result<LogConfig> GetConfig(const std::string& name);
  base::Result<std::string> GetConfigString(const std::string& name);
  base::Result<void> CreateConfig(const LogConfig& c);
  // The raw-text forms send the text byte for byte, JSON or not.
  base::Result<void> CreateConfigString(const std::string& c);
  // Takes a record, so the name is part of the argument; the text form below needs it separately.
  base::Result<void> UpdateConfig(const LogConfig& c);
  base::Result<void> UpdateConfigString(const std::string& configName, const std::string& c);
  base::Result<void> DeleteConfig(const std::string& name);
  base::Result<bool> CheckConfigExist(const std::string& name);
  base::Result<std::vector<std::string>> GetAppliedMachineGroups(const std::string& confName);
  base::Result<std::vector<std::string>> GetAppliedConfigs(const std::string& groupName);
  // Configuration first, group second, also in the removal below; the two listing calls above tell
  // what is currently applied.
  base::Result<void> ApplyConfigToMachineGroup(const std::string& confName,
                                               const std::string& groupName);
  base::Result<void> RemoveConfigFromMachineGroup(const std::string& confName,
                                                  const std::string& groupName);

  // ETL metadata; every failure wrapped with NewClientError. A list reply
  // that does not decode is an empty page; an entry value that does not
  // decode fails the page.
  base::Result<void> CreateEtlMeta(const EtlMeta& etlMeta);
  // Takes a complete entry, not a set of changes, so start from the one GetEtlMeta gives.
  base::Result<void> UpdateEtlMeta(const EtlMeta& etlMeta);
  // Deletes the entry for every tag.
  base::Result<void> DeleteEtlMeta(const std::string& etlMetaName, const std::string& etlMetaKey);
  base::Result<EtlMetaPage> listEtlMeta(const std::string& etlMetaName,
                                        const std::string& etlMetaKey,
                                        const std::string& etlMetaTag, int offset, int size);
  // An entry that is not there is an empty optional and not a failure, so test the optional as
  // well as the Result.
  base::Result<std::optional<EtlMeta>> GetEtlMeta(const std::string& etlMetaName,
                                                  const std::string& etlMetaKey);
  base::Result<EtlMetaPage> ListEtlMeta(const std::string& etlMetaName, int offset, int size);
  // Compared with listEtlMeta this has no key parameter: the second string is the tag, where the
  // general form expects the key.
  base::Result<EtlMetaPage> ListEtlMetaWithTag(const std::string& etlMetaName,
                                               const std::string& etlMetaTag, int offset, int size);
  base::Result<EtlMetaNamePage> ListEtlMetaName(int offset, int size);

  // ETL jobs, on the retrying request: failures unchanged, except a job that
  // cannot be written, which is wrapped with NewClientError.
  base::Result<void> CreateETLJob(const ETLJob& j);
  // ETL jobs are offered by the project handle alone. Client and ClientInterface have no
  // operations for them.
  base::Result<ETLJob> GetETLJob(const std::string& name);
  // Addressed by name; the body carries the job's own name unchecked.
  base::Result<void> UpdateETLJob(const std::string& name, const ETLJob& job);
  // Takes the job's name and returns no record; read the job with GetETLJob beforehand if its
  // content is still needed.
  base::Result<void> DeleteETLJob(const std::string& name);
  base::Result<std::vector<std::string>> ListETLJobs();
};

// The handle every project operation of the client runs on.
std::shared_ptr<LogProject> convert(const Client& client, const std::string& name);

// Serves two purposes: the document of a store, which CreateLogStoreV2 and UpdateLogStoreV2 take
// as input, and a handle on which log, index and shipper operations run. As a handle it needs
// project and Name. Copying it copies the settings and shares the project.
class LogStore {
 public:
  std::string Name;
  // With ShardCount, one of the two settings that the short UpdateLogStore can change.
  int TTL = 0;
  int ShardCount = 0;
  bool WebTracking = false;
  bool AutoSplit = false;
  // Belongs with AutoSplit: CreateLogStore takes the two side by side, the switch before the
  // limit.
  int MaxSplitShard = 0;
  bool AppendMeta = false;
  std::uint32_t CreateTime = 0;
  std::uint32_t LastModifyTime = 0;

  // Null in a store that was built by hand. Set it before calling an operation on the store; for a
  // store that is just the argument of a create or update it is not needed. It keeps the project
  // alive as long as the store.
  std::shared_ptr<LogProject> project;
  // 0 = LZ4 (initial), 1 = none.
  int putLogCompressType = 0;

  // The document fields; the two times are left out when 0.
  static const base::JsonFields<LogStore>& Fields();

  // 0 (LZ4) or 1 (none); any other type gives InvalidCompressError and keeps
  // the store's.
  base::Result<void> SetPutLogCompressType(int compressType);
  // The puts wrap every failure with NewClientError; nothing is sent for no
  // bytes or no logs.
  base::Result<void> PutRawLog(const std::string& raw) const;
  // Takes a group as a record; PutRawLog takes the bytes of one. Both are const, so sending does
  // not change the store, and both use the compression type that was set beforehand.
  base::Result<void> PutLogs(const LogGroup& group) const;
  // Routed by the hash key when it is present and not empty.
  base::Result<void> PostLogStoreLogs(const LogGroup& group,
                                      const std::optional<std::string>& hashKey) const;
  // The readers of a shard pass request failures on unchanged.
  base::Result<std::string> GetCursor(int shardID, const std::string& from) const;
  using LogsBytes = vyl::LogsBytes;
  // The decompressed log groups and the next cursor; a failure after the
  // cursor was read keeps it (and the buffer of a failed decompression).
  WithError<LogsBytes> GetLogsBytes(int shardID, const std::string& cursor,
                                    const std::string& endCursor, int logGroupMaxCount) const;
  using PulledLogs = vyl::PulledLogs;
  // Does the work of GetLogsBytes and decodes the groups as well. It returns a Result, so a
  // failure gives no cursor; where the cursor matters even then, use GetLogsBytes.
  base::Result<PulledLogs> PullLogs(int shardID, const std::string& cursor,
                                    const std::string& endCursor, int logGroupMaxCount) const;
  // Queries wrap request failures with NewClientError and return a count that
  // does not parse as the parser's error.
  base::Result<GetHistogramsResponse> GetHistograms(const std::string& topic, std::int64_t from,
                                                    std::int64_t to,
                                                    const std::string& queryExp) const;
  // The number of lines is given before the offset, unlike in the list operations. To page on,
  // raise offset and leave the other arguments as they are.
  base::Result<GetLogsResponse> GetLogs(const std::string& topic, std::int64_t from,
                                        std::int64_t to, const std::string& queryExp,
                                        std::int64_t maxLineNum, std::int64_t offset,
                                        bool reverse) const;

  // Shards (failures wrapped) and the index (failures unchanged).
  base::Result<std::vector<Shard>> ListShards() const;
  // The record form of the call; the text form below is for a document that is already written.
  // The two updates are split the same way.
  base::Result<void> CreateIndex(const Index& index) const;
  base::Result<void> CreateIndexString(const std::string& index) const;
  base::Result<void> UpdateIndex(const Index& index) const;
  base::Result<void> UpdateIndexString(const std::string& index) const;
  // Takes no argument because a store is addressed with a single index, which is also why GetIndex
  // needs no name.
  base::Result<void> DeleteIndex() const;
  base::Result<Index> GetIndex() const;
  // Gives text instead of a record, and so also shows members that Index has no field for. Use it
  // with UpdateIndexString to carry such members through a change.
  base::Result<std::string> GetIndexString() const;
  // False without error only for the code "IndexConfigNotExist".
  base::Result<bool> CheckIndexExist() const;

  // Shippers: request failures unchanged; a reply that is no readable
  // shipper gives a BadResponseError with the body.
  base::Result<void> CreateShipper(const Shipper& shipper) const;
  // Shippers can be reached through a store handle alone; neither Client nor ClientInterface lists
  // them. The update takes a complete Shipper, so begin with the one from GetShipper to keep the
  // settings that should stay.
  base::Result<void> UpdateShipper(const Shipper& shipper) const;
  base::Result<void> DeleteShipper(const std::string& shipperName) const;
  // Gives a Result, so there is no partly read shipper: either the whole record or the error.
  base::Result<Shipper> GetShipper(const std::string& shipperName) const;
};

// True when the name may stand before the endpoint's host: empty, or a host
// label of letters, digits and "-" of at most 63 characters.
bool ValidProjectName(std::string_view name);

}  // namespace vyl
