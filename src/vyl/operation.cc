#include "vyl/operation.h"

namespace vyl {

base::Result<base::HttpResponse> AdminRequest(LogProject& project, const std::string& method,
                                              const std::string& uri, const std::string* body) {
  Header header = {{"x-log-bodyrawsize", "0"}};
  if (body != nullptr) {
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
  const Error* record = error.detail<Error>();
  if (record != nullptr && record->Code == code) return false;
  return base::Fail(error);
}

base::Result<std::string> NamedPath(std::string_view prefix, std::string_view name) {
  base::Result<std::string> segment = PathName(name);
  if (!segment) return base::Fail(segment.error());
  return std::string(prefix) + *segment;
}

}  // namespace vyl
