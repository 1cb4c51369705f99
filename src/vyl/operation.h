// What the operations of the log client share: the administration request
// form, the existence test, the reply that is not what was expected, and
// the names and values placed in paths and queries.
//
// Internal to the package; pure helpers over the request paths.
#pragma once

#include <optional>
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

// The direct request in the project document form: "Content-Type"
// "application/json" and the body's length ("0" without one).
base::Result<base::HttpResponse> JsonRequest(const Client& client, const std::string& project,
                                             const std::string& method, const std::string& uri,
                                             const std::string* body = nullptr, Header header = {});

// The headers of a listing page: the name under nameKey, "offset" and "size".
Header PageHeaders(const std::string& nameKey, const std::string& name, int offset, int size);

// JsonRequest with the body, the reply unused: an encoding failure wrapped
// with nothing sent, a request failure unchanged.
base::Result<void> SendBody(const Client& client, const std::string& project,
                            const std::string& method, const base::Result<std::string>& uri,
                            const base::Result<std::string>& body);

// JsonRequest without a body on uri + tail, the reply unused, failures
// unchanged.
base::Result<void> SendNamed(const Client& client, const std::string& project,
                             const std::string& method, const base::Result<std::string>& uri,
                             std::string_view tail = "");

// The reply decoded into out; a request failure unchanged, a reply that does
// not decode wrapped, beside what was filled.
template <class T>
std::optional<base::Error> ReadReply(const base::Result<base::HttpResponse>& reply, T& out) {
  if (!reply) return reply.error();
  if (auto read = ReadDocument(reply->body, out); !read) return NewClientError(read.error());
  return std::nullopt;
}

// GET of uri by JsonRequest, read by ReadReply.
template <class T>
WithError<T> GetNamed(const Client& client, const std::string& project,
                      const base::Result<std::string>& uri) {
  WithError<T> out;
  if (!uri) {
    out.error = uri.error();
    return out;
  }
  out.error = ReadReply(JsonRequest(client, project, "GET", *uri), out.value);
  return out;
}

}  // namespace vyl
