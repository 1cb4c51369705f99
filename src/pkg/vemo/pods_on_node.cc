/*
 * Asks the API server for the pods whose spec.nodeName is the given node and hands each to a
 * callback while the reply is being parsed. The reply text is held whole; the parsed pods are not.
 * A reply that breaks the fast reader is parsed again by the strict one, after the caller has been
 * told to start over.
 */
#include "pkg/vemo/pods_on_node.h"

#include "base/json.h"
#include "kube/request.h"
#include "pkg/vemo/object_fields.h"

namespace pkg::vemo {
namespace {

using kube::Json;

}  // namespace

base::Result<void> VisitPodsOnNode(const KubeClient& client, const std::string& node,
                                   const std::function<void(const Json&)>& visit,
                                   const std::function<void()>& restart) {
  auto set = CoreOf(client);
  if (!set) return base::Fail(set.error());
  kube::ListOptions options;
  options.FieldSelector = "spec.nodeName=" + node;
  auto body = (*set)
                  ->Discovery()
                  .RESTClient()
                  .Get()
                  .Prefix("api/v1")
                  .Resource("pods")
                  .Params(kube::ToQuery(options))
                  .DoRaw();
  if (!body) return base::Fail(body.error());
  bool in_items = false;
  const Json list = Json::parse(
      *body,
      [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Only a key of the outermost object changes the flag, so an object equally deep under
        // metadata is not taken for a pod.
        if (depth == 1 && event == Json::parse_event_t::key) {
          in_items = parsed == "items";
        } else if (depth == 2 && in_items && event == Json::parse_event_t::object_end) {
          visit(parsed);
          // False discards the visited pod from the list being built.
          return false;
        }
        return true;
      },
      false);
  if (!list.is_discarded()) return {};
  // The strict reader has the error text, and takes some texts the fast one refuses.
  auto doc = base::ParseOrderedJson(*body, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  // Pods read before the fast reader stopped were already visited; the caller must drop them here
  // or count them twice.
  restart();
  for (const Json& pod : Elements(Field(*doc, "items"))) visit(pod);
  return {};
}

}  // namespace pkg::vemo
