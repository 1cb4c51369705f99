/*
 * Gives one view of a metric whatever its kind. Type, value and setter test Gauge, then Histogram,
 * then Counter, and must keep the same order, or a metric with two kinds set would report the type
 * of one and the value of the other. GetDesc sorts labels and bucket bounds, so their order in the
 * document does not change its text.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/strconv.h"
#include "workflow/v1alpha1/templates.h"

namespace workflow::v1alpha1 {

std::vector<double> Histogram::GetBuckets() const {
  std::vector<double> bounds;
  bounds.reserve(Buckets.size());
  for (const Amount& bucket : Buckets) {
    // Yields one bound for each bucket, in stored order. A number too large for a double becomes
    // infinity with its sign, such as -1e999; text that is no number, a quoted one included,
    // becomes 0.
    auto value = bucket.Float64();
    if (value) {
      bounds.push_back(*value);
    } else if (const auto* num = value.error().detail<base::NumError>(); num && num->out_of_range) {
      const bool negative = bucket.Value.starts_with('-');
      bounds.push_back(negative ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity());
    } else {
      bounds.push_back(0);
    }
  }
  return bounds;
}

std::string Prometheus::GetMetricType() const {
  if (Gauge) return "Gauge";
  if (Histogram) return "Histogram";
  if (Counter) return "Counter";
  return "Unknown";
}

std::string Prometheus::GetValueString() const {
  if (Gauge) return Gauge->Value;
  if (Histogram) return Histogram->Value;
  if (Counter) return Counter->Value;
  return "";
}

void Prometheus::SetValueString(const std::string& val) {
  // With no kind set the text is dropped.
  if (Gauge) {
    Gauge->Value = val;
  } else if (Histogram) {
    Histogram->Value = val;
  } else if (Counter) {
    Counter->Value = val;
  }
}

bool Prometheus::IsRealtime() const {
  return GetMetricType() == "Gauge" && Gauge->Realtime.value_or(false);
}

std::map<std::string, std::string> Prometheus::GetMetricLabels() const {
  std::map<std::string, std::string> labels;
  for (const auto& label : Labels) {
    // Null labels are skipped; of two with the same key the later one stays.
    if (label) labels[label->Key] = label->Value;
  }
  return labels;
}

std::vector<std::string> sortedMapStringStringKeys(const std::map<std::string, std::string>& in) {
  std::vector<std::string> keys;
  keys.reserve(in.size());
  for (const auto& [key, value] : in) keys.push_back(key);
  return keys;
}

std::string Prometheus::GetDesc() const {
  std::string desc = Name + "{";
  const auto labels = GetMetricLabels();
  for (const auto& key : sortedMapStringStringKeys(labels)) {
    // The last pair ends in a comma too: name m with labels b=2 and a=1 gives m{a=1,b=2,} when
    // there are no buckets.
    desc += key + "=" + labels.at(key) + ",";
  }
  if (Histogram) {
    std::vector<double> bounds = Histogram->GetBuckets();
    std::sort(bounds.begin(), bounds.end());
    for (double bound : bounds) desc += "bucket=" + base::FormatFloat(bound) + ",";
  }
  return desc + "}";
}

}  // namespace workflow::v1alpha1
