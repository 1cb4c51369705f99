// Annotated parameter fields of typed requests.
//
// A typed request (a record derived from RoaRequest or RpcRequest that also
// derives from ParamRecord) lists its fields in declaration order, each with
// its annotations, through ParamFields():
//
//   std::vector<FieldView> ParamFields() const override {
//     return {Field("VpcId", VpcId, {.position = "Query", .name = "VpcId"}),
//             Field("Tag", Tag, {.position = "Query", .name = "Tag", .type = "Repeated"})};
//   }
//
// Nested records (list elements, "Struct" fields) list theirs the same way
// with a ParamFields() member of their own. InitParams copies every non-empty
// value into the request's query, path, form or header map.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloudsdk/sdk/requests/types.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::requests {

// The annotations of a field; an empty text is an absent annotation.
struct ParamTags {
  std::string_view position = {};  // "Query", "Path", "Body" or "Header"
  std::string_view name = {};      // the parameter name; without it the field is skipped
  std::string_view type = {};      // "Repeated", "Struct" or absent
};

// A read-only view of one field's value, made for one walk.
struct FieldView {
  enum Kind { kText, kMap, kTextList, kRecordList, kRecord };

  std::string_view declared;  // the field's declared name
  ParamTags tags;
  Kind kind = kText;
  std::string text;                                            // kText
  std::optional<StringMap> map;                                // kMap; nullopt is an absent map
  std::optional<std::vector<std::string>> texts;               // kTextList; nullopt is a null list
  std::optional<std::vector<std::vector<FieldView>>> records;  // kRecordList; nullopt is null
  std::vector<FieldView> record;                               // kRecord
};

template <class R>
concept ParamFieldRecord = requires(const R& r) {
  { r.ParamFields() } -> std::convertible_to<std::vector<FieldView>>;
};

inline FieldView MakeField(std::string_view declared, ParamTags tags, FieldView::Kind kind) {
  FieldView view;
  view.declared = declared;
  view.tags = tags;
  view.kind = kind;
  return view;
}

inline FieldView Field(std::string_view declared, const std::string& value, ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kText);
  view.text = value;
  return view;
}
inline FieldView Field(std::string_view declared, const TextValue& value, ParamTags tags) {
  return Field(declared, value.text(), tags);
}
inline FieldView Field(std::string_view declared, const std::optional<StringMap>& value,
                       ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kMap);
  view.map = value;
  return view;
}
inline FieldView Field(std::string_view declared, const std::vector<std::string>& value,
                       ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kTextList);
  view.texts = value;
  return view;
}
inline FieldView Field(std::string_view declared,
                       const std::shared_ptr<std::vector<std::string>>& value, ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kTextList);
  if (value) view.texts = *value;
  return view;
}
template <ParamFieldRecord R>
FieldView Field(std::string_view declared, const R& value, ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kRecord);
  view.record = value.ParamFields();
  return view;
}
template <ParamFieldRecord R>
FieldView Field(std::string_view declared, const std::vector<R>& value, ParamTags tags) {
  FieldView view = MakeField(declared, tags, FieldView::kRecordList);
  view.records.emplace();
  for (const R& element : value) view.records->push_back(element.ParamFields());
  return view;
}
template <ParamFieldRecord R>
FieldView Field(std::string_view declared, const std::shared_ptr<std::vector<R>>& value,
                ParamTags tags) {
  if (!value) return MakeField(declared, tags, FieldView::kRecordList);
  return Field(declared, *value, tags);
}

// A typed request's parameter fields, in declaration order.
class ParamRecord {
 public:
  virtual ~ParamRecord() = default;
  virtual std::vector<FieldView> ParamFields() const = 0;
};

// Fills the request's maps from its annotated fields (nothing for a request
// that is no ParamRecord). The first error ends the walk.
base::Result<void> InitParams(ZotRequest& request);

// The walk's steps, over the fields of one record.
base::Result<void> flatRepeatedList(const std::vector<FieldView>& fields, ZotRequest& request,
                                    std::string_view position, const std::string& prefix);
base::Result<void> addParam(ZotRequest& request, std::string_view position, const std::string& key,
                            const std::string& value);

// The compact JSON text of a map: keys sorted, <, > and & escaped.
std::string EncodeMapParam(const std::optional<StringMap>& map);

}  // namespace cloudsdk::requests
