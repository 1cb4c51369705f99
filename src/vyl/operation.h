// What the operations of the log client share: the administration request
// form, the existence test, the reply that is not what was expected, and
// the names and values placed in paths and queries.
//
// Internal to the package; pure helpers over the request paths.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "vyl/client.h"
#include "vyl/errors.h"
#include "vyl/request.h"

namespace vyl {

// The retrying request in the administration form: without a body only
// "x-log-bodyrawsize" "0"; with one "Content-Type" "application/json",
// "Accept-Encoding" "deflate" and its length.
base::Result<base::HttpResponse> AdminRequest(LogProject& project, const std::string& method,
                                              const std::string& uri,
                                              const std::string* body = nullptr);

// AdminRequest whose every failure goes through NewClientError; the reply
// is not used.
base::Result<void> AdminWrapped(LogProject& project, const std::string& method,
                                const std::string& uri, const std::string* body = nullptr);

// AdminWrapped with the document's compact text as the body.
template <class T>
base::Result<void> SendDocument(LogProject& project, const std::string& method,
                                const std::string& uri, const T& document) {
  base::Result<std::string> body = WriteDocument(document);
  if (!body) return base::Fail(NewClientError(body.error()));
  return AdminWrapped(project, method, uri, &*body);
}

// The store's project, or a client error for a store made without one.
base::Result<LogProject*> ProjectOf(const LogStore& store);

// AdminRequest on "/logstores/{store}" + tail through the store's project.
base::Result<base::HttpResponse> StoreRequest(const LogStore& store, const std::string& method,
                                              std::string_view tail,
                                              const std::string* body = nullptr);

// False without error for an Error of exactly this code; the failure
// unchanged otherwise.
base::Result<bool> Absent(const base::Error& error, std::string_view code);

// True on success, else Absent.
template <class T>
base::Result<bool> Exists(const base::Result<T>& reply, std::string_view code) {
  if (reply) return true;
  return Absent(reply.error(), code);
}

// prefix + the name escaped as one path segment.
base::Result<std::string> NamedPath(std::string_view prefix, std::string_view name);

// A failure passed through NewClientError.
inline std::unexpected<base::Error> Wrapped(const base::Error& error) {
  return base::Fail(NewClientError(error));
}

}  // namespace vyl
