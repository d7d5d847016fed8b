/*
 * Tests how the platform's health address is probed and how the outcome is put into words. The
 * fixture starts a local server and points VARNEX_PLATFORM_URL at it; its tests give the server a
 * reply and then call the probe, which takes its target from that variable. The remaining test
 * sets an unusable address to show that the failure still names what was configured.
 */
#include <gtest/gtest.h>

#include "computer_checks/computer_checks.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/run_routes.hpp"
#include "support/hang.hpp"

namespace varnex::computer_checks {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using records::CheckStatus;

class Reachability : public ::testing::Test {
 protected:
  fake::FakePlatform server;
  // The added slash shows that a base address ending in one still reaches the health path. server
  // must stay declared before env, whose value is taken from it.
  fake::ScopedEnv env{"VARNEX_PLATFORM_URL", server.base_url() + "/"};
};

TEST_F(Reachability, AnyAnswerBelow500Passes) {
  // The probe asks whether the platform answers, not whether it accepts the request: 401 and 404
  // pass as 200 does, and 499 is the last passing status before 500.
  for (const int status : {200, 301, 401, 404, 499}) {
    server.on("GET", fake::kHealthPath).reply(Reply::status_only(status));
    const auto check = probe_platform_reachable(3s);
    EXPECT_EQ(check.id, "network");
    EXPECT_EQ(check.label, "Connection to Varnex");
    EXPECT_EQ(check.status, CheckStatus::pass) << status;
    EXPECT_TRUE(check.detail.starts_with("127.0.0.1 answered in ")) << check.detail;
    EXPECT_TRUE(check.detail.ends_with(" ms")) << check.detail;
    EXPECT_EQ(check.fix, std::nullopt);
  }
  const auto sent = server.requests_to("GET", fake::kHealthPath);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].header("User-Agent"), "varnex-desktop/0.2.1");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("Cookie"), std::nullopt);
}

TEST_F(Reachability, ServerErrorsFailWithTheirFix) {
  for (const int status : {500, 502, 503, 599}) {
    server.on("GET", fake::kHealthPath).reply(Reply::status_only(status));
    const auto check = probe_platform_reachable(3s);
    EXPECT_EQ(check.status, CheckStatus::fail);
    EXPECT_EQ(check.detail, "127.0.0.1 is reachable but answered HTTP " + std::to_string(status));
    EXPECT_EQ(check.fix, "Varnex is having a problem right now. Wait a minute and check again; nothing has started.");
  }
}

TEST_F(Reachability, ASilentPlatformFailsWithinTheLimit) {
  server.on("GET", fake::kHealthPath).reply(Reply::never());
  const auto begin = std::chrono::steady_clock::now();
  const auto check = probe_platform_reachable(700ms);
  const auto took = std::chrono::steady_clock::now() - begin;
  // The lower bound rules out an early failure, such as a refused connection, being taken for the
  // time limit.
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, testing_support::kHangBound) << "the limit was not applied";
  EXPECT_EQ(check.status, CheckStatus::fail);
  EXPECT_TRUE(check.detail.starts_with("Could not reach 127.0.0.1: ")) << check.detail;
  EXPECT_EQ(check.fix,
            "Check that this computer is online. If you use a VPN, proxy or company firewall, allow 127.0.0.1, then "
            "check again.");
}

TEST(ReachabilityHost, TheHostOrTheWholeText) {
  // Scheme, port and path are dropped from a URL; text that is not a URL comes back whole, so the
  // message can still show it.
  EXPECT_EQ(host_label("https://app.varnex.ai:8443/base"), "app.varnex.ai");
  EXPECT_EQ(host_label("not a url"), "not a url");
  fake::ScopedEnv env{"VARNEX_PLATFORM_URL", "not a url"};
  const auto check = probe_platform_reachable(2s);
  EXPECT_EQ(check.status, CheckStatus::fail);
  EXPECT_TRUE(check.detail.starts_with("Could not reach not a url: ")) << check.detail;
}

}  // namespace
}  // namespace varnex::computer_checks
