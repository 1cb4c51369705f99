// The administration families of the local log service: projects, log
// stores with their queries, indexes and shippers, ETL metadata, and the
// named documents (machine groups, configurations and the rest).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "fakes/vyl/checks.h"
#include "fakes/vyl/service.h"

namespace fakes::vyl {

// A refusal is always a JSON object with errorCode and errorMessage, so a handler picks only the
// HTTP status, the code and the text. The header list starts empty; the request handler in
// server.cc appends to it later.
Reply ErrorReply(int status, const std::string& code, const std::string& message) {
  return {
      status, json{{"errorCode", code}, {"errorMessage", message}}.dump(), "application/json", {}};
}

// Success is status 200 for every operation, so creating, replacing, deleting and reading differ
// only in the document they return.
Reply Ok(const json& doc) { return {200, doc.dump(), "application/json", {}}; }

// Compares two names without regard to ASCII case. The sizes are compared first because std::equal
// is given no end for b and would read past it if b were shorter.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast to unsigned char is needed because std::tolower is undefined for negative
           // values, which bytes above 127 become where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives "" both for an absent key and for a key with an empty value, so callers treat the two
// alike. The whole query is decoded again on each call.
std::string QueryValue(const RecordedRequest& r, const std::string& key) {
  const auto values = QueryValues(r.rawQuery);
  const auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

// Splits at the slashes first and decodes afterwards, so an encoded slash stays inside its
// segment: "/logstores/a%2Fb" gives "logstores" and "a/b", not three segments. Reading starts at
// index 1 to skip the leading slash.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t from = 1;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string segment;
    for (size_t i = from; i < slash; ++i) {
      // An escape counts only when both hex digits lie before the next slash. A "%" that starts no
      // full escape is kept as it stands, so "50%" comes out unchanged and std::stoi below is
      // given nothing but hex digits.
      if (path[i] == '%' && i + 2 < slash &&
          std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
        segment += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        segment += path[i];
      }
    }
    out.push_back(std::move(segment));
    from = slash + 1;
  }
  // A trailing slash leaves one empty segment at the end, which is dropped: "/jobs/" equals
  // "/jobs", and "/" gives an empty list, which Route reads as the project itself. Empty segments
  // in the middle are kept.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// With exceptions switched off, a malformed body gives a discarded value instead of a throw. Such
// a value is not an object, so the is_object() checks of the callers and Text refuse it without a
// separate test.
json Parse(const std::string& body) { return json::parse(body, nullptr, false); }

// Gives "" when doc is not an object, when the member is missing and when it is not text. The
// contains() test has to come before doc[key], since reading a missing key of a const document is
// undefined.
std::string Text(const json& doc, const char* key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_string() ? doc[key].get<std::string>()
                                                                      : "";
}

// Whole seconds since the Unix epoch, the unit of the creation and change times in the documents.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The query wins over the header. A key present in the query with an empty value still counts, and
// only an absent key falls back to the header.
std::string PageValue(const RecordedRequest& r, const std::string& key) {
  const auto values = QueryValues(r.rawQuery);
  if (const auto it = values.find(key); it != values.end()) return it->second;
  return r.HeaderValue(key);
}

namespace {

// The name is passed in because a project does not hold it; it is the key in state.projects.
// lastModifyTime repeats the creation time, as no separate change time is kept.
json ProjectDocument(const std::string& name, const Project& p) {
  return {{"projectName", name},
          {"description", p.description},
          {"status", "Normal"},
          {"owner", "local"},
          {"region", "local"},
          {"createTime", p.createTime},
          {"lastModifyTime", p.createTime}};
}

}  // namespace

Reply ProjectList(const Server::State& state, const RecordedRequest& r) {
  std::vector<json> all;
  for (const auto& [name, p] : state.projects) all.push_back(ProjectDocument(name, p));
  // In the answer, count is the size of this page and total that of the full list, so a client can
  // tell whether more pages follow.
  const std::vector<json> page = Paged(all, r);
  return Ok({{"count", page.size()}, {"total", all.size()}, {"projects", page}});
}

// Serves the root path of a project's host. POST comes before the existence check because it is
// the one method that needs the project to be absent; what follows can rely on the iterator being
// valid.
Reply ProjectRoot(Server::State& state, const std::string& name, const RecordedRequest& r) {
  const auto project = state.projects.find(name);
  if (r.method == "POST") {
    if (project != state.projects.end()) {
      return ErrorReply(400, "ProjectAlreadyExist", "Project " + name + " already exist");
    }
    // The subscript inserts the project, so this must come after the duplicate check. A body that
    // is missing or not JSON still creates the project, with an empty description.
    Project& created = state.projects[name];
    created.description = Text(Parse(r.body), "description");
    created.createTime = std::to_string(Now());
    return Ok();
  }
  if (project == state.projects.end()) {
    return ErrorReply(404, "ProjectNotExist", "The Project does not exist : " + name);
  }
  if (r.method == "DELETE") {
    // The stores with their logs, the ETL metadata and the named documents are members of the
    // project, so they all go with it.
    state.projects.erase(project);
    return Ok();
  }
  if (r.method == "PUT") {
    const json doc = Parse(r.body);
    if (!doc.is_object()) return ErrorReply(400, "ParameterInvalid", "the body is not JSON");
    // An object without a text description clears the old one, since Text then returns "".
    project->second.description = Text(doc, "description");
    return Ok();
  }
  return Ok(ProjectDocument(name, project->second));
}

namespace {

// The logs of a store between from (inclusive) and to that match the query:
// "*" or empty matches all, any other text is looked for in the values.
std::vector<json> Matching(const Store& store, const RecordedRequest& r) {
  // std::atoll gives 0 for a missing or non-numeric bound. A request without "to" therefore ends
  // at 0 and matches no log with a positive time.
  const long long from = std::atoll(QueryValue(r, "from").c_str());
  const long long to = std::atoll(QueryValue(r, "to").c_str());
  const std::string topic = QueryValue(r, "topic");
  const std::string query = QueryValue(r, "query");
  std::vector<json> out;
  for (const Shard& shard : store.shards) {
    for (const auto& [group, at] : shard.groups) {
      // The topic belongs to the group, so one comparison skips all its logs. An empty topic in
      // the request means no filter.
      if (!topic.empty() && group.topic() != topic) continue;
      for (const fakevyl::Log& log : group.logs()) {
        // The range is half open: from=100 and to=200 take a log at 100 and leave one at 200, so
        // adjoining ranges do not count a log twice.
        if (log.time() < from || log.time() >= to) continue;
        json line = {{"__time__", std::to_string(log.time())},
                     {"__topic__", group.topic()},
                     {"__source__", group.source()}};
        // Starts out true for a query that matches everything; otherwise one value containing the
        // text is enough. The loop below runs to its end even after a match because it also copies
        // the fields into the line.
        bool found = query.empty() || query == "*";
        for (const fakevyl::LogContent& c : log.contents()) {
          line[c.key()] = c.value();
          found = found || c.value().find(query) != std::string::npos;
        }
        if (found) out.push_back(std::move(line));
      }
    }
  }
  // Logs are gathered shard by shard, so they must be sorted to come out in time order. The stable
  // sort keeps logs of the same second in the order in which they were gathered.
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return std::stoll(a["__time__"].get<std::string>()) <
           std::stoll(b["__time__"].get<std::string>());
  });
  return out;
}

// Answers both kinds of query from the same matches. The histogram is a single bucket over the
// whole range that counts every match, before offset and line are looked at.
Reply StoreQuery(const Store& store, const RecordedRequest& r) {
  std::vector<json> logs = Matching(store, r);
  Reply reply;
  reply.headers = {{"X-Log-Progress", "Complete"}};
  if (QueryValue(r, "type") == "histogram") {
    const long long from = std::atoll(QueryValue(r, "from").c_str());
    const long long to = std::atoll(QueryValue(r, "to").c_str());
    reply.body =
        json::array(
            {{{"from", from}, {"to", to}, {"count", logs.size()}, {"progress", "Complete"}}})
            .dump();
    reply.headers.push_back({"X-Log-Count", std::to_string(logs.size())});
    return reply;
  }
  // Reversing comes before paging, so offset 0 then means the newest log.
  if (QueryValue(r, "reverse") == "true") std::reverse(logs.begin(), logs.end());
  // A negative offset becomes 0, and a line of 0 or less, or none, sets no limit. With 10 logs,
  // offset=8 and line=5, the loop takes indexes 8 and 9 and stops at the end of the list.
  const long offset = std::max(0L, std::atol(QueryValue(r, "offset").c_str()));
  const long line = std::atol(QueryValue(r, "line").c_str());
  std::vector<json> page;
  std::set<std::string> keys;
  for (long i = offset; i < static_cast<long>(logs.size()) && (line <= 0 || i < offset + line);
       ++i) {
    for (const auto& [key, value] : logs[static_cast<size_t>(i)].items()) {
      // Leaves out the members Matching added, such as "__time__". The set holds each field name
      // of the page once, for the query info header.
      if (!key.starts_with("__")) keys.insert(key);
    }
    page.push_back(logs[static_cast<size_t>(i)]);
  }
  reply.body = json(page).dump();
  reply.headers.push_back({"X-Log-Count", std::to_string(page.size())});
  reply.headers.push_back({"X-Log-Query-Info", json{{"keys", keys}}.dump()});
  return reply;
}

// GET and DELETE need an existing index, and POST needs that there is none. Other methods store
// the body either way, so a PUT creates an index as well as replacing one.
Reply StoreIndex(Store& store, const RecordedRequest& r) {
  if (r.method == "GET" || r.method == "DELETE") {
    if (!store.index) return ErrorReply(404, "IndexConfigNotExist", "index config doesn't exist");
    if (r.method == "DELETE") {
      store.index.reset();
      return Ok();
    }
    return Ok(*store.index);
  }
  const json doc = Parse(r.body);
  if (!doc.is_object())
    return ErrorReply(400, "ParameterInvalid", "the index is not a JSON object");
  if (r.method == "POST" && store.index) {
    return ErrorReply(400, "IndexAlreadyExist", "log store index already exists");
  }
  store.index = doc;
  return Ok();
}

// The segments start with "logstores", the store and "shipper", so three of them address the list
// and a fourth names one shipper. Creating is the only request answered on the list.
Reply StoreShipper(Store& store, const RecordedRequest& r, const std::vector<std::string>& segs) {
  if (segs.size() == 3 && r.method == "POST") {
    const json doc = Parse(r.body);
    const std::string name = Text(doc, "shipperName");
    // This also covers a malformed body, because Text returns "" for anything that is not an
    // object.
    if (name.empty()) return ErrorReply(400, "ParameterInvalid", "the shipper has no name");
    if (store.shippers.contains(name)) {
      return ErrorReply(400, "ShipperAlreadyExist", "shipper " + name + " already exists");
    }
    store.shippers[name] = doc;
    return Ok();
  }
  if (segs.size() != 4) return ErrorReply(404, "ParameterInvalid", "unknown shipper request");
  const auto it = store.shippers.find(segs[3]);
  if (it == store.shippers.end()) {
    return ErrorReply(404, "ShipperNotExist", "shipper " + segs[3] + " does not exist");
  }
  if (r.method == "GET") return Ok(it->second);
  if (r.method == "DELETE") {
    store.shippers.erase(it);
    return Ok();
  }
  const json doc = Parse(r.body);
  if (!doc.is_object()) return ErrorReply(400, "ParameterInvalid", "the body is not JSON");
  // A shipper is replaced whole, with no merging of old members, and stays under the name from the
  // path.
  it->second = doc;
  return Ok();
}

}  // namespace

// Returns no value when the path is not one it serves, which tells Route to try the next family.
// Route has already answered for creating a store, writing logs, shards, consumer groups and
// unknown stores.
std::optional<Reply> LogStores(Project& project, const RecordedRequest& r,
                               const std::vector<std::string>& segs) {
  if (segs[0] != "logstores") return std::nullopt;
  if (segs.size() == 1 && r.method == "GET") {
    json names = json::array();
    for (const auto& [name, store] : project.stores) names.push_back(name);
    return Ok({{"count", names.size()}, {"logstores", names}});
  }
  if (segs.size() < 2) return std::nullopt;
  const auto store = project.stores.find(segs[1]);
  if (store == project.stores.end()) return std::nullopt;
  if (segs.size() == 2) {
    if (r.method == "DELETE") {
      project.stores.erase(store);
      return Ok();
    }
    if (r.method == "PUT") {
      const json doc = Parse(r.body);
      if (!doc.is_object()) return ErrorReply(400, "ParameterInvalid", "the body is not JSON");
      // A PUT merges: members absent from the body keep their values. Only the document changes,
      // so a new shardCount here leaves the actual shards as they are.
      for (const auto& [key, value] : doc.items()) store->second.doc[key] = value;
      // Written after the merge so that a logstoreName in the body cannot make the document
      // disagree with its key in the map.
      store->second.doc["logstoreName"] = segs[1];
      return Ok();
    }
    // A GET with a type is a log query; without one it reads the store's document.
    if (r.method == "GET" && r.hasQuery && !QueryValue(r, "type").empty()) {
      return StoreQuery(store->second, r);
    }
    if (r.method == "GET") return Ok(store->second.doc);
  }
  if (segs.size() == 3 && segs[2] == "index") return StoreIndex(store->second, r);
  if (segs[2] == "shipper") return StoreShipper(store->second, r, segs);
  return std::nullopt;
}

namespace {

// The value is kept as a JSON object but goes out as a text holding that JSON, so a client has to
// parse it a second time.
json EtlElement(const std::string& name, const std::string& key, const EtlEntry& entry) {
  return {{"etlMetaName", name},
          {"etlMetaKey", key},
          {"etlMetaTag", entry.tag},
          {"etlMetaValue", entry.value.dump()}};
}

}  // namespace

// Entries are held by name and then by key. Reads and deletes take both from the query, while POST
// and PUT take them from the body.
Reply EtlMetas(Project& project, const RecordedRequest& r, const std::vector<std::string>& segs) {
  constexpr const char* kAllTags = "__all_etl_meta_tag_match__";
  if (segs[0] == "etlmetanames" && r.method == "GET") {
    std::vector<std::string> all;
    for (const auto& [name, entries] : project.etl) {
      // Names without entries have to be skipped: the subscripts on project.etl below create an
      // empty map for an unknown name, and deleting the last entry leaves one behind.
      if (!entries.empty()) all.push_back(name);
    }
    const std::vector<std::string> page = Paged(all, r);
    return Ok({{"total", all.size()}, {"count", page.size()}, {"etlMetaNameList", page}});
  }
  const std::string name = QueryValue(r, "etlMetaName");
  const std::string key = QueryValue(r, "etlMetaKey");
  const std::string tag = QueryValue(r, "etlMetaTag");
  if (r.method == "GET") {
    std::vector<json> all;
    for (const auto& [k, entry] : project.etl[name]) {
      // An empty key matches every key, but an empty tag matches only entries whose tag is empty.
      // Listing all tags takes the special value kAllTags.
      if ((key.empty() || key == k) && (tag == kAllTags || tag == entry.tag)) {
        all.push_back(EtlElement(name, k, entry));
      }
    }
    const std::vector<json> page = Paged(all, r);
    return Ok({{"total", all.size()}, {"count", page.size()}, {"etlMetaList", page}});
  }
  if (r.method == "DELETE") {
    // The tag is tested first, so a request without kAllTags deletes nothing and gets the same 404
    // as one for an unknown key.
    if (tag != kAllTags || project.etl[name].erase(key) == 0) {
      return ErrorReply(404, "EtlMetaNotExist", "etl meta " + name + "/" + key + " does not exist");
    }
    return Ok();
  }
  const json doc = Parse(r.body);
  const std::string docName = Text(doc, "etlMetaName");
  const std::string docKey = Text(doc, "etlMetaKey");
  if (docName.empty() || docKey.empty() || !doc["etlMetaValue"].is_object()) {
    return ErrorReply(400, "ParameterInvalid", "the entry needs a name, a key and values");
  }
  // All values are checked before anything is stored, so a refused request leaves the old entry
  // untouched.
  for (const auto& [k, v] : doc["etlMetaValue"].items()) {
    if (!v.is_string()) return ErrorReply(400, "ParameterInvalid", "value " + k + " is not text");
  }
  auto& entries = project.etl[docName];
  const bool exists = entries.contains(docKey);
  if (r.method == "POST" && exists) {
    return ErrorReply(400, "EtlMetaAlreadyExist", "etl meta " + docKey + " already exists");
  }
  if (r.method == "PUT" && !exists) {
    return ErrorReply(404, "EtlMetaNotExist", "etl meta " + docKey + " does not exist");
  }
  // POST and PUT meet here once the existence rule of each holds; both write the whole entry, tag
  // included.
  entries[docKey] = {Text(doc, "etlMetaTag"), doc["etlMetaValue"]};
  return Ok();
}

namespace {

// A family of named documents: its name member, the code of a missing
// document and the list member of its listing.
struct Family {
  std::string path;
  std::string nameKey;
  std::string notExist;
  std::string listKey;
};

// The list is static, so the returned pointer stays valid after the call. A null result means a
// family without fixed rules, for which Documents falls back to DocumentName and general codes.
const Family* Known(const std::string& path) {
  static const std::vector<Family> families = {
      {"/machinegroups", "groupName", "MachineGroupNotExist", "machinegroups"},
      {"/configs", "configName", "ConfigNotExist", "configs"},
      {"/savedsearches", "savedsearchName", "SavedSearchNotExist", "savedsearches"}};
  for (const Family& f : families) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

// The member that names a document: "name", else the first other one
// ending in "Name" that is not a display name.
std::string DocumentName(const json& doc) {
  if (!doc.is_object()) return "";
  // A first pass of its own lets a plain "name" win over members such as "groupName", wherever it
  // stands in the document.
  for (const auto& [key, value] : doc.items()) {
    if (value.is_string() && SameName(key, "name")) return value.get<std::string>();
  }
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string() || SameName(key, "displayName")) continue;
    // The length test keeps size() - 4 from wrapping around on short keys. For "groupName" the
    // last four characters are "Name", which matches without regard to case.
    if ((key.size() > 4 && SameName(key.substr(key.size() - 4), "name")) ||
        SameName(key, "consumerGroup")) {
      return value.get<std::string>();
    }
  }
  return "";
}

// "/machinegroups/{g}/configs[/{c}]" and "/configs/{c}/machinegroups".
std::optional<Reply> Relation(Project& project, const RecordedRequest& r,
                              const std::vector<std::string>& segs) {
  // Needs at least three segments, which Documents checks before the call. Only the group side may
  // have a fourth one, so links are changed through "/machinegroups/{g}/configs/{c}".
  const bool byGroup = segs[0] == "machinegroups" && segs[2] == "configs";
  const bool byConfig = segs[0] == "configs" && segs[2] == "machinegroups" && segs.size() == 3;
  if (!byGroup && !byConfig) return std::nullopt;
  auto& groups = project.documents["/machinegroups"];
  auto& configs = project.documents["/configs"];
  // The side the path does not name stays empty, and the existence checks below skip an empty
  // name.
  const std::string group = byGroup ? segs[1] : (segs.size() > 3 ? segs[3] : "");
  const std::string config = byGroup ? (segs.size() > 3 ? segs[3] : "") : segs[1];
  if (!group.empty() && !groups.contains(group)) {
    return ErrorReply(404, "MachineGroupNotExist", "machine group " + group + " does not exist");
  }
  if (!config.empty() && !configs.contains(config)) {
    return ErrorReply(404, "ConfigNotExist", "config " + config + " does not exist");
  }
  // Four segments can only come from the group side here, so both names are set and known to
  // exist. Removing a link that is not there succeeds too.
  if (segs.size() == 4 && (r.method == "PUT" || r.method == "DELETE")) {
    if (r.method == "PUT") {
      project.applied.insert({group, config});
    } else {
      project.applied.erase({group, config});
    }
    return Ok();
  }
  if (segs.size() != 3 || r.method != "GET") return std::nullopt;
  json names = json::array();
  // The links are stored once as pairs of group and configuration, and either direction is listed
  // by filtering on the other half.
  for (const auto& [g, c] : project.applied) {
    if (byGroup && g == group) names.push_back(c);
    if (byConfig && c == config) names.push_back(g);
  }
  return Ok({{"count", names.size()}, {byGroup ? "configs" : "machinegroups", names}});
}

}  // namespace

namespace {

// The machines of a group, from its machine list and identify type.
Reply Machines(Project& project, const std::string& group) {
  const auto& groups = project.documents["/machinegroups"];
  const auto it = groups.find(group);
  if (it == groups.end()) {
    return ErrorReply(404, "MachineGroupNotExist", "machine group " + group + " does not exist");
  }
  // The type decides which member carries the listed id: "userdefined-id" for a user-defined
  // group, else "ip". The other one is sent empty.
  const bool userdefined = Text(it->second, "machineIdentifyType") == "userdefined";
  json machines = json::array();
  const json list = it->second.value("machineList", json::array());
  for (const json& id : list.is_array() ? list : json::array()) {
    // Entries that are not text are skipped and use up no number, because machine-uniqueid is
    // taken from the machines added so far, starting at 1.
    if (!id.is_string()) continue;
    machines.push_back({{"ip", userdefined ? "" : id.get<std::string>()},
                        {"machine-uniqueid", std::to_string(machines.size() + 1)},
                        {"userdefined-id", userdefined ? id.get<std::string>() : ""},
                        {"lastHeartbeatTime", Now()}});
  }
  return Ok({{"machines", machines}, {"total", machines.size()}});
}

}  // namespace

// The last stop of Route, so it answers every path left over. Machines and relations come first
// because their paths would otherwise be read as ordinary nested documents.
Reply Documents(Project& project, const RecordedRequest& r, const std::vector<std::string>& segs) {
  if (segs.size() == 3 && segs[0] == "machinegroups" && segs[2] == "machines" &&
      r.method == "GET") {
    return Machines(project, segs[1]);
  }
  if (segs.size() >= 3) {
    if (std::optional<Reply> reply = Relation(project, r, segs)) return *reply;
  }
  std::string family;
  // Rebuilds the path from decoded segments as the family key: "machinegroups" gives
  // "/machinegroups". The leading slash matches the keys used in Known, Relation and Jobs.
  for (const std::string& s : segs) family += "/" + s;
  const Family* known = Known(family);
  if (r.method == "POST") {
    const json doc = Parse(r.body);
    const std::string name = known ? Text(doc, known->nameKey.c_str()) : DocumentName(doc);
    if (name.empty()) return ErrorReply(400, "ParameterInvalid", "the document has no name");
    auto& docs = project.documents[family];
    if (docs.contains(name)) return ErrorReply(400, "ObjectAlreadyExist", name + " already exists");
    docs[name] = doc;
    return Ok();
  }
  // The path is a listing if its family is known or already holds an entry in the map; otherwise
  // its last segment is taken as a document name below.
  if (r.method == "GET" && (known || project.documents.contains(family))) {
    std::vector<std::string> all;
    for (const auto& [name, doc] : project.documents[family]) all.push_back(name);
    const std::vector<std::string> page = Paged(all, r);
    return Ok({{"count", page.size()},
               {"total", all.size()},
               {known ? known->listKey : segs.back(), page}});
  }
  const std::string name = segs.back();
  // Cuts the name and its slash off the end. For "/configs/c1" that is 11 - 2 - 1 = 8 characters,
  // which leaves "/configs".
  const std::string parent = family.substr(0, family.size() - name.size() - 1);
  const Family* parentFamily = Known(parent);
  auto& docs = project.documents[parent];
  const auto it = docs.find(name);
  if (it == docs.end()) {
    return ErrorReply(404, parentFamily ? parentFamily->notExist : "ObjectNotExist",
                      name + " does not exist");
  }
  if (r.method == "GET") return Ok(it->second);
  if (r.method == "DELETE") {
    docs.erase(it);
    return Ok();
  }
  const json doc = Parse(r.body);
  // Any valid JSON is accepted here, unlike the object bodies asked for elsewhere. The document
  // stays under the name from the path, whatever the body says.
  if (doc.is_discarded()) return ErrorReply(400, "ParameterInvalid", "the body is not JSON");
  it->second = doc;
  return Ok();
}

}  // namespace fakes::vyl
