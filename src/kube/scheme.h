// The kinds a client knows: which record type is which kind of which group
// version, and which option, status and watch-event kinds each group version
// has. Typed clients fill the type header of the objects they send from it;
// a record it does not know is sent with the type header it carries.
//
//   kube::Scheme scheme;
//   scheme.AddKnownType<Workflow>(gv, "Workflow");
//   scheme.AddToGroupVersion(gv);                 // WatchEvent, ListOptions, ...
//   const kube::Scheme::Kind* kind = scheme.KindFor<Workflow>();
//
// A Scheme is a plain value: fill it on one thread, then share it read-only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/error.h"
#include "kube/rest_config.h"

namespace kube {

class Scheme {
 public:
  struct Kind {
    kube::GroupVersion GroupVersion;
    std::string Name;
  };

  // Registers T as kind under gv; a record registers once, under its first kind.
  template <class T>
  void AddKnownType(const kube::GroupVersion& gv, std::string kind) {
    AddKnownType(std::type_index(typeid(T)), gv, std::move(kind));
  }
  // Kinds without a record of their own here (the option kinds).
  void AddKnownTypes(const kube::GroupVersion& gv, const std::vector<std::string>& kinds);
  // The object model's kinds of a group version: "WatchEvent" and the option
  // kinds under gv, and its unversioned kinds ("Status", ...) under "v1" of
  // the core group.
  void AddToGroupVersion(const kube::GroupVersion& gv);

  bool Recognizes(const kube::GroupVersion& gv, std::string_view kind) const;
  // The versioned kinds in the order they were registered.
  const std::vector<Kind>& Kinds() const { return kinds_; }
  // The registration of kind under preferred, else its first one; nullptr
  // when it has none.
  const Kind* KindIn(std::string_view kind, const kube::GroupVersion& preferred) const;
  // The kind T was registered as; nullptr when it was not.
  template <class T>
  const Kind* KindFor() const {
    return Registered(std::type_index(typeid(T)));
  }

 private:
  const Kind* Registered(std::type_index record) const;
  void AddKnownType(std::type_index record, const kube::GroupVersion& gv, std::string kind);

  std::vector<Kind> kinds_;
  std::vector<Kind> unversioned_;
  std::map<std::type_index, Kind> records_;
};

using SchemeBuilderFunc = std::function<base::Result<void>(Scheme&)>;
using SchemeBuilder = std::vector<SchemeBuilderFunc>;

// Runs the builder's functions in order; the first error ends it.
base::Result<void> AddToScheme(const SchemeBuilder& builder, Scheme& scheme);
// A client's scheme: the object model's kinds at "v1" of the core group, then
// what the builder registers.
base::Result<std::shared_ptr<const Scheme>> BuildScheme(const SchemeBuilder& builder);

}  // namespace kube
