// Table cases for the record readers: a JSON input and what reading it
// gives, either the record written back compactly or "error: " followed by
// the reader's message (the position is the JSON layer's concern).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace records_test {

using Outcome = std::string (*)(std::string_view input);

// From JSON text, as answers and files are read.
template <class T>
std::string from_text(std::string_view input) {
  auto read = varnex::json::read_json<T>(input);
  if (!read) return "error: " + read.error().message;
  return varnex::json::to_json_text(*read);
}

// From a parsed value, as the profile records are read.
template <class T>
std::string from_value(std::string_view input) {
  auto read = varnex::json::read_json<T>(nlohmann::json::parse(input));
  if (!read) return "error: " + read.error().message;
  return varnex::json::to_json_text(*read);
}

// Inserts members before the closing brace of an object text.
inline std::string with(const std::string& object, const std::string& members) {
  return object.substr(0, object.size() - 1) + "," + members + "}";
}

struct Case {
  const char* name;
  Outcome outcome;
  std::string input;
  std::string expected;
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Every family's table is an instantiation of this one test (cases_test.cpp).
class RecordCases : public testing::TestWithParam<Case> {};

}  // namespace records_test
