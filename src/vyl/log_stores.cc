// The log stores of a project.
#include "vyl/operation.h"

namespace vyl {

// The quoted texts are the wire keys, and they don't all follow the member names: WebTracking
// travels as "enable_tracking" and Name as "logstoreName". The table is a function-local static,
// built on the first call and shared by later ones, so the returned reference stays valid.
const base::JsonFields<LogStore>& LogStore::Fields() {
  static const base::JsonFields<LogStore> table(
      "LogStore",
      {base::JsonMember("logstoreName", &LogStore::Name), base::JsonMember("ttl", &LogStore::TTL),
       base::JsonMember("shardCount", &LogStore::ShardCount),
       base::JsonMember("enable_tracking", &LogStore::WebTracking),
       base::JsonMember("autoSplit", &LogStore::AutoSplit),
       base::JsonMember("maxSplitShard", &LogStore::MaxSplitShard),
       base::JsonMember("appendMeta", &LogStore::AppendMeta),
       base::JsonMember("createTime", &LogStore::CreateTime, kOmitEmpty),
       base::JsonMember("lastModifyTime", &LogStore::LastModifyTime, kOmitEmpty)});
  return table;
}

namespace {

struct StoreList {
  std::vector<std::string> LogStores;
  static const base::JsonFields<StoreList>& Fields() {
    static const base::JsonFields<StoreList> table(
        "StoreList", {base::JsonMember("LogStores", &StoreList::LogStores)});
    return table;
  }
};

// The document is encoded before anything is sent. An encoding failure is wrapped here because
// AdminWrapped wraps only failures of the request itself.
base::Result<void> Create(LogProject& project, const OrderedJson& document) {
  base::Result<std::string> body = base::Marshal(document);
  if (!body) return Wrapped(body.error());
  return AdminWrapped(project, "POST", "/logstores", &*body);
}

// The name addresses the store in the path, while the document is sent as given, so callers must
// keep the two in agreement. A name that gives no path is reported unwrapped, an encoding failure
// wrapped, and neither sends a request.
base::Result<void> Update(LogProject& project, const std::string& name,
                          const OrderedJson& document) {
  base::Result<std::string> path = NamedPath("/logstores/", name);
  if (!path) return base::Fail(path.error());
  base::Result<std::string> body = base::Marshal(document);
  if (!body) return Wrapped(body.error());
  return AdminWrapped(project, "PUT", *path, &*body);
}

}  // namespace

base::Result<std::vector<std::string>> LogProject::ListLogStore() {
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", "/logstores");
  if (!reply) return Wrapped(reply.error());
  StoreList list;
  (void)ReadDocument(reply->body, list);
  // The list is a member of a local, which a plain return would copy; the move hands over its
  // buffer.
  return std::move(list.LogStores);
}

base::Result<std::shared_ptr<LogStore>> LogProject::GetLogStore(const std::string& name) {
  base::Result<std::string> path = NamedPath("/logstores/", name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", *path);
  if (!reply) return Wrapped(reply.error());
  auto store = std::make_shared<LogStore>();
  (void)ReadDocument(reply->body, *store);
  // Set after decoding, so the requested name wins over whatever the reply held. StoreRequest
  // later builds its paths from this member.
  store->Name = name;
  // The store shares ownership of the project, so it can outlive the caller's own pointer. The
  // lock gives null when no shared pointer owns this handle.
  store->project = weak_from_this().lock();
  // A handle not owned by a shared pointer lends a copy of itself.
  if (store->project == nullptr) store->project = std::make_shared<LogProject>(*this);
  return store;
}

// Tracking is sent as false whatever the caller wants; CreateLogStoreV2 takes it from the record
// instead.
base::Result<void> LogProject::CreateLogStore(const std::string& name, int ttl, int shardCnt,
                                              bool autoSplit, int maxSplitShard) {
  return Create(*this, {{"logstoreName", name},
                        {"ttl", ttl},
                        {"shardCount", shardCnt},
                        {"autoSplit", autoSplit},
                        {"maxSplitShard", maxSplitShard},
                        {"enable_tracking", false}});
}

base::Result<void> LogProject::CreateLogStoreV2(const LogStore& logstore) {
  return Create(*this, ToJson(logstore));
}

// Sends just the name, ttl and shard count; the split settings are not part of this body.
base::Result<void> LogProject::UpdateLogStore(const std::string& name, int ttl, int shardCnt) {
  return Update(*this, name, {{"logstoreName", name}, {"ttl", ttl}, {"shardCount", shardCnt}});
}

// The record's Name serves as both path and body name, so changing it addresses another store.
base::Result<void> LogProject::UpdateLogStoreV2(const LogStore& logstore) {
  return Update(*this, logstore.Name, ToJson(logstore));
}

base::Result<void> LogProject::DeleteLogStore(const std::string& name) {
  base::Result<std::string> path = NamedPath("/logstores/", name);
  if (!path) return base::Fail(path.error());
  return AdminWrapped(*this, "DELETE", *path);
}

// A reply gives true and the code "LogStoreNotExist" gives false. Any other failure is returned as
// it came, without the wrapping that GetLogStore applies.
base::Result<bool> LogProject::CheckLogstoreExist(const std::string& name) {
  base::Result<std::string> path = NamedPath("/logstores/", name);
  if (!path) return base::Fail(path.error());
  return Exists(AdminRequest(*this, "GET", *path), "LogStoreNotExist");
}

}  // namespace vyl
