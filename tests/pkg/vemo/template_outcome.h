// What a template gives for some data: its text, or its error's text, so
// that one table row states either.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "pkg/vemo/template.h"

namespace pkg::vemo {

inline std::string Outcome(const std::string& text, const base::OrderedJson& data) {
  auto t = Template::Parse("deployments", text, TemplateFuncs());
  if (!t) return t.error().message();
  auto out = t->Execute(data);
  return out ? *out : out.error().message();
}

// The data read from JSON text as a caller's document is.
inline std::string OutcomeOnJson(const std::string& text, const std::string& json) {
  auto data = base::ParseOrderedJson(json);
  if (!data) return "bad data: " + data.error().message();
  return Outcome(text, *data);
}

// One row: a template, the JSON data it runs on, the text or error it gives.
struct JsonCase {
  std::string text;
  std::string data;
  std::string want;
};

inline void ExpectOutcome(const JsonCase& c) {
  EXPECT_EQ(OutcomeOnJson(c.text, c.data), c.want) << c.text << " " << c.data;
}

}  // namespace pkg::vemo
