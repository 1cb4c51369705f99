// The values a configuration store holds, and the getters' conversions.
//
// A Value is a small immutable-by-convention tree: absent, text, a boolean,
// a 64-bit integer (read from a file), a machine-word integer (from an integer
// flag or a YAML/HCL file), a float, a date-time, a list of values, a list of
// text, or a nested map. The conversions never fail: a value that cannot be
// converted gives the zero value of the asked type. Values are plain data and
// may be copied between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace viper {

class Value;

// A nested map; the store keeps its keys lower-case.
using Map = std::map<std::string, Value>;
using List = std::vector<Value>;
using StringList = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

// An integer of the platform's word size, as integer flags produce it.
struct MachineInt {
  std::int64_t value = 0;
  bool operator==(const MachineInt&) const = default;
};

// A date, time or date-time read from a file, kept in its written form.
struct DateTime {
  std::string text;
  bool operator==(const DateTime&) const = default;
};

class Value {
 public:
  using Data = std::variant<std::monostate, std::string, bool, std::int64_t, MachineInt, double,
                            DateTime, List, StringList, Map>;

  Value() = default;
  Value(std::string text) : data_(std::move(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(bool b) : data_(b) {}
  Value(std::int64_t i) : data_(i) {}
  Value(int i) : data_(std::int64_t{i}) {}
  Value(MachineInt i) : data_(i) {}
  Value(double d) : data_(d) {}
  Value(DateTime t) : data_(std::move(t)) {}
  Value(List l) : data_(std::move(l)) {}
  Value(StringList l) : data_(std::move(l)) {}
  Value(Map m) : data_(std::move(m)) {}

  bool absent() const { return std::holds_alternative<std::monostate>(data_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&data_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&data_);
  }
  const Data& data() const { return data_; }

  bool operator==(const Value&) const = default;

 private:
  Data data_;
};

// The conversions of GetString, GetBool, GetInt, GetStringSlice and
// GetStringMapString.
std::string ToString(const Value& v);
bool ToBool(const Value& v);
std::int64_t ToInt(const Value& v);
StringList ToStringSlice(const Value& v);
StringMap ToStringMapString(const Value& v);

// One comma-separated record with double-quote rules; an empty text gives an
// empty list, a malformed record nullopt.
std::optional<StringList> readAsCSV(std::string_view text);

// A float in plain decimal notation with the fewest digits that read back to
// the same number ("0.5", 1e21 as a 1 and 21 zeros).
std::string FormatFloat(double d);

}  // namespace viper
