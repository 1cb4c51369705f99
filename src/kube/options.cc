/*
 * Turns the option records into what a request carries: query pairs for reads and a JSON object
 * for deletions. The ToQuery overloads append their pairs through the small helpers, which leave
 * unset members out. DeleteOptionsBody goes through the field tables instead, and stamps the type
 * header on a copy first.
 */
#include "kube/options.h"

namespace kube {
namespace {

void Text(Query& q, const char* key, const std::string& value) {
  if (!value.empty()) q.emplace_back(key, value);
}

// False adds no pair, so the server can't tell a flag that was turned off from one left alone.
void Flag(Query& q, const char* key, bool value) {
  if (value) q.emplace_back(key, "true");
}

void Number(Query& q, const char* key, const std::optional<std::int64_t>& value) {
  if (value) q.emplace_back(key, std::to_string(*value));
}

}  // namespace

const Fields<Preconditions>& Preconditions::Fields() {
  // Spelled kube::Fields because plain Fields, inside this method, names the method itself. The
  // table is built on the first call and shared by later ones.
  static const kube::Fields<Preconditions> table(
      "Preconditions", {Member("uid", &Preconditions::UID, kOpt),
                        Member("resourceVersion", &Preconditions::ResourceVersion, kOpt)});
  return table;
}

const Fields<DeleteOptions>& DeleteOptions::Fields() {
  using R = DeleteOptions;
  static const kube::Fields<R> table(
      "DeleteOptions",
      {Member("", &R::Type, kInline), Member("gracePeriodSeconds", &R::GracePeriodSeconds, kOpt),
       Member("preconditions", &R::Preconditions, kOpt),
       Member("orphanDependents", &R::OrphanDependents, kOpt),
       Member("propagationPolicy", &R::PropagationPolicy, kOpt),
       Member("dryRun", &R::DryRun, kOpt)});
  return table;
}

Query ToQuery(const GetOptions& options) {
  Query q;
  Text(q, "resourceVersion", options.ResourceVersion);
  return q;
}

Query ToQuery(const ListOptions& o) {
  Query q;
  Text(q, "labelSelector", o.LabelSelector);
  Text(q, "fieldSelector", o.FieldSelector);
  Flag(q, "watch", o.Watch);
  Flag(q, "allowWatchBookmarks", o.AllowWatchBookmarks);
  Text(q, "resourceVersion", o.ResourceVersion);
  Text(q, "resourceVersionMatch", o.ResourceVersionMatch);
  Number(q, "timeoutSeconds", o.TimeoutSeconds);
  // Limit is a plain number, so zero serves as its unset state and cannot be sent.
  if (o.Limit != 0) q.emplace_back("limit", std::to_string(o.Limit));
  Text(q, "continue", o.Continue);
  return q;
}

Query ToQuery(const PodLogOptions& o) {
  Query q;
  Text(q, "container", o.Container);
  Flag(q, "follow", o.Follow);
  Flag(q, "previous", o.Previous);
  Number(q, "sinceSeconds", o.SinceSeconds);
  // Added unescaped, like the other values here; Request::URL escapes them.
  if (o.SinceTime) q.emplace_back("sinceTime", o.SinceTime->String());
  Flag(q, "timestamps", o.Timestamps);
  Number(q, "tailLines", o.TailLines);
  Number(q, "limitBytes", o.LimitBytes);
  Flag(q, "insecureSkipTLSVerifyBackend", o.InsecureSkipTLSVerifyBackend);
  return q;
}

std::string DeleteOptionsBody(const DeleteOptions& options, const GroupVersion& group_version) {
  // The copy leaves the caller's record untouched; whatever Type it held is replaced.
  DeleteOptions body = options;
  body.Type = {"DeleteOptions", group_version.String()};
  // Texts and numbers only: writing cannot fail.
  return *EncodeText(body);
}

}  // namespace kube
