// The loopback platform with a signed-in account, and one way to run any of
// the Passport, profile, report and connection commands and compare what it
// answered (as the JSON the page gets) or the error it gave.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform/auth_routes.hpp"
#include "fake_platform/fake_platform.hpp"
#include "records/json/json.hpp"

namespace varnex::passport_testing {

inline constexpr std::string_view kId = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
inline constexpr std::string_view kIdUpper = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";
inline constexpr std::string_view kOtherId = "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6";

// What a command answered: its value as the compact JSON text the page
// gets, or its error.
struct Outcome {
  std::optional<std::string> value;
  std::optional<AppError> error;
};

template <class T>
Outcome outcome_of(const Result<T>& result) {
  if (!result) return {std::nullopt, result.error()};
  return {json::to_json_text(*result), std::nullopt};
}

// One request case: the route scripted, the command run, and what it must
// answer. `sent` (when given) checks the one request that went out.
struct RequestCase {
  std::string name;
  std::string method;
  std::string path;
  fake::Reply reply;
  std::function<Outcome()> run;
  std::optional<std::string> value;  // expected answer (members in order), or
  std::optional<AppError> error;        // expected error
  std::function<void(const fake::RecordedRequest&)> sent{};
  std::size_t requests = 1;  // to method + path
};

class PassportWorld : public ::testing::Test {
 protected:
  PassportWorld() { sign_in.sign_in_as(); }

  void run_cases(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
      server.clear_requests();
      server.clear_routes();
      sign_in.sign_in_as();
      if (!c.path.empty()) server.on(c.method, c.path).reply(c.reply);
      const Outcome got = c.run();
      if (c.error) {
        ASSERT_TRUE(got.error.has_value()) << c.name << ": answered " << *got.value;
        EXPECT_EQ(*got.error, *c.error) << c.name << ": " << error_message(*got.error);
      } else {
        ASSERT_TRUE(got.value.has_value()) << c.name << ": " << error_message(*got.error);
        EXPECT_EQ(*got.value, *c.value) << c.name;
      }
      const std::string path = c.path.substr(0, c.path.find('?'));
      const auto sent = c.path.empty() ? std::vector<fake::RecordedRequest>{} : server.requests_to(c.method, path);
      EXPECT_EQ(sent.size(), c.requests) << c.name;
      if (c.sent && !sent.empty()) c.sent(sent.front());
    }
  }

  // Requests other than the sign-in's own.
  std::size_t platform_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.starts_with("/api/") ? 1 : 0;
    return n;
  }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

}  // namespace varnex::passport_testing
