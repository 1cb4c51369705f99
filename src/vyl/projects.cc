// The project operations of the client, each on a fresh handle.
#include "vyl/operation.h"

namespace vyl {

// Maps the project's descriptive members to their reply keys. GetProject decodes into a handle
// that convert has already prepared, so members outside this table are not filled from the reply.
const base::JsonFields<LogProject>& LogProject::Fields() {
  static const base::JsonFields<LogProject> table(
      "LogProject", {base::JsonMember("projectName", &LogProject::Name),
                     base::JsonMember("description", &LogProject::Description),
                     base::JsonMember("status", &LogProject::Status),
                     base::JsonMember("owner", &LogProject::Owner),
                     base::JsonMember("region", &LogProject::Region),
                     base::JsonMember("createTime", &LogProject::CreateTime),
                     base::JsonMember("lastModifyTime", &LogProject::LastModifyTime)});
  return table;
}

namespace {

// Maps a single key of a project entry, which is all that ListProject returns; ListProjectV2
// decodes the entries as full LogProject records.
struct ProjectName {
  std::string Name;
  static const base::JsonFields<ProjectName>& Fields() {
    static const base::JsonFields<ProjectName> table(
        "ProjectName", {base::JsonMember("projectName", &ProjectName::Name)});
    return table;
  }
};

struct NameList {
  std::vector<ProjectName> projects;
  static const base::JsonFields<NameList>& Fields() {
    static const base::JsonFields<NameList> table(
        "NameList", {base::JsonMember("projects", &NameList::projects)});
    return table;
  }
};

struct ProjectList {
  std::vector<LogProject> projects;
  // Both counts start at zero, so a reply that can't be decoded does not leave them indeterminate.
  int count = 0;
  int total = 0;
  static const base::JsonFields<ProjectList>& Fields() {
    static const base::JsonFields<ProjectList> table(
        "ProjectList", {base::JsonMember("projects", &ProjectList::projects),
                        base::JsonMember("count", &ProjectList::count),
                        base::JsonMember("total", &ProjectList::total)});
    return table;
  }
};

// Creation and update: a body on the project's own host, the reply unread.
base::Result<std::shared_ptr<LogProject>> Write(const Client& client, const std::string& method,
                                                const std::string& name,
                                                const OrderedJson& document) {
  // Encoding comes first, so a document that can't be encoded sends nothing. Failures here and
  // from the request are returned unwrapped, unlike those of GetProject.
  base::Result<std::string> body = base::Marshal(document);
  if (!body) return base::Fail(body.error());
  std::shared_ptr<LogProject> project = convert(client, name);
  base::Result<base::HttpResponse> reply = AdminRequest(*project, method, "/", &*body);
  if (!reply) return base::Fail(reply.error());
  // The handle is as convert made it: the description just sent is not copied into it, nor is
  // anything from the reply.
  return project;
}

}  // namespace

base::Result<std::shared_ptr<LogProject>> Client::CreateProject(
    const std::string& name, const std::string& description) const {
  return Write(*this, "POST", name, {{"projectName", name}, {"description", description}});
}

// The name selects the project through the handle and is left out of the body, which CreateProject
// does include.
base::Result<std::shared_ptr<LogProject>> Client::UpdateProject(
    const std::string& name, const std::string& description) const {
  return Write(*this, "PUT", name, {{"description", description}});
}

// Value and error are not exclusive. A failed request leaves the value null with a wrapped error;
// a reply that does not decode sets the error unwrapped and still returns the handle with what was
// filled, so callers must check the error even when the pointer is set.
WithError<std::shared_ptr<LogProject>> Client::GetProject(const std::string& name) const {
  WithError<std::shared_ptr<LogProject>> out;
  std::shared_ptr<LogProject> project = convert(*this, name);
  base::Result<base::HttpResponse> reply = AdminRequest(*project, "GET", "/");
  if (!reply) {
    out.error = NewClientError(reply.error());
    return out;
  }
  if (auto read = ReadDocument(reply->body, *project); !read) out.error = read.error();
  out.value = std::move(project);
  return out;
}

WithError<std::vector<std::string>> Client::ListProject() const {
  WithError<std::vector<std::string>> out;
  std::shared_ptr<LogProject> bare = convert(*this, "");
  base::Result<base::HttpResponse> reply = AdminRequest(*bare, "GET", "/");
  if (!reply) {
    out.error = NewClientError(reply.error());
    return out;
  }
  NameList list;
  if (auto read = ReadDocument(reply->body, list); !read) out.error = read.error();
  // Runs after a failed decode too, so names read before the failure are returned beside the
  // error. The loop variable is a non-const reference so that the strings can be moved out.
  for (ProjectName& p : list.projects) out.value.push_back(std::move(p.Name));
  return out;
}

WithError<ProjectPage> Client::ListProjectV2(int offset, int size) const {
  WithError<ProjectPage> out;
  std::shared_ptr<LogProject> bare = convert(*this, "");
  // Offset and size are sent as given, with no default for a small size: 0 and 10 request
  // "/?offset=0&size=10".
  base::Result<base::HttpResponse> reply = AdminRequest(
      *bare, "GET", "/?offset=" + std::to_string(offset) + "&size=" + std::to_string(size));
  if (!reply) {
    out.error = NewClientError(reply.error());
    return out;
  }
  ProjectList list;
  if (auto read = ReadDocument(reply->body, list); !read) out.error = read.error();
  // As in ListProject, the page is filled even when decoding failed, so it may be partial while
  // the error is set.
  out.value = {std::move(list.projects), list.count, list.total};
  return out;
}

base::Result<bool> Client::CheckProjectExist(const std::string& name) const {
  // The temporary handle lives until the end of the full expression, so the reference passed to
  // AdminRequest is valid throughout the call.
  return Exists(AdminRequest(*convert(*this, name), "GET", "/"), "ProjectNotExist");
}

// A request failure is returned unwrapped, and deleting a missing project is not turned into
// success here.
base::Result<void> Client::DeleteProject(const std::string& name) const {
  base::Result<base::HttpResponse> reply = AdminRequest(*convert(*this, name), "DELETE", "/");
  if (!reply) return base::Fail(reply.error());
  return {};
}

}  // namespace vyl
