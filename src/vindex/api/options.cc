#include "vindex/api/options.h"

#include <algorithm>
#include <cmath>

#include "base/file.h"
#include "base/json.h"
#include "base/strconv.h"

namespace vindex {
namespace {

// The decoded kind's name as the decoder reports it.
std::string KindName(const base::Json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "float64";
  if (value.is_array()) return "[]interface {}";
  return "map[string]interface {}";
}

std::string ValueText(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_float()) return base::FormatFloat(value.get<double>());
  return value.dump();
}

std::string Unconvertible(const char* key, const char* want, const base::Json& value) {
  return std::string("'") + key + "' expected type '" + want + "', got unconvertible type '" +
         KindName(value) + "', value: '" + ValueText(value) + "'";
}

// Decodes one member into its field; the text of the failure, or "".
std::string Decode(const FileField& field, const base::Json& value) {
  struct Visitor {
    const char* key;
    const base::Json& value;
    std::string operator()(std::int64_t* target) const {
      if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
          return std::string("'") + key + "' value " + value.dump() + " overflows int";
        }
        *target = value.get<std::int64_t>();
        return "";
      }
      if (!value.is_number_float()) return Unconvertible(key, "int", value);
      double truncated = std::trunc(value.get<double>());
      // The largest double below 2^63 and the smallest one at or above -2^63.
      if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
        return std::string("'") + key + "' value " + ValueText(value) + " overflows int";
      }
      *target = static_cast<std::int64_t>(truncated);
      return "";
    }
    std::string operator()(std::string* target) const {
      if (!value.is_string()) return Unconvertible(key, "string", value);
      *target = value.get<std::string>();
      return "";
    }
    std::string operator()(bool* target) const {
      if (!value.is_boolean()) return Unconvertible(key, "bool", value);
      *target = value.get<bool>();
      return "";
    }
  };
  return std::visit(Visitor{field.key, value}, field.target);
}

}  // namespace

std::vector<FileField> createOption::FileFields() {
  return {{"partition", &Partition},
          {"replication", &Replication},
          {"cpu", &Cpu},
          {"mem", &Mem},
          {"gpu", &Gpu},
          {"resource", &Resource},
          {"gateway", &Gateway},
          {"generate_token", &GenerateToken},
          {"token", &Token},
          {"aggregator_cpu", &AggregatorCpu},
          {"aggregator_mem", &AggregatorMemory},
          {"aggregator_replication", &AggregatorReplication}};
}

std::vector<FileField> versionsBuildOption::FileFields() {
  return {{"source", &Source},   {"result", &Result},
          {"version", &Version}, {"parameters", &Parameters},
          {"cpu", &Cpu},         {"mem", &Mem},
          {"gpu", &Gpu},         {"resource", &Resource},
          {"detail", &Detail},   {"categorized", &Categorized},
          {"overall", &Overall}};
}

std::vector<FileField> versionsImportOption::FileFields() {
  return {{"source", &Source},         {"result", &Result},           {"version", &Version},
          {"parameters", &Parameters}, {"categorized", &Categorized}, {"overall", &Overall}};
}

base::Result<void> MergeDescriptionFile(const std::vector<FileField>& fields,
                                        const std::string& file) {
  auto text = base::ReadFile(file);
  if (!text) return std::unexpected(text.error());
  auto document = base::ParseJson(*text, base::JsonNumbers::kAsWritten);
  if (!document) return std::unexpected(document.error());
  // A file of null decodes to no members, as an empty object does.
  if (document->is_null()) return {};
  if (!document->is_object()) {
    std::string kind = document->is_array()     ? "array"
                       : document->is_string()  ? "string"
                       : document->is_boolean() ? "bool"
                                                : "number";
    return base::Fail(
        base::ErrorKind::kParse,
        "json: cannot unmarshal " + kind + " into Go value of type map[string]interface {}");
  }
  std::vector<std::string> failures;
  for (const FileField& field : fields) {
    auto member = document->find(field.key);
    if (member == document->end() || member->is_null()) continue;
    if (std::string failure = Decode(field, *member); !failure.empty()) {
      failures.push_back(std::move(failure));
    }
  }
  if (failures.empty()) return {};
  std::sort(failures.begin(), failures.end());
  std::string message = std::to_string(failures.size()) + " error(s) decoding:\n";
  for (const std::string& failure : failures) message += "\n* " + failure;
  return base::Fail(base::ErrorKind::kParse, std::move(message));
}

}  // namespace vindex
