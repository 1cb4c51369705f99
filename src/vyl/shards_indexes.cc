// The shard list and the index configuration of a log store.
#include "vyl/operation.h"

namespace vyl {

namespace {

// Body of the requests here that have no configuration to send: the delete and both index reads.
const std::string kEmptyObject = "{}";

// Sends text exactly as given, without parsing it. The body of a successful reply is dropped.
base::Result<void> SendIndex(const LogStore& store, const std::string& method,
                             const std::string& body) {
  base::Result<base::HttpResponse> reply = StoreRequest(store, method, "/index", &body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

// Turns the index into text first, so an index that cannot be written fails before any request
// goes out.
base::Result<void> SendIndex(const LogStore& store, const std::string& method, const Index& index) {
  base::Result<std::string> body = WriteDocument(index);
  if (!body) return base::Fail(body.error());
  return SendIndex(store, method, *body);
}

}  // namespace

// Unlike the index calls, a failed request passes through Wrapped here. A reply that arrives but
// does not read as a shard list becomes a BadResponse instead.
base::Result<std::vector<Shard>> LogStore::ListShards() const {
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "GET", "/shards");
  if (!reply) return Wrapped(reply.error());
  std::vector<Shard> shards;
  if (!ReadDocument(reply->body, shards)) return base::Fail(BadResponse(*reply));
  return shards;
}

base::Result<void> LogStore::CreateIndex(const Index& index) const {
  return SendIndex(*this, "POST", index);
}

// The caller's text skips WriteDocument, so its form is not checked on this side.
base::Result<void> LogStore::CreateIndexString(const std::string& index) const {
  return SendIndex(*this, "POST", index);
}

base::Result<void> LogStore::UpdateIndex(const Index& index) const {
  return SendIndex(*this, "PUT", index);
}

base::Result<void> LogStore::UpdateIndexString(const std::string& index) const {
  return SendIndex(*this, "PUT", index);
}

base::Result<void> LogStore::DeleteIndex() const {
  return SendIndex(*this, "DELETE", kEmptyObject);
}

base::Result<Index> LogStore::GetIndex() const {
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "GET", "/index", &kEmptyObject);
  if (!reply) return base::Fail(reply.error());
  Index index;
  if (!ReadDocument(reply->body, index)) return base::Fail(BadResponse(*reply));
  return index;
}

// Hands back the reply's body undecoded, so text that GetIndex would turn into a BadResponse is
// still returned.
base::Result<std::string> LogStore::GetIndexString() const {
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "GET", "/index", &kEmptyObject);
  if (!reply) return base::Fail(reply.error());
  return std::move(reply->body);
}

// Costs a full GetIndex, decoding included; Exists turns that result and the error code into the
// answer.
base::Result<bool> LogStore::CheckIndexExist() const {
  return Exists(GetIndex(), "IndexConfigNotExist");
}

}  // namespace vyl
