/*
 * Turns a service, with its containers, scaler and server configuration, into the tree of marked
 * JSON records that templates read, and masks secret values in text. ServiceData builds the inner
 * records first and moves them into the outer one, all through RecordBuilder, which puts the type
 * mark ahead of the fields. ListType and HasField answer from fixed tables what a record's value
 * cannot tell, for typed lists and for error messages. The secrets that ServiceData returns beside
 * the record are in the form Mask takes.
 */
#include "pkg/vemo/template_data.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/strconv.h"
#include "kube/codec.h"
#include "pkg/config/server_config.h"

namespace pkg::vemo {
namespace {

using base::OrderedJson;

// A record made field by field, each appended without a look-up: a record's
// field names are distinct.
class RecordBuilder {
 public:
  explicit RecordBuilder(const std::string& type, std::size_t fields = 0) {
    // One slot more than the fields, for the type mark. The count only sizes the storage: a wrong
    // one costs a reallocation, not a field.
    members().reserve(fields + 1);
    (*this)(kTypeKey, type);
  }
  template <class T>
  RecordBuilder& operator()(std::string_view name, T&& value) {
    // Nothing checks for a name already present, so passing one twice would leave two members.
    members().emplace_back(std::string(name), OrderedJson(std::forward<T>(value)));
    return *this;
  }
  // Moves the record out, so a builder is good for one Build and takes no fields after it.
  OrderedJson Build() { return std::move(record_); }

 private:
  OrderedJson::object_t& members() { return record_.get_ref<OrderedJson::object_t&>(); }
  OrderedJson record_ = OrderedJson::object();
};

// A list the record may leave unset: empty then, as a nil list prints.
template <class T>
OrderedJson List(const std::optional<std::vector<T>>& list) {
  return list ? OrderedJson(*list) : OrderedJson::array();
}

// A map of a record's, with the zero value of its elements for missing keys.
template <class T>
OrderedJson TypedMap(const std::map<std::string, T>& map) {
  OrderedJson out = OrderedJson::object();
  auto& members = out.get_ref<OrderedJson::object_t&>();
  members.reserve(map.size() + 1);
  // The zero value goes in first, even for an empty map. A map of integers holding a = 1 becomes
  // the mark with 0, then a with 1.
  members.emplace_back(kZeroKey, OrderedJson(T{}));
  for (const auto& [k, v] : map) members.emplace_back(k, OrderedJson(v));
  return out;
}

// A reference to nothing.
OrderedJson NilPointer(const std::string& type) {
  return RecordBuilder(type, 1)(kNilKey, true).Build();
}

OrderedJson ContainerData(const crd::Container& c) {
  OrderedJson env = OrderedJson::array();
  // An unset Env gives no rounds and leaves an empty list. The copy value_or returns lives until
  // the loop ends.
  for (const auto& e : c.Env.value_or(std::vector<crd::EnvVar>{})) {
    RecordBuilder var("v1.EnvVar", 3);
    var("Name", e.Name)("Value", e.Value)(kJsonKey, kube::ToJson(e));
    env.push_back(var.Build());
  }
  RecordBuilder record("v1.Container", 8);
  record("Name", c.Name)("Env", std::move(env))("Image", c.Image)("Command", c.Command);
  record("Commands", List(c.Commands))("Args", List(c.Args))("Port", c.Port);
  // The JSON form comes from the container itself, not from the members above, so changing a
  // member here does not change what toJson writes.
  record(kJsonKey, kube::ToJson(c));
  return record.Build();
}

// A time prints in its default text form and goes into JSON as RFC 3339; an
// unset one is the zero time of year 1.
OrderedJson TimeData(base::SystemTime t) {
  RecordBuilder time("time.Time", 2);
  // The default value of the clock type stands for unset, so a real time equal to it prints as
  // year 1 too.
  if (t == base::SystemTime{}) {
    time(kJsonKey, "0001-01-01T00:00:00Z")(kTextKey, "0001-01-01 00:00:00 +0000 UTC");
  } else {
    time(kJsonKey, base::LocalRfc3339Nano(t))(kTextKey, base::LocalTimeText(t));
  }
  return time.Build();
}

// A handle whose fields are all private: a record with none.
OrderedJson Handle(const std::string& type, const void* handle) {
  // The pointer is only compared with null, never followed; the record keeps nothing of the handle
  // but its type name.
  return handle == nullptr ? NilPointer(type) : RecordBuilder(type).Build();
}

// Collects the configuration's fields, leaving out the secret ones.
struct ConfigFields {
  void operator()(std::string_view name, const auto& value) { record(name, value); }
  // Chosen over the generic overload because a non-template wins an equal match. Without it the
  // map would lack its type mark for missing keys, the zero value.
  void operator()(std::string_view name, const config::StringMap& map) {
    record(name, TypedMap(map));
  }
  void operator()(std::string_view name,
                  const std::shared_ptr<cloudprovider::ProviderClient>& client) {
    record(name, Handle("*cloudprovider.ProviderClient", client.get()));
  }
  // Receives the name alone, so a secret's value has no way into the record.
  void Secret(std::string_view) {}
  RecordBuilder record{"*config.ServerConfig", 96};
};

// The names of the configuration's fields, its secret ones among them.
struct ConfigNames {
  void operator()(std::string_view name, const auto&) { names.emplace_back(name); }
  void Secret(std::string_view name) { names.emplace_back(name); }
  std::vector<std::string> names;
};

OrderedJson ConfigData(const config::ServerConfig* config) {
  // Must come before the call through the pointer below. Templates then see a typed null reference
  // instead of a record.
  if (config == nullptr) return NilPointer("*config.ServerConfig");
  ConfigFields collect;
  config::ForEachField(*config->Get(), collect);
  return collect.record.Build();
}

}  // namespace

std::string_view ListType(std::string_view record_type, std::string_view field) {
  struct Entry {
    std::string_view record, field, type;
  };
  // The results view these constants, so the executor may keep them longer than any value. A pair
  // not listed gives an empty type, and range then treats the elements as having no type of their
  // own.
  static constexpr Entry kLists[] = {
      {"vemo.ServiceOption", "Containers", "[]v1.Container"},
      {"vemo.ServiceOption", "Domains", "[]string"},
      {"v1.Container", "Env", "[]v1.EnvVar"},
      {"v1.Container", "Commands", "[]string"},
      {"v1.Container", "Args", "[]string"},
      {"*config.ServerConfig", "Secrets", "[]string"},
      {"*config.ServerConfig", "OccupiedCIDR", "[]string"},
      {"*config.ServerConfig", "MeridorZones", "[]string"},
  };
  for (const auto& e : kLists)
    if (e.field == field && e.record == record_type) return e.type;
  return {};
}

std::optional<bool> HasField(std::string_view record_type, std::string_view field) {
  // Built once, on the first call. A fresh configuration record will do, since the collector
  // ignores the values.
  static const std::vector<std::string> kConfig = [] {
    ConfigNames collect;
    config::ForEachField(config::Record(), collect);
    // A member of a local is not moved by a plain return; without the move the names would be
    // copied.
    return std::move(collect.names);
  }();
  static const std::vector<std::string> kKubeClient = {"clientset", "vemoclientset", "wfclientset",
                                                       "travantaclientset", "kubeVersion"};
  const std::vector<std::string>* names = nullptr;
  if (record_type == "*config.ServerConfig") names = &kConfig;
  if (record_type == "*vemo.KubeClient") names = &kKubeClient;
  // No answer differs from false: for a null reference, the executor reports a nil pointer when
  // the type is unknown here, but a missing field when the type is known and lacks the name.
  if (names == nullptr) return std::nullopt;
  return std::ranges::find(*names, field) != names->end();
}

OrderedJson Record(const std::string& type, OrderedJson fields) {
  RecordBuilder record(type, fields.size());
  // Anything but an object yields a record with its type mark alone, since the reference taken
  // below needs an object.
  if (fields.is_object()) {
    for (auto& [key, value] : fields.get_ref<OrderedJson::object_t&>())
      record(key, std::move(value));
  }
  return record.Build();
}

TemplateData ServiceData(const Service& s) {
  OrderedJson containers = OrderedJson::array();
  for (const auto& c : s.Containers) containers.push_back(ContainerData(c));
  RecordBuilder scaler("v1.AutoScaler", 4);
  scaler("MinReplica", s.AutoScaler.MinReplica)("MaxReplica", s.AutoScaler.MaxReplica);
  scaler("Strategies", TypedMap(s.AutoScaler.Strategies))(kJsonKey, kube::ToJson(s.AutoScaler));
  RecordBuilder option("vemo.ServiceOption", 19);
  option("CpuRequest", s.CpuRequest);
  option("SchedulePolicy", s.SchedulePolicy);
  option("ScheduleScatterKeys", s.ScheduleScatterKeys);
  option("InternetEndpoint", s.InternetEndpoint);
  option("IntranetEndpoint", s.IntranetEndpoint);
  option("Priority", s.Priority);
  option("AutoScaler", scaler.Build());
  option("Containers", std::move(containers));
  option("DockerAuth", s.DockerAuth);
  option("Domains", s.Domains);
  option("ServiceType", s.ServiceType);
  option("ServiceConfig", s.ServiceConfig);
  option("Properties", s.Properties);
  option("TaskType", s.TaskType);
  option("JnxSecurityGroupID", s.JnxSecurityGroupID);
  option("JnxVSwitchID", s.JnxVSwitchID);
  option("ServerConfig", ConfigData(s.ServerConfig));
  option("KubeClient", Handle("*vemo.KubeClient", s.KubeClient));
  option("Database", Handle("*db.Database", s.Database));
  RecordBuilder record("vemo.Service", 44);
  // Has to be the first field added: the type mark is already in place, so this becomes the second
  // member, where the embedding mark belongs.
  record(kEmbedKey, "ServiceOption")("ServiceOption", option.Build());
  record("ID", s.ID);
  record("CallerUID", s.CallerUID);
  record("CallerBID", s.CallerBID);
  record("ParentUID", s.ParentUID);
  record("CallerType", s.CallerType);
  record("RegionID", s.RegionID);
  record("AccessID", s.AccessID);
  record("RequestID", s.RequestID);
  record("PrivateToken", s.PrivateToken);
  record("Token", s.Token);
  record("ServiceUID", s.ServiceUID);
  record("ServiceName", s.ServiceName);
  record("ServicePath", s.ServicePath);
  record("Region", s.Region);
  record("CreatedTime", TimeData(s.CreatedTime));
  record("UpdatedTime", TimeData(s.UpdatedTime));
  record("Namespace", s.Namespace);
  record("Image", s.Image);
  record("ImageID", s.ImageID);
  record("VersionID", s.VersionID);
  record("Instance", s.Instance);
  record("CPU", s.CPU);
  record("Memory", s.Memory);
  record("GPU", s.GPU);
  record("GPUMemory", s.GPUMemory);
  record("NPU", s.NPU);
  record("FPGA", s.FPGA);
  record("PendingInstance", s.PendingInstance);
  record("RunningInstance", s.RunningInstance);
  record("Status", s.Status);
  record("LastStatus", s.LastStatus);
  record("Reason", s.Reason);
  record("Message", s.Message);
  record("Config", s.Config);
  record("Detail", s.Detail);
  record("ExtraData", s.ExtraData);
  record("Resource", s.Resource);
  record("Gateway", s.Gateway);
  record("KubeName", s.KubeName);
  record("Weight", s.Weight);
  record("IngressTLSSecret", s.IngressTLSSecret);
  // Templates can read these three as ordinary fields, so their values travel along for masking.
  return {record.Build(), {s.Token, s.PrivateToken, s.DockerAuth}};
}

std::string Mask(std::string text, std::vector<std::string> secrets) {
  // Every form in which a template or the JSON conversion can write a secret:
  // JSON-escaped with and without HTML escapes, quoted by quote, and b64enc's.
  const std::size_t raw = secrets.size();
  // Stops at the original count, so the forms appended below are not encoded again.
  for (std::size_t i = 0; i < raw; ++i) {
    const std::string secret = secrets[i];  // a copy: the list grows below
    if (secret.empty()) continue;
    for (std::string quoted :
         {base::QuoteJson(secret), base::QuoteJson(secret, false), base::Quote(secret)}) {
      // Drops the surrounding quotes, as a secret may stand inside a longer string. For a"b the
      // quoted text has 6 characters, and the middle 4, a\"b, are kept.
      secrets.push_back(quoted.substr(1, quoted.size() - 2));
    }
    secrets.push_back(base::Base64Encode(secret));
  }
  // An empty entry would match at every position, and the replacing loop below would insert stars
  // without end.
  std::erase(secrets, std::string());
  // Longer first: with secrets ab and abcd, the text abcd becomes *** and not ***cd. Ordering
  // equal lengths by text puts duplicates side by side, which unique needs.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  for (const auto& secret : secrets) {
    // The search resumes after the three stars just written, so a secret of a single star does not
    // match its own replacement forever.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace pkg::vemo
