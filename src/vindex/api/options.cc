/*
 * Lays an index description file over an option record. ReadDescriptionFile reads and parses the
 * file, and MergeDescriptionFile in the header passes the result to the decoder with
 * kDescriptionFileRules, which matches file keys against the table from the record's Fields.
 * FieldFailure words one mismatch and AllFailures joins those texts into a single error. The
 * tables are built on first use and not changed afterwards.
 */
#include "vindex/api/options.h"

#include <algorithm>

#include "base/file.h"
#include "base/strconv.h"

namespace vindex {
namespace {

// The decoded kind's name as the decoder reports it.
std::string KindName(const base::JsonIn& value) {
  // The names are Go's type names. A number is float64 even when written without a fraction, so 3
  // given for a string field is reported as float64.
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "float64";
  if (value.is_array()) return "[]interface {}";
  // Takes whatever the tests above let through, so a null would be named as a map too.
  return "map[string]interface {}";
}

// A string comes out without JSON quotes because FieldFailure puts its own quotes around the text.
std::string ValueText(const base::JsonIn& value) {
  if (value.is_string()) return value.string();
  if (value.is_boolean()) return value.boolean() ? "true" : "false";
  // Only numbers held as floats are formatted here; integers go on to Dump with arrays and
  // objects.
  if (value.is_number_float()) return base::FormatFloat(value.number());
  return value.Dump();
}

// The text "abc" for the key cpu gives: 'cpu' expected type 'int', got unconvertible type
// 'string', value: 'abc'. An overflow has its own shorter wording, since there the kind was right.
base::Error FieldFailure(const base::JsonMismatch& m) {
  const std::string key = "'" + std::string(m.key) + "'";
  if (m.problem == base::JsonProblem::kOverflow) {
    return base::Error(base::ErrorKind::kParse,
                       key + " value " + ValueText(m.value) + " overflows int");
  }
  // Any shape but string and bool is called int. That fits the tables below; a field of a further
  // shape needs a case of its own here.
  const char* want = m.shape == base::JsonShape::kString ? "string"
                     : m.shape == base::JsonShape::kBool ? "bool"
                                                         : "int";
  return base::Error(base::ErrorKind::kParse,
                     key + " expected type '" + want + "', got unconvertible type '" +
                         KindName(m.value) + "', value: '" + ValueText(m.value) + "'");
}

// Sorting makes the message independent of the order in which the mismatches were found.
base::Error AllFailures(std::vector<base::Error> failures) {
  std::vector<std::string> texts;
  for (const base::Error& failure : failures) texts.push_back(failure.message());
  std::sort(texts.begin(), texts.end());
  // This line ends in a newline and each item starts with one, so a blank line separates the count
  // from the list and nothing trails the last item.
  std::string message = std::to_string(texts.size()) + " error(s) decoding:\n";
  for (const std::string& text : texts) message += "\n* " + text;
  return base::Error(base::ErrorKind::kParse, std::move(message));
}

}  // namespace

const base::JsonRules kDescriptionFileRules = {
    .mismatches = base::OnMismatch::kEach,
    .scalars = base::Scalars::kTruncate,
    .text = FieldFailure,
    .summary = AllFailures,
};

// Some keys differ from their members: aggregator_mem fills AggregatorMemory. Note that
// generate_token fills a string, not a bool.
const base::JsonFields<createOption>& createOption::Fields() {
  using O = createOption;
  static const base::JsonFields<O> table(
      "createOption",
      {base::JsonMember("partition", &O::Partition),
       base::JsonMember("replication", &O::Replication), base::JsonMember("cpu", &O::Cpu),
       base::JsonMember("mem", &O::Mem), base::JsonMember("gpu", &O::Gpu),
       base::JsonMember("resource", &O::Resource), base::JsonMember("gateway", &O::Gateway),
       base::JsonMember("generate_token", &O::GenerateToken), base::JsonMember("token", &O::Token),
       base::JsonMember("aggregator_cpu", &O::AggregatorCpu),
       base::JsonMember("aggregator_mem", &O::AggregatorMemory),
       base::JsonMember("aggregator_replication", &O::AggregatorReplication)});
  return table;
}

const base::JsonFields<versionsBuildOption>& versionsBuildOption::Fields() {
  using O = versionsBuildOption;
  static const base::JsonFields<O> table(
      "versionsBuildOption",
      {base::JsonMember("source", &O::Source), base::JsonMember("result", &O::Result),
       base::JsonMember("version", &O::Version), base::JsonMember("parameters", &O::Parameters),
       base::JsonMember("cpu", &O::Cpu), base::JsonMember("mem", &O::Mem),
       base::JsonMember("gpu", &O::Gpu), base::JsonMember("resource", &O::Resource),
       base::JsonMember("detail", &O::Detail), base::JsonMember("categorized", &O::Categorized),
       base::JsonMember("overall", &O::Overall)});
  return table;
}

// Without cpu, mem, gpu, resource and detail in this table, those keys of a file written for a
// build are ignored on import.
const base::JsonFields<versionsImportOption>& versionsImportOption::Fields() {
  using O = versionsImportOption;
  static const base::JsonFields<O> table(
      "versionsImportOption",
      {base::JsonMember("source", &O::Source), base::JsonMember("result", &O::Result),
       base::JsonMember("version", &O::Version), base::JsonMember("parameters", &O::Parameters),
       base::JsonMember("categorized", &O::Categorized), base::JsonMember("overall", &O::Overall)});
  return table;
}

base::Result<base::Json> ReadDescriptionFile(const std::string& file) {
  base::Result<std::string> text = base::ReadRegularFile(file, base::kConfigFileLimit);
  if (!text) return base::Fail(text.error());
  base::Result<base::Json> document = base::ParseJson(*text, base::JsonNumbers::kAsWritten);
  if (!document) return base::Fail(document.error());
  // A file of null decodes to no members, as an empty object does.
  if (document->is_null() || document->is_object()) return document;
  // An array, string, number or bool at the top level stops here, before any field of the option
  // is touched.
  return base::Fail(base::JsonUnmarshalError(base::DescribeJsonKind(*document),
                                             "Go value of type map[string]interface {}"));
}

}  // namespace vindex
