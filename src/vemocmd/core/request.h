// One call to the platform's REST API, in one of three authentication modes.
//
//   auto req = core::NewRequest(config);          // chosen by config.AuthType
//   if (!req) return base::Fail(req.error());
//   (*req)->SetUriPattern("/api/services/[region]/[service_name]");
//   (*req)->SetMethod("GET");
//   (*req)->AddPathParam("region", region);
//   auto reply = (*req)->PerformRequest(false);    // Result<util::JQ>
//   if (!reply) return base::Fail((*req)->HandleError(reply.error()));
//
// "zot" signs the request with the access key through the cloud-API client;
// "jwt" sends a bearer token signed with the access key; any other type sends
// no credential. A request object belongs to one thread; each object holds its
// own client, request id and token, and performing it again resends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "util/jq.h"
#include "vemocmd/settings/root_configuration.h"

namespace core {

using settings::RootConfiguration;

class Request {
 public:
  virtual ~Request() = default;

  // Binds the "[name]" placeholder of the path pattern.
  virtual void AddPathParam(const std::string& name, const std::string& value) = 0;
  // A later value for the same name replaces the earlier one.
  virtual void AddQueryParam(const std::string& name, const std::string& value) = 0;
  // The status code an error of this mode carries, -1 for any other error.
  virtual std::int64_t GetErrorCode(const base::Error& err) = 0;
  // Prints "[RequestId]: ..." for an error of this mode and reduces it to the
  // server's message; any other error comes back unchanged.
  virtual base::Error HandleError(const base::Error& err) = 0;
  // Sends the request and decodes the reply; printId prints the request id
  // line on success. In the "jwt" and anonymous modes a reply whose "Code" is
  // not 200 fails with a JWTError or AnonymousError that holds the reply; a
  // reply that is a JSON array succeeds in every mode, without that line.
  virtual base::Result<util::JQ> PerformRequest(bool printId) = 0;
  virtual void SetContent(const std::string& content) = 0;
  // The body is the value's compact JSON. A value JSON cannot hold (NaN)
  // fails with the encoder's text and a ContentError, and sets no body.
  base::Result<void> SetContentFrom(const base::Json& obj);
  base::Result<void> SetContentFrom(const base::OrderedJson& obj);
  virtual void SetContentType(const std::string& content_type) = 0;
  virtual void SetMethod(const std::string& method) = 0;
  virtual void SetUriPattern(const std::string& pattern) = 0;
};

// The detail of a body that JSON cannot hold: a fault of the program rather
// than of the request, so the command layer ends the process with status 1.
class ContentError : public base::ErrorDetail {};

// The reply of a "jwt" or anonymous request whose "Code" is not 200. The
// error's text is "RequestId: <id>, Code: <code>, Message: <message>".
class ModeError : public base::ErrorDetail {
 public:
  ModeError(std::string message, std::int64_t code, std::string request_id, util::JQ reply)
      : Message(std::move(message)),
        Code(code),
        RequestId(std::move(request_id)),
        Reply(std::move(reply)) {}

  std::string Message;
  std::int64_t Code;
  std::string RequestId;
  util::JQ Reply;  // the whole reply, returned together with the error
};

class JWTError : public ModeError {
 public:
  using ModeError::ModeError;
};

class AnonymousError : public ModeError {
 public:
  using ModeError::ModeError;
};

base::Result<std::unique_ptr<Request>> NewRequest(const RootConfiguration& config);
base::Result<std::unique_ptr<Request>> NewTalvexRequest(const RootConfiguration& config);
base::Result<std::unique_ptr<Request>> NewVemoRequest(const RootConfiguration& config);
std::unique_ptr<Request> NewAnonymousRequest(const RootConfiguration& config);

// Refuses a name that the path or query would carry as something else: one
// that holds "/", "?", "#", "%", a blank or a control character, or is
// empty, "." or "..". `what` names the parameter in the error.
base::Result<void> CheckName(const std::string& what, const std::string& value);

}  // namespace core
