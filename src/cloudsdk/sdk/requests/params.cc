/*
 * Flattens a typed request's annotated fields into dotted parameter names and stores each
 * non-empty value in the map its position names. InitParams starts the walk, and flatRepeatedList
 * handles one record's fields, handing "Repeated" and "Struct" fields to helpers that call it
 * again for nested records. The prefix grows with each level, all values end in addParam, and the
 * first error stops the walk with earlier values already stored.
 */
#include "cloudsdk/sdk/requests/params.h"

#include <fmt/printf.h>

#include "base/json.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::requests {

std::string EncodeMapParam(const std::optional<StringMap>& map) {
  // An absent map gives empty text, which addParam then skips.
  if (!map) return "";
  // A map of texts always encodes.
  return base::Marshal(base::Json(*map)).value_or("");
}

base::Result<void> addParam(ZotRequest& request, std::string_view position, const std::string& key,
                            const std::string& value) {
  // This comes before the position check, so an empty value succeeds even with an unknown
  // position.
  if (value.empty()) return {};
  if (position == "Body") {
    request.addFormParam(key, value);
  } else if (position == "Path") {
    return request.addPathParam(key, value);
  } else if (position == "Query") {
    request.addQueryParam(key, value);
  } else if (position == "Header") {
    request.addHeaderParam(key, value);
  } else {
    return base::Fail(errors::NewClientError(
        errors::UnsupportedParamPositionErrorCode,
        fmt::sprintf(std::string(errors::UnsupportedParamPositionErrorMessage), position)));
  }
  return {};
}

namespace {

base::Result<void> handleRepeatedParams(ZotRequest& request, const FieldView& field,
                                        const std::string& prefix, std::string_view position) {
  // Elements are numbered from 1, so Tag holding "a" and "b" becomes Tag.1 and Tag.2. An empty
  // text is skipped but keeps its number: "a", "", "c" gives Tag.1 and Tag.3. Record elements add
  // their own names, as in Tag.1.Key.
  const std::string base_key = prefix + std::string(field.tags.name) + ".";
  if (field.kind == FieldView::kTextList && field.texts) {
    for (size_t m = 0; m < field.texts->size(); ++m) {
      auto added = addParam(request, position, base_key + std::to_string(m + 1), (*field.texts)[m]);
      if (!added) return added;
    }
  } else if (field.kind == FieldView::kRecordList && field.records) {
    for (size_t m = 0; m < field.records->size(); ++m) {
      auto walked = flatRepeatedList((*field.records)[m], request, position,
                                     base_key + std::to_string(m + 1) + ".");
      if (!walked) return walked;
    }
  }
  return {};
}

base::Result<void> handleStruct(ZotRequest& request, const FieldView& field,
                                const std::string& prefix, std::string_view position) {
  if (field.kind != FieldView::kRecord) return {};
  for (const FieldView& inner : field.record) {
    // Direct members are keyed by their declared name, not by their name annotation: a member
    // declared Size in a field named Disk becomes Disk.Size. Records nested deeper go through
    // flatRepeatedList and use annotated names again.
    const std::string key =
        prefix + std::string(field.tags.name) + "." + std::string(inner.declared);
    base::Result<void> step;
    switch (inner.kind) {
      case FieldView::kTextList:
        if (!inner.texts) break;
        // Testing step in the condition ends the loop at the first failure and leaves the error
        // for the check after the switch.
        for (size_t i = 0; i < inner.texts->size() && step; ++i) {
          step = addParam(request, position, key + "." + std::to_string(i + 1), (*inner.texts)[i]);
        }
        break;
      case FieldView::kText:
        step = addParam(request, position, key, inner.text);
        break;
      case FieldView::kRecord:
        step = flatRepeatedList(inner.record, request, position, key + ".");
        break;
      case FieldView::kRecordList:
        if (!inner.records) break;
        for (size_t i = 0; i < inner.records->size() && step; ++i) {
          step = flatRepeatedList((*inner.records)[i], request, position,
                                  key + "." + std::to_string(i + 1) + ".");
        }
        break;
      case FieldView::kMap:
        break;
    }
    if (!step) return step;
  }
  return {};
}

}  // namespace

base::Result<void> flatRepeatedList(const std::vector<FieldView>& fields, ZotRequest& request,
                                    std::string_view position, const std::string& prefix) {
  for (const FieldView& field : fields) {
    if (field.tags.name.empty()) continue;
    // A position handed down from the enclosing field overrides the field's own. InitParams passes
    // an empty one, so top-level fields use theirs and nested fields inherit it.
    const std::string_view fieldPosition = position.empty() ? field.tags.position : position;
    base::Result<void> step;
    if (!field.tags.type.empty()) {
      if (field.tags.type == "Repeated") {
        step = handleRepeatedParams(request, field, prefix, fieldPosition);
      } else if (field.tags.type == "Struct") {
        step = handleStruct(request, field, prefix, fieldPosition);
      }
    } else {
      const std::string key = prefix + std::string(field.tags.name);
      // A list or record without a type annotation has empty text here, so addParam drops it.
      const std::string value =
          field.kind == FieldView::kMap ? EncodeMapParam(field.map) : field.text;
      step = addParam(request, fieldPosition, key, value);
    }
    if (!step) return step;
  }
  return {};
}

base::Result<void> InitParams(ZotRequest& request) {
  // A cross-cast: ParamRecord is not derived from ZotRequest, so only the object's dynamic type
  // can tell whether it has both bases.
  const auto* record = dynamic_cast<const ParamRecord*>(&request);
  if (record == nullptr) return {};
  return flatRepeatedList(record->ParamFields(), request, "", "");
}

}  // namespace cloudsdk::requests
