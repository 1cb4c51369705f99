// JQ: one JSON document read and changed by dotted paths.
//
// A path is "." for the whole document, or steps separated by "." outside
// quotes; single or double quotes group a member name that holds dots
// ('a.b'.c). A step "[n]" (a signed decimal between brackets, a step of its
// own) indexes an array, as in Services.[0].ServiceName; items[0] is a member
// name. Member names match exactly.
//
//   auto jq = util::NewStringQuery(reply_body);         // Result<JQ>
//   if (!jq) return base::Fail(jq.error());
//   auto name = jq->QueryToString("Services.[0].ServiceName");
//   jq->Set("metadata.release", true);                   // creates parents
//   std::string body = jq->String();                      // sorted, "\n" at end
//
// Numbers. Decoded numbers are 64-bit floats, as JSON numbers are to this
// system; integer literals beyond 2^53 in magnitude (within the 64-bit range)
// are kept as exact integers and behave as the number they spell. A value the
// caller places with Set keeps its own kind: Set(p, std::int64_t{5}) stores
// the integer 5, which QueryToInt64 reads, QueryToFloat64 refuses and
// QueryToString writes as JSON text. (An integer node is taken for a decoded
// number when its magnitude exceeds 2^53, whoever placed it.)
//
// Sharing. A JQ is a handle: copies, and the JQ of QueryToJq, share one
// document, and the pointers of Query, QueryToMap and QueryToArray point into
// it, so a change through one is seen by all. A part stays valid as long as
// some JQ of its document lives and the part itself is not removed (Remove of
// it, of a member above it, or of an array element before it).
//
// A JQ is used by one thread at a time; it has no locking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace util {

class JQ {
 public:
  // An empty document (null).
  JQ();
  // Takes the value as the document.
  explicit JQ(base::Json data);

  // The document (a JQ of QueryToJq: its part of the document).
  base::Json& Data() const { return *data_; }

  // The value at the path; may be null. Errors: "<step> does not exist.",
  // "<step> is not an array. []", "<step> index out of range.",
  // "<step> is not an object 2. <value>", or the index parser's error.
  base::Result<base::Json*> Query(std::string_view path) const;
  // A copy of the value at the path, or the default when Query fails.
  base::Json QueryWithDefault(std::string_view path, base::Json default_value) const;
  // The object or array at the path. Errors: "Failed to parse: <path>" when
  // Query fails, "Failed to convert to map: <path>" ("... to array: ") for
  // any other kind of value.
  base::Result<base::Json*> QueryToMap(std::string_view path) const;
  base::Result<base::Json*> QueryToArray(std::string_view path) const;
  // A JQ around the value at the path, sharing this document.
  base::Result<JQ> QueryToJq(std::string_view path) const;
  // Text as it is; a number by the default float text (1000000 -> "1e+06",
  // 150 -> "150"); any other value as String() writes it, "\n" included.
  base::Result<std::string> QueryToString(std::string_view path) const;
  // A number truncated toward zero, an integer as it is, a text parsed as a
  // signed decimal (the parser's error unchanged). Other kinds, and numbers
  // outside the 64-bit range, fail with "Failed to convert to int64: <path>".
  base::Result<std::int64_t> QueryToInt64(std::string_view path) const;
  base::Result<std::int64_t> QueryToInt(std::string_view path) const { return QueryToInt64(path); }
  // A decoded number; anything else (integers placed by Set included) fails
  // with "Failed to convert to float64: <path>".
  base::Result<double> QueryToFloat64(std::string_view path) const;
  // A boolean, or a text "1", "t", "T", "TRUE", "true", "True" (and the false
  // forms); other texts give the parser's error, other kinds
  // "Failed to convert to bool: <path>".
  base::Result<bool> QueryToBool(std::string_view path) const;
  // QueryToBool, else the boolean word that QueryToString gives, else false.
  bool IsTrue(std::string_view path) const;
  // Whether Query succeeds (a member holding null counts).
  bool Has(std::string_view path) const;

  // Stores the value at the path, creating missing parent members as empty
  // objects (they stay even when a later step fails). An index step replaces
  // an existing element of the same kind only, else
  // "type of value and path mismatch [<new>, <old>]" and nothing changes.
  // Errors: "exp [.] is not allowed to be set", "<step> is not an object.
  // map[]", and the array errors of Query.
  base::Result<void> Set(std::string_view path, base::Json value);
  // Deletes the member or array element at the path; a missing last member is
  // no error. Walks and fails like Set (missing parents are created).
  base::Result<void> Remove(std::string_view path);

  // The dotted names of all non-object leaves of an object document, sorted;
  // an empty list for null. Other documents fail with the reader's error
  // ("json: cannot unmarshal array into Go value of type map[string]interface {}").
  base::Result<std::vector<std::string>> ListKeys() const;

  // The document as compact JSON: members sorted, "<", ">" and "&" as they
  // are, one line feed at the end; empty when it cannot be written (NaN).
  std::string String() const;

 private:
  JQ(std::shared_ptr<base::Json> root, base::Json* part) : data_(std::move(root), part) {}

  std::shared_ptr<base::Json> data_;  // shares ownership of the whole document
};

// Decodes exactly one JSON value (white space around it allowed) into a new
// JQ. Errors are the reader's (see ParseJson): empty text, bad syntax, text
// after the value, a number too large for a float. A file name such as
// job.json fails, which lets callers tell JSON text from a file name.
base::Result<JQ> NewStringQuery(std::string_view text);
// A JQ around an already decoded value.
JQ NewQuery(base::Json data);

// Splits the input at characters that match the pattern (default "\s+" when
// empty), keeping quoted runs ('...' or "...") whole; quotes are kept only
// when keep_quotes is set. With a given pattern, a separator with nothing
// before it is itself a token and an empty tail gives an empty token:
// "a..b" -> a, ".", b; "a." -> a, ""; "" -> "". An invalid pattern fails with
// "error parsing regexp: ..." (only once there is a character to test).
base::Result<std::vector<std::string>> SplitArgs(std::string_view input, std::string_view pattern,
                                                 bool keep_quotes);

}  // namespace util
