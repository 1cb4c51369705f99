// A service's instances: pods as PodInfo records and as views, single pods,
// their containers, events and logs, and IsRunning on top of them.
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/strconv.h"
#include "kube/errors.h"
#include "kube/request.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/object_fields.h"
#include "pkg/vemo/pods_on_node.h"

namespace pkg::vemo {
namespace {

using kube::Json;

// Stands in for missing text in the views, where an empty value would show as a blank.
std::string Dash(std::string text) { return text.empty() ? "-" : text; }

// Workflow nodes whose pods the instance views leave out.
bool HelperNode(std::string_view node) {
  // Matches anywhere in the name, so "post-cleanup" is a helper through "clean". An empty name
  // matches nothing, which keeps pods without the annotation.
  for (std::string_view word : {"delete", "padding", "clean", "reflect", "analysis"}) {
    if (node.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The instance view of a pod; null for a pod the views leave out.
Json InstanceView(const Json& pod) {
  const Json& meta = Field(pod, "metadata");
  const Json& status = Field(pod, "status");
  std::int64_t port = kDefaultPort;
  const Json& annotation = Field(meta, "annotations", kServicePortKey);
  // No annotation leaves the default port, while one that does not parse gives 0. GetPodInfo keeps
  // the default in both cases.
  if (annotation.is_string()) port = base::Atoi(annotation.get<std::string>()).value_or(0);
  std::string node = TextOf(Field(meta, "annotations", kNodeNameKey));
  // Tested on the full name, before the prefix is cut, so a helper word ahead of the dot counts as
  // well.
  if (HelperNode(node)) return nullptr;
  // Drops everything up to the first dot: "flow.train" gives "train", and "a.b.c" gives "b.c".
  if (auto dot = node.find('.'); dot != std::string::npos) node.erase(0, dot + 1);
  if (TextOf(Field(status, "reason")) == "Evicted") return nullptr;
  const Json& statuses = Elements(Field(status, "containerStatuses"));
  // What a pod without container statuses shows, apart from the phase. The process total counts
  // reported statuses, not the containers in the spec.
  Json view = {{"reason", "-"},
               {"message", "-"},
               {"status", "Pending"},
               {"restartCount", 0},
               {"instancePort", port},
               {"instanceName", Dash(TextOf(Field(meta, "name")))},
               {"innerIp", Dash(TextOf(Field(status, "podIP")))},
               {"hostIp", Dash(TextOf(Field(status, "hostIP")))},
               {"hostName", Dash(TextOf(Field(pod, "spec", "nodeName")))},
               {"nodeName", node},
               {"totalProcess", statuses.size()},
               {"readyProcess", 0}};
  if (const std::string phase = TextOf(Field(status, "phase")); !phase.empty())
    view["status"] = phase;
  Json last = Json::array();
  std::int64_t ready = 0;
  // Folds all containers into one view. Ready containers are counted and earlier terminations
  // collected, but startAt, reason, message and restartCount are overwritten, so the last
  // container to supply one wins.
  for (const Json& s : statuses) {
    const Json& state = Field(s, "state");
    if (const Json& running = Field(state, "running"); !running.is_null())
      view["startAt"] = FormatField(Field(running, "startedAt"));
    if (const Json& waiting = Field(state, "waiting"); !waiting.is_null())
      view["reason"] = TextOf(Field(waiting, "reason"));
    if (const Json& done = Field(state, "terminated"); !done.is_null()) {
      view["startAt"] = FormatField(Field(done, "startedAt"));
      view["reason"] = TextOf(Field(done, "reason"));
      view["message"] = TextOf(Field(done, "message"));
    }
    if (FlagOf(Field(s, "ready"))) ++ready;
    view["restartCount"] = IntegerOf(Field(s, "restartCount"));
    // lastState describes the run before the current one, so a container that is running now can
    // still add an entry.
    if (const Json& previous = Field(s, "lastState", "terminated"); !previous.is_null()) {
      last.push_back({{"startedAt", FormatField(Field(previous, "startedAt"))},
                      {"finishedAt", FormatField(Field(previous, "finishedAt"))},
                      {"exitCode", IntegerOf(Field(previous, "exitCode"))},
                      {"message", Dash(TextOf(Field(previous, "message")))},
                      {"reason", Dash(TextOf(Field(previous, "reason")))}});
    }
  }
  view["readyProcess"] = ready;
  // The type varies: a list when some container terminated earlier, text otherwise. Readers have
  // to check before iterating.
  view["lastState"] = last.empty() ? Json("") : last;
  // The emptiness test keeps 0 == 0 from passing as ready. The "ready" key exists only when this
  // holds; with one of two containers ready it is absent and the phase stands.
  if (!statuses.empty() && static_cast<std::int64_t>(statuses.size()) == ready) {
    view["ready"] = true;
    view["status"] = "Running";
  }
  // Comes last so that a pod being deleted shows as Terminating even while its containers are all
  // ready.
  if (!Field(meta, "deletionTimestamp").is_null()) view["status"] = "Terminating";
  return view;
}

// Collects a streamed body, remembering whether it began.
class LogSink : public kube::StreamSink {
 public:
  void Opened() override { opened_ = true; }
  bool Write(std::string_view chunk) override {
    text_.append(chunk);
    return true;
  }
  bool opened() const { return opened_; }
  std::string& text() { return text_; }

 private:
  // Lets GetPodLogs tell a stream that never began from one that broke off midway, and choose its
  // error text.
  bool opened_ = false;
  std::string text_;
};

}  // namespace

base::Result<std::vector<PodInfo>> KubeClient::ListWorkers(const Service& service) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  auto list = (*set)
                  ->Resource(resources::kPods, service.Namespace)
                  .List({.LabelSelector = "app=" + service.KubeName});
  if (!list) {
    return base::Fail(
        Wrap(list.error(), "fail to get pod list in namespace [" + service.Namespace + "]: "));
  }
  std::vector<PodInfo> out;
  // Each pod gets a newly built record, which GetPodInfo relies on because it appends to
  // LastState.
  for (const Json& pod : Elements(Field(*list, "items"))) out.emplace_back().GetPodInfo(pod);
  return out;
}

base::Result<std::vector<PodInfo>> KubeClient::ListWorkersInNode(
    const std::string& node, const std::vector<PodFilterFunc>& filters) const {
  std::vector<PodInfo> out;
  auto listed = VisitPodsOnNode(
      *this, node,
      [&](const Json& pod) {
        for (const auto& filter : filters) {
          // One filter returning true is enough to drop the pod; with no filters all pods on the
          // node are kept.
          if (filter(pod)) return;
        }
        out.emplace_back().GetPodInfo(pod);
      },
      [&] { out.clear(); });
  if (!listed) {
    return base::Fail(Wrap(listed.error(), "fail to get pod list in node [" + node + "]: "));
  }
  return out;
}

// Failures give an empty list, the same as no match. The selector is label=name, so "app" and
// "web" select "app=web".
std::vector<Json> KubeClient::GetPods(const std::string& ns, const std::string& name,
                                      const std::string& label) const {
  std::vector<Json> out;
  auto set = CoreOf(*this);
  if (!set) return out;
  auto list = (*set)->Resource(resources::kPods, ns).List({.LabelSelector = label + "=" + name});
  if (!list) return out;
  for (const Json& pod : Elements(Field(*list, "items"))) {
    // Evicted pods and workflow helpers come back as null and are left out.
    if (Json view = InstanceView(pod); !view.is_null()) out.push_back(std::move(view));
  }
  return out;
}

// Returns the pod document as the cluster gave it; a missing pod is an error.
base::Result<Json> KubeClient::GetPod(const std::string& ns, const std::string& name) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  return (*set)->Resource(resources::kPods, ns).Get(name);
}

base::Result<Json> KubeClient::GetEvents(const std::string& ns) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  // No selector is applied, so picking out one pod's events is up to the caller.
  return (*set)->Resource(resources::kEvents, ns).List();
}

base::Result<std::string> KubeClient::GetPodLogs(const std::string& ns, const std::string& pod,
                                                 const std::string& container, std::int64_t lines,
                                                 std::int64_t hours, bool previous) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  kube::PodLogOptions options;
  options.Container = container;
  options.TailLines = lines;
  // The API takes seconds: 2 hours become 7200.
  options.SinceSeconds = hours * 3600;
  options.Previous = previous;
  auto request = (*set)->PodLogs(ns, pod, options);
  if (!request) return base::Fail(Wrap(request.error(), "Failed to open stream: "));
  LogSink sink;
  // The log is gathered whole in memory. When the stream breaks, the text received so far is
  // dropped and only the error is returned.
  if (auto read = request->Stream(sink); !read) {
    return base::Fail(Wrap(read.error(), sink.opened()
                                             ? "Failed to copy information from podLogs to buf: "
                                             : "Failed to open stream: "));
  }
  return std::move(sink.text());
}

// One entry per container in the spec, running or not. A failed read gives an empty list.
std::vector<Json> KubeClient::GetPodContainer(const std::string& ns,
                                              const std::string& name) const {
  std::vector<Json> out;
  auto pod = GetPod(ns, name);
  if (!pod) return out;
  for (const Json& c : Elements(Field(*pod, "spec", "containers"))) {
    // Only the first declared port is reported; a container that declares none gets the default.
    const Json& ports = Elements(Field(c, "ports"));
    out.push_back(
        {{"namespace", ns},
         {"podName", name},
         {"name", TextOf(Field(c, "name"))},
         {"image", TextOf(Field(c, "image"))},
         {"port", ports.empty() ? kDefaultPort : IntegerOf(Field(ports[0], "containerPort"))}});
  }
  return out;
}

base::Result<void> KubeClient::DeletePod(const std::string& ns, const std::string& name) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  auto deleted = (*set)->Resource(resources::kPods, ns).Delete(name, kube::DeleteOptions{});
  // A pod that is already gone counts as deleted, so the call can be repeated and can race with
  // other deletions.
  if (!deleted && !kube::IsNotFound(deleted.error())) return deleted;
  return {};
}

// Has three outcomes: an error when a worker is stuck, false while workers are still coming up or
// going away, and true once the service is complete.
base::Result<bool> KubeClient::IsRunning(const Service& service) const {
  auto workers = ListWorkers(service);
  if (!workers) return base::Fail(workers.error());
  std::int64_t ready = 0;
  for (const PodInfo& worker : *workers) {
    // One worker with such a reason fails the whole service, even if the others are ready.
    if (worker.Reason == "ErrImagePull" || worker.Reason == "ImagePullBackOff" ||
        worker.Reason == "CrashLoopBackOff") {
      return base::Fail(base::ErrorKind::kUnknown, "service fails to start");
    }
    if (worker.Ready) ++ready;
  }
  // Both comparisons matter. With Instance 2, two ready workers plus one unready leftover give
  // false; with Instance 0 and no pods the result is true.
  return ready == static_cast<std::int64_t>(workers->size()) && ready == service.Instance;
}

}  // namespace pkg::vemo
