// The shippers of a log store.
#include "vyl/operation.h"

namespace vyl {

// A shipper that cannot be written ends the call before a request is made, and only that error is
// wrapped.
base::Result<void> LogStore::CreateShipper(const Shipper& shipper) const {
  base::Result<std::string> body = WriteShipper(shipper);
  if (!body) return Wrapped(body.error());
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "POST", "/shipper", &*body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

// The path is built from the shipper's own ShipperName, so the name selects what is updated. The
// body is written first: if both the body and the name are unusable, the body's error is the one
// returned.
base::Result<void> LogStore::UpdateShipper(const Shipper& shipper) const {
  base::Result<std::string> body = WriteShipper(shipper);
  if (!body) return Wrapped(body.error());
  base::Result<std::string> tail = NamedPath("/shipper/", shipper.ShipperName);
  if (!tail) return base::Fail(tail.error());
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "PUT", *tail, &*body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

// A name that NamedPath refuses ends the call with nothing sent.
base::Result<void> LogStore::DeleteShipper(const std::string& shipperName) const {
  base::Result<std::string> tail = NamedPath("/shipper/", shipperName);
  if (!tail) return base::Fail(tail.error());
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "DELETE", *tail);
  if (!reply) return base::Fail(reply.error());
  return {};
}

// The name is checked before the request, and a reply that ReadShipper cannot read is reported as
// BadResponse.
base::Result<Shipper> LogStore::GetShipper(const std::string& shipperName) const {
  base::Result<std::string> tail = NamedPath("/shipper/", shipperName);
  if (!tail) return base::Fail(tail.error());
  base::Result<base::HttpResponse> reply = StoreRequest(*this, "GET", *tail);
  if (!reply) return base::Fail(reply.error());
  Shipper shipper;
  if (!ReadShipper(reply->body, shipper)) return base::Fail(BadResponse(*reply));
  return shipper;
}

}  // namespace vyl
