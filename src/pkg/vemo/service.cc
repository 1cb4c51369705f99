/*
 * Carries parts of a service record to and from its database row and answers questions from its
 * Detail JSON and Gateway list. The writers treat the object differently: SetMessage leaves it
 * alone, SetStatus changes it before the write, and SetInstances changes each count after its
 * column is written. The readers of Detail build a new query on each call and answer an unusable
 * text as if the value were absent.
 */
#include "pkg/vemo/service.h"

#include <glog/logging.h>

#include "base/json.h"
#include "base/strconv.h"
#include "pkg/vemo/db/mapper.h"
#include "util/jq.h"

namespace pkg::vemo {

base::Result<std::vector<Service>> Service::ListServiceInNs(db::Database& db) const {
  auto rows = db::Find<Service>(db, "namespace = ? and region = ?", {Namespace, Region});
  if (!rows) {
    LOG(ERROR) << "Select from service database where namespace=" << Namespace
               << " and region=" << Region << " error: " << rows.error().message();
  }
  return rows;
}

base::Result<void> Service::SetMessage(db::Database& db, const std::string& message) const {
  if (message.empty()) return {};
  return db::UpdateColumn(db, *this, "message", message);
}

base::Result<void> Service::SetStatus(db::Database& db, const std::string& status,
                                      const std::string& reason, const std::string& message) {
  VLOG(2) << "Set service [" << Namespace << "/" << ServiceName << "] status [" << status << "] ["
          << reason << "] [" << message << "]";
  Status = status;
  Reason = reason;
  Message = message;
  // A fresh record carries only the key and the three texts, so other fields changed in memory are
  // not written along with them.
  Service changes;
  changes.ID = ID;
  changes.Status = status;
  changes.Reason = reason;
  changes.Message = message;
  return db::Updates(db, changes);
}

// Each field is set only after its own update succeeded, so when one fails the object holds the
// new values of just the columns before it.
base::Result<void> Service::SetInstances(db::Database& db, std::int64_t running,
                                         std::int64_t pending) {
  if (auto r = db::UpdateColumn(db, *this, "runninginstance", running); !r) return r;
  RunningInstance = running;
  if (auto r = db::UpdateColumn(db, *this, "pendinginstance", pending); !r) return r;
  PendingInstance = pending;
  if (Status == "Stopping") return {};
  if (auto r = db::UpdateColumn(db, *this, "instance", running + pending); !r) return r;
  Instance = running + pending;
  return {};
}

std::string Service::GetMetadata(const std::string& path) const {
  auto jq = util::NewStringQuery(Detail);
  if (!jq) return "";
  auto value = jq->Query(path);
  if (!value) return "";
  const base::Json& v = **value;
  if (v.is_number()) return base::FormatPlain(base::ShortestDigits(v.get<double>()));
  if (v.is_string()) return v.get<std::string>();
  LOG(WARNING) << "unknown metadata key type: " << base::FormatJsonText(v);
  return "";
}

// What models holds does not matter, only that the query finds it.
bool Service::IsGraphService() const {
  auto jq = util::NewStringQuery(Detail);
  return jq && jq->Query("models").has_value();
}

bool Service::IsQuendaService() const {
  std::size_t start = 0;
  while (true) {
    // Whole names are compared, so "quenda2" does not match. For the last name comma is npos, and
    // compare cuts the oversized length at the end of the text; after a trailing comma start
    // equals the size, which compare still accepts.
    const std::size_t comma = Gateway.find(',', start);
    if (Gateway.compare(start, comma - start, "quenda") == 0) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

std::optional<std::string> Service::GetInstanceType() const {
  auto jq = util::NewStringQuery(Detail);
  if (!jq) return std::nullopt;
  auto cloud = jq->QueryToJq("cloud");
  if (!cloud) return std::nullopt;
  auto computing = cloud->QueryToJq("computing");
  if (!computing) return std::nullopt;
  auto type = computing->QueryToString("instance_type");
  if (!type) return std::nullopt;
  return *type;
}

// A running service whose instances are all pending, say Instance 3, pending 3 and running 0, is
// reported as "Waiting". Only the returned text differs; the Status field keeps its value.
std::string Service::FinalizeStatus() const {
  if (Status == "Running" && Instance != 0 && PendingInstance == Instance && RunningInstance == 0)
    return "Waiting";
  return Status;
}

}  // namespace pkg::vemo
