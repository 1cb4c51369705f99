/*
 * Builds and sends the requests behind the client's operations, along two routes that both end in
 * request(): AdminRequest works on a LogProject handle, JsonRequest on a Client and a project
 * name. Object names pass through NamedPath first, and a failure there stops the operation before
 * anything is sent. The routes treat failures differently: AdminWrapped wraps a request failure,
 * while SendBody and SendNamed return it unchanged. No state is kept between calls.
 */
#include "vyl/operation.h"

namespace vyl {

base::Result<base::HttpResponse> AdminRequest(LogProject& project, const std::string& method,
                                              const std::string& uri, const std::string* body) {
  Header header = {{"x-log-bodyrawsize", "0"}};
  if (body != nullptr) {
    // The assignment replaces the whole header, so the "0" set for the bodiless form does not
    // survive beside the real length.
    header = {{"Content-Type", "application/json"},
              {"Accept-Encoding", "deflate"},
              {"x-log-bodyrawsize", std::to_string(body->size())}};
  }
  return request(project, method, uri, header, body);
}

base::Result<void> AdminWrapped(LogProject& project, const std::string& method,
                                const std::string& uri, const std::string* body) {
  base::Result<base::HttpResponse> reply = AdminRequest(project, method, uri, body);
  if (!reply) return Wrapped(reply.error());
  return {};
}

base::Result<LogProject*> ProjectOf(const LogStore& store) {
  if (store.project == nullptr) {
    return base::Fail(NewClientError("log store " + store.Name + " has no project"));
  }
  // The pointer is borrowed: it stays valid only while the store, or another owner, holds the
  // project.
  return store.project.get();
}

base::Result<base::HttpResponse> StoreRequest(const LogStore& store, const std::string& method,
                                              std::string_view tail, const std::string* body) {
  base::Result<std::string> path = NamedPath("/logstores/", store.Name);
  if (!path) return base::Fail(path.error());
  base::Result<LogProject*> project = ProjectOf(store);
  if (!project) return base::Fail(project.error());
  return AdminRequest(**project, method, *path + std::string(tail), body);
}

base::Result<bool> Absent(const base::Error& error, std::string_view code) {
  // A failure that carries no Error record gives null here and stays a failure, whatever code was
  // asked for.
  const Error* record = error.detail<Error>();
  if (record != nullptr && record->Code == code) return false;
  return base::Fail(error);
}

base::Result<std::string> NamedPath(std::string_view prefix, std::string_view name) {
  base::Result<std::string> segment = PathName(name);
  if (!segment) return base::Fail(segment.error());
  return std::string(prefix) + *segment;
}

base::Result<base::HttpResponse> JsonRequest(const Client& client, const std::string& project,
                                             const std::string& method, const std::string& uri,
                                             const std::string* body, Header header) {
  // Set after the caller's header arrives, so these two values replace any under the same keys;
  // other entries are kept. The length is in bytes: the body "{}" gives "2".
  header["Content-Type"] = "application/json";
  header["x-log-bodyrawsize"] = body == nullptr ? "0" : std::to_string(body->size());
  return request(client, project, method, uri, header, body);
}

Header PageHeaders(const std::string& nameKey, const std::string& name, int offset, int size) {
  return {{nameKey, name}, {"offset", std::to_string(offset)}, {"size", std::to_string(size)}};
}

base::Result<void> SendBody(const Client& client, const std::string& project,
                            const std::string& method, const base::Result<std::string>& uri,
                            const base::Result<std::string>& body) {
  // The body is examined first, so when both arguments hold errors the encoding failure is the one
  // reported.
  if (!body) return Wrapped(body.error());
  if (!uri) return base::Fail(uri.error());
  base::Result<base::HttpResponse> reply = JsonRequest(client, project, method, *uri, &*body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

// Takes the path as a Result so that callers can hand over NamedPath's outcome directly. The tail
// is appended unescaped.
base::Result<void> SendNamed(const Client& client, const std::string& project,
                             const std::string& method, const base::Result<std::string>& uri,
                             std::string_view tail) {
  if (!uri) return base::Fail(uri.error());
  base::Result<base::HttpResponse> reply =
      JsonRequest(client, project, method, *uri + std::string(tail));
  if (!reply) return base::Fail(reply.error());
  return {};
}

}  // namespace vyl
