/*
 * Answers questions about phases and nodes, sums resource use and edits condition lists, all on
 * plain values without shared state. Node totals go through Add, and condition edits go through
 * FindType, which makes the type the key of a list. The text forms are built here too, with
 * FormatTwo laying out conditions by the caller's format.
 */
#include <algorithm>
#include <cctype>

#include "workflow/v1alpha1/status.h"

namespace workflow::v1alpha1 {
namespace {

// printf's %s (with "-" and a width) and %% only: the caller's format never
// reaches printf.
std::string FormatTwo(const std::string& format, const std::string& a, const std::string& b) {
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // Reads ahead with j and leaves i on the '%', so an unknown sequence can still be copied as it
    // stands.
    std::size_t j = i + 1;
    const bool left = j < format.size() && format[j] == '-';
    if (left) ++j;
    std::size_t width = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
      width = width * 10 + static_cast<std::size_t>(format[j++] - '0');
    }
    if (j < format.size() && format[j] == 's') {
      // The first %s takes a, the second b, and later ones print a visible marker instead of
      // reading past the arguments.
      std::string arg = used == 0 ? a : used == 1 ? b : "%!s(MISSING)";
      ++used;
      // The comparison keeps the unsigned subtraction from wrapping when the argument is wider
      // than the field. "%-5s" with "ab" gives "ab" and three spaces; "%5s" puts the spaces first.
      const std::string pad(width > arg.size() ? width - arg.size() : 0, ' ');
      out += left ? arg + pad : pad + arg;
      i = j;
    } else if (j == i + 1 && j < format.size() && format[j] == '%') {
      out += '%';
      i = j;
    } else {
      // Only the '%' is written and i stays put, so the loop copies the rest as plain text: "%5d"
      // comes out as "%5d".
      out += '%';
    }
  }
  return out;
}

Conditions::iterator FindType(Conditions& conditions, const std::string& type) {
  return std::find_if(conditions.begin(), conditions.end(),
                      [&](const Condition& c) { return c.Type == type; });
}

}  // namespace

// Wider than Completed: "Skipped" and "Omitted" need no more work but did not run to an end.
bool Fulfilled(const NodePhase& phase) {
  return phase == "Succeeded" || phase == "Failed" || phase == "Error" || phase == "Skipped" ||
         phase == "Omitted";
}
bool Completed(const NodePhase& phase) {
  return phase == "Succeeded" || phase == "Failed" || phase == "Error";
}
bool FailedOrError(const NodePhase& phase) { return phase == "Failed" || phase == "Error"; }

// A daemoned node counts as fulfilled once it leaves "Pending", so one that is still "Running"
// doesn't hold up whoever waits on this.
bool NodeStatus::Fulfilled() const {
  return v1alpha1::Fulfilled(Phase) || (IsDaemoned() && Phase != "Pending");
}

std::pair<ResourceScope, std::string> NodeStatus::GetTemplateScope() const {
  if (TemplateScope.empty()) return {"local", ""};
  const std::size_t slash = TemplateScope.find('/');
  if (slash == std::string::npos) return {"namespaced", TemplateScope};
  const std::size_t next = TemplateScope.find('/', slash + 1);
  // For "a/b/c" the slashes are at 1 and 3, giving "a" and one character from 2, "b". For "a/b"
  // next is npos, the count is huge, and substr stops at the end of the string.
  return {TemplateScope.substr(0, slash), TemplateScope.substr(slash + 1, next - slash - 1)};
}

// Returns a copy. Display names may repeat; the match with the lowest ID wins, since the map is
// ordered by ID.
std::optional<NodeStatus> FindByDisplayName(const Nodes& nodes, const std::string& name) {
  for (const auto& [id, node] : nodes) {
    if (node.DisplayName == name) return node;
  }
  return std::nullopt;
}

bool Any(const Nodes& nodes, const std::function<bool(const NodeStatus&)>& predicate) {
  for (const auto& [id, node] : nodes) {
    if (predicate(node)) return true;
  }
  return false;
}

ResourcesDuration GetResourcesDuration(const Nodes& nodes) {
  ResourcesDuration total;
  for (const auto& [id, node] : nodes) Add(total, node.ResourcesDuration);
  return total;
}

bool WorkflowStatus::AnyActiveSuspendNode() const {
  return Any(Nodes, [](const NodeStatus& node) { return node.IsActiveSuspendNode(); });
}

ResourcesDuration& Add(ResourcesDuration& into, const ResourcesDuration& o) {
  // A missing name is inserted even for zero seconds, and IsZero, which only tests for an empty
  // map, is then false.
  for (const auto& [name, duration] : o) into[name].Seconds += duration.Seconds;
  return into;
}

kube::Quantity ResourceQuantityDenominator(const std::string& r) {
  const char* text = r == "memory"                                ? "100Mi"
                     : r == "storage" || r == "ephemeral-storage" ? "10Gi"
                                                                  : "1";
  // Dereferenced without a check, so each text above must be one that Parse accepts.
  return *kube::Quantity::Parse(text);
}

std::string String(const ResourcesDuration& d) {
  std::string out;
  for (const auto& [name, duration] : d) {
    if (!out.empty()) out += ",";
    // The unit is only printed beside the duration; the seconds are not scaled by it.
    out += duration.String() + "*(" + ResourceQuantityDenominator(name).String() + " " + name + ")";
  }
  return out;
}

void UpsertCondition(Conditions& conditions, const Condition& condition) {
  auto it = FindType(conditions, condition.Type);
  if (it != conditions.end()) {
    *it = condition;
  } else {
    conditions.push_back(condition);
  }
}

// On a match only the message grows, "a" and "b" giving "a, b"; the old Status stays, unlike in
// UpsertCondition.
void UpsertConditionMessage(Conditions& conditions, const Condition& condition) {
  auto it = FindType(conditions, condition.Type);
  if (it != conditions.end()) {
    it->Message += ", " + condition.Message;
  } else {
    conditions.push_back(condition);
  }
}

void JoinConditions(Conditions& conditions, const Conditions& others) {
  for (const Condition& condition : others) UpsertCondition(conditions, condition);
}

// Erases the first match only, which is enough for lists built through the upserts.
void RemoveCondition(Conditions& conditions, const std::string& conditionType) {
  auto it = FindType(conditions, conditionType);
  if (it != conditions.end()) conditions.erase(it);
}

std::string DisplayString(const Conditions& conditions, const std::string& fmtStr,
                          const std::map<std::string, std::string>& iconMap) {
  if (conditions.empty()) return FormatTwo(fmtStr, "Conditions:", "None");
  // The heading is a row with an empty second column. Rows are joined with nothing between them,
  // so line breaks must come from fmtStr.
  std::string out = FormatTwo(fmtStr, "Conditions:", "");
  for (const Condition& condition : conditions) {
    auto icon = iconMap.find(condition.Type);
    std::string prefix = (icon != iconMap.end() ? icon->second : "") + " " + condition.Type;
    out +=
        FormatTwo(fmtStr, prefix, condition.Message.empty() ? condition.Status : condition.Message);
  }
  return out;
}

}  // namespace workflow::v1alpha1
