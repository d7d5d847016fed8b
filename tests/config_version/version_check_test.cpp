/*
 * Checks how a version text is parsed and how the platform's declared minimum turns into a
 * current, blocked or unknown status for this app, which runs as 0.2.1 here. client_version_status
 * asks the fake platform through a cache, and the cache reads its age from the fake clock, so
 * expiry is tested without waiting. A platform that fails or sends something unreadable leads to
 * unknown instead of an error. The last case is the exception that spends real time, since it
 * measures the request's time limit.
 */
#include <gtest/gtest.h>

#include "fake_platform/auth_routes.hpp"
#include "support/hang.hpp"
#include "version/version_check.hpp"

namespace varnex::version {
namespace {

using fake::Reply;
using namespace std::chrono_literals;

TEST(ParseVersion, AcceptsThreeNumbersWithOptionalVAndSuffix) {
  // Outer blanks, one lower-case v, leading zeros and a suffix after - or + are accepted and leave
  // just the three numbers. Each number must fit 64 unsigned bits: 18446744073709551615 is the
  // largest that passes, and one more gives nullopt instead of wrapping to 0.
  const std::vector<std::pair<std::string, std::optional<VersionTriple>>> cases = {
      {"0.2.1", VersionTriple{0, 2, 1}},
      {"  v0.2.1 \t", VersionTriple{0, 2, 1}},
      {"0.2.1-beta.3", VersionTriple{0, 2, 1}},
      {"0.2.1+build7", VersionTriple{0, 2, 1}},
      {"01.002.0003", VersionTriple{1, 2, 3}},
      {"18446744073709551615.0.0", VersionTriple{18446744073709551615ull, 0, 0}},
      {"0.2", std::nullopt},
      {"0.2.1.0", std::nullopt},
      {"1..2", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"v 1.2.3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"-1.2.3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << text;
}

TEST(VersionStatusJson, TaggedWithKindAndNullsForAbsentTexts) {
  // Whole texts are compared, so the member order is fixed too, and an absent text is written as
  // null, not left out.
  EXPECT_EQ(write_client_version_status(Current{true, "0.3.0", std::nullopt}),
            R"({"kind":"current","update_available":true,"latest":"0.3.0","download_url":null})");
  EXPECT_EQ(write_client_version_status(Blocked{"0.2.1", "0.3.0-rc.1", "https://d.example/x"}),
            R"({"kind":"blocked","current":"0.2.1","minimum":"0.3.0-rc.1","download_url":"https://d.example/x"})");
  EXPECT_EQ(write_client_version_status(Unknown{}), R"({"kind":"unknown"})");
}

class VersionCheck : public ::testing::Test {
 protected:
  // Builds a cache for each reply, because a shared one would repeat the first row's status for
  // five minutes and the later rows would never be asked.
  ClientVersionStatus check_fresh(Reply reply) {
    VersionCheckCache fresh(sign_in.clock());
    server.on("GET", "/api/desktop/version").reply(std::move(reply));
    return client_version_status(fresh);
  }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(VersionCheck, StatusesFromThePlatformsDeclaration) {
  struct Case {
    Reply reply;
    ClientVersionStatus expected;
  };
  // Comparison is by number and without the suffix: 0.10.0 is newer than 0.2.1, and 0.3.0-rc.1
  // blocks like 0.3.0 while its text is passed on unchanged. An unreadable latest version merely
  // means no update is offered. A 500 whose body demands 9.0.0 still blocks, but a 404 whose
  // minimum is met gives unknown, not current.
  const std::vector<Case> cases = {
      {Reply::json(200, R"({"minSupportedVersion":"v0.2.1","latestVersion":"0.2.1"})"),
       Current{false, "0.2.1", std::nullopt}},
      {Reply::json(200, R"({"minSupportedVersion":"0.3.0-rc.1","downloadUrl":"https://d.example"})"),
       Blocked{"0.2.1", "0.3.0-rc.1", "https://d.example"}},
      {Reply::json(200, R"({"minSupportedVersion":"0.1.0","latestVersion":"0.10.0","downloadUrl":"u"})"),
       Current{true, "0.10.0", "u"}},
      {Reply::json(200, R"({"minSupportedVersion":"0.1.0","latestVersion":"soon"})"), Current{false, "soon", std::nullopt}},
      {Reply::json(200, R"(["0.1.0",null,"u"])"), Current{false, std::nullopt, "u"}},
      {Reply::json(500, R"({"minSupportedVersion":"9.0.0"})"), Blocked{"0.2.1", "9.0.0", std::nullopt}},
      {Reply::json(200, R"({"minSupportedVersion":"0.2"})"), Unknown{}},
      {Reply::json(200, R"({"minSupportedVersion":"18446744073709551616.0.0"})"), Unknown{}},
      {Reply::json(200, "{}"), Unknown{}},
      {Reply::json(200, R"({"minSupportedVersion":1})"), Unknown{}},
      {Reply::json(200, R"({"minSupportedVersion":"0.1.0","minSupportedVersion":"0.1.0"})"), Unknown{}},
      {Reply::json(404, R"({"minSupportedVersion":"0.1.0"})"), Unknown{}},
      {Reply::text(502, "<html>bad gateway</html>"), Unknown{}},
      {Reply::closed(), Unknown{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index is printed on failure because the rows have no names.
    EXPECT_EQ(check_fresh(cases[i].reply), cases[i].expected) << "case " << i;
  }
  const auto sent = server.requests().at(0);
  EXPECT_FALSE(sent.header("user-agent"));
  EXPECT_FALSE(sent.header("authorization"));
  EXPECT_FALSE(sent.header("cookie"));
}

TEST_F(VersionCheck, OneAnswerServesFiveMinutesUnknownIncluded) {
  server.on("GET", "/api/desktop/version")
      .reply(Reply::json(200, "{}"))
      .then(Reply::json(200, R"({"minSupportedVersion":"0.1.0"})"));
  VersionCheckCache& cache = sign_in.version_check();
  // The empty object has no minimum, so the status is unknown, and that is stored like any other
  // answer.
  EXPECT_EQ(client_version_status(cache), ClientVersionStatus(Unknown{}));
  sign_in.clock().advance(299s);
  EXPECT_EQ(client_version_status(cache), ClientVersionStatus(Unknown{}));
  EXPECT_EQ(server.requests().size(), 1u);
  // 299 + 1 = 300 seconds: an answer exactly five minutes old has expired, and the second reply is
  // fetched.
  sign_in.clock().advance(1s);
  EXPECT_EQ(client_version_status(cache), ClientVersionStatus(Current{false, std::nullopt, std::nullopt}));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(VersionCheck, ASlowPlatformGivesUnknownWithinTenSeconds) {
  server.on("GET", "/api/desktop/version").reply(Reply::never());
  VersionCheckCache& cache = sign_in.version_check();
  // The wait happens in real time, so the fake clock cannot measure it.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client_version_status(cache), ClientVersionStatus(Unknown{}));
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the call really waited for its limit and did not fail early; one
  // second of slack allows for timer differences.
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, testing_support::kHangBound) << "the ten-second limit was not applied";
}

}  // namespace
}  // namespace varnex::version
