/*
 * Drives HttpClient over real connections to a FakePlatform that each test starts for itself. A
 * test registers a reply for a method and path, sends a request to the fake's address, then checks
 * the HttpReply or TransportError and, where it matters, the request the fake recorded. Any HTTP
 * status counts as a reply; the error side is for exchanges that broke down, timed out or had a
 * callback throw. The status phrase and address reading tests need no server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "fake_platform/fake_platform.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "support/hang.hpp"

namespace varnex::platform {
namespace {

using fake::FakePlatform;
using fake::Reply;
using namespace std::chrono_literals;
using testing_support::kFaultWait;
using testing_support::kHangBound;

TEST(HttpClient, SendsMethodHeadersInOrderAndBodyAndReadsTheWholeReply) {
  FakePlatform fake;
  // The route is registered without a query, yet it answers the request for "/api/thing?x=1"; the
  // recorded target keeps the query.
  fake.on("PATCH", "/api/thing").reply(Reply::json(201, R"({"ok":true})").with_header("X-Extra", "yes"));
  const HttpClient client(HttpClientOptions{.user_agent = "agent/1", .timeout = 5s});

  HttpRequest request{.method = "PATCH", .url = fake.url("/api/thing?x=1")};
  request.header("Cookie", "a=b").header("Authorization", "Bearer t").json_body(R"({"n":1})");
  auto reply = client.send(request);

  ASSERT_TRUE(reply) << reply.error().description;
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->reason, "Created");
  EXPECT_EQ(reply->body, R"({"ok":true})");
  // The fake sent "X-Extra", so this lookup also shows that header names are matched without
  // regard to case.
  EXPECT_EQ(reply->header("x-extra"), "yes");
  EXPECT_FALSE(reply->body_error);

  const auto got = fake.requests().at(0);
  EXPECT_EQ(got.method, "PATCH");
  EXPECT_EQ(got.target, "/api/thing?x=1");
  EXPECT_EQ(got.body, R"({"n":1})");
  EXPECT_EQ(got.header("user-agent"), "agent/1");
  EXPECT_EQ(got.header("content-type"), "application/json");
  // The caller's headers keep their order.
  std::vector<std::string> ours;
  // The recorded list also holds headers the client adds itself, such as User-Agent, so only the
  // caller's three are picked out. Content-Type comes last because json_body was called last. The
  // names are compared exactly, so their spelling must survive as well.
  for (const auto& [name, value] : got.headers) {
    if (name == "Cookie" || name == "Authorization" || name == "Content-Type") ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Cookie", "Authorization", "Content-Type"}));
  // libcurl can add "Expect: 100-continue" by itself and then wait for the server's go-ahead
  // before it sends the body.
  EXPECT_FALSE(got.header("expect"));
}

TEST(HttpClient, PlainClientSendsNoUserAgentAndPlatformClientSendsItsOwn) {
  FakePlatform fake;
  fake.on("GET", "/x").reply(Reply::text(200, "fine"));

  // The plain client goes first, so its request is got[0] below and the platform client's is
  // got[1].
  ASSERT_TRUE(HttpClient().send(HttpRequest{.url = fake.url("/x")}));
  ASSERT_TRUE(new_platform_client().client.send(HttpRequest{.url = fake.url("/x")}));

  const auto got = fake.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].header("user-agent"));
  EXPECT_EQ(got[1].header("user-agent"), "varnex-desktop/0.2.1");
}

// A caller has two things to check: that there is a reply at all, and then is_success() on it. The
// body of an error status is kept, since it may hold the reason.
TEST(HttpClient, ErrorStatusesAreRepliesNotFailures) {
  FakePlatform fake;
  fake.on("GET", "/gone").reply(Reply::text(404, "<html>nope</html>"));
  auto reply = HttpClient().send(HttpRequest{.url = fake.url("/gone")});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->body, "<html>nope</html>");
  EXPECT_FALSE(reply->is_success());
}

TEST(HttpClient, PerRequestTimeOutReplacesTheClientsAndFailureTextsNameNoAddress) {
  FakePlatform fake;
  fake.on("GET", "/slow").reply(Reply::never());
  // The client's own time-out lies past the bound: only the request's can end the call in time.
  const HttpClient client(HttpClientOptions{.timeout = kFaultWait});
  // Failure texts may end up in messages or logs, so neither the path nor the query value may
  // appear in them.
  const std::string secret_query = "/slow?token=s3cr3t-value";

  const auto started = std::chrono::steady_clock::now();
  auto reply = client.send(HttpRequest{.url = fake.url(secret_query), .timeout = 300ms});
  const auto waited = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().timed_out);
  // Had the client's own time-out been applied, the wait would have run on to kFaultWait, which is
  // longer than this bound.
  EXPECT_LT(waited, kHangBound) << "the request's time-out was not the one applied";
  EXPECT_TRUE(reply.error().description.starts_with("error sending request: ")) << reply.error().description;
  EXPECT_EQ(reply.error().description.find("s3cr3t"), std::string::npos) << reply.error().description;
  EXPECT_EQ(reply.error().description.find("/slow"), std::string::npos) << reply.error().description;
}

TEST(HttpClient, RefusedConnectionIsATransportFailure) {
  // Declared outside the block so that it outlives the fake. Once the block ends the server is
  // gone and its port, known to have been free for use, has no listener.
  int port;
  {
    FakePlatform gone;
    port = gone.port();
  }
  auto reply = HttpClient().send(HttpRequest{.url = "http://127.0.0.1:" + std::to_string(port) + "/x?k=v"});
  ASSERT_FALSE(reply);
  // A refusal comes at once and must not be reported as a time-out.
  EXPECT_FALSE(reply.error().timed_out);
  EXPECT_EQ(reply.error().description.find("k=v"), std::string::npos) << reply.error().description;
}

TEST(HttpClient, DroppedConnectionIsATransportFailure) {
  FakePlatform fake;
  fake.on("GET", "/drop").reply(Reply::closed());
  auto reply = HttpClient().send(HttpRequest{.url = fake.url("/drop")});
  ASSERT_FALSE(reply);
}

TEST(HttpClient, OneClientServesManyThreadsAtOnce) {
  FakePlatform fake;
  // Echoes the number from the query, so a reply handed to the wrong thread shows up as a wrong
  // body.
  fake.on("GET", "/n").handle([](const fake::RecordedRequest& r) {
    return Reply::text(200, r.query_param("i").value_or("?"));
  });
  const HttpClient client(HttpClientOptions{.timeout = 10s});
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        // Unique for each request, as k stays below 10: thread 2 on its fourth round sends 23.
        const std::string i = std::to_string(t * 10 + k);
        auto reply = client.send(HttpRequest{.url = fake.url("/n?i=" + i)});
        if (reply && reply->body == i) ++right;
      }
    });
  }
  // The threads use the client, the fake and the counter by reference, so they must end before the
  // count is read and before those objects are destroyed. Six threads of five requests give 30.
  for (auto& th : threads) th.join();
  EXPECT_EQ(right.load(), 30);
}

TEST(HttpClient, StatusTextsUseTheStandardPhrase) {
  // 599 and 299 have no standard phrase, so they get the placeholder text instead of one borrowed
  // from their class.
  const std::vector<std::pair<long, std::string>> cases = {
      {200, "200 OK"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_with_reason(status), text);
}

TEST(HttpClient, TheHeadIsSeenBeforeTheBodyAndTheBodyIsCapped) {
  FakePlatform server;
  const std::string body(1000, 'b');
  Reply held = Reply::bytes(200, body);
  // The fake sends the head and then withholds the body.
  held.hold_body = true;
  server.on("GET", "/held").reply(held);
  server.on("GET", "/plain").reply(Reply::bytes(200, body));
  // A chunked reply carries no Content-Length, so its declared length is empty and the cap can
  // only be applied to the bytes as they arrive.
  server.on("GET", "/chunked").reply(Reply::chunked_bytes(200, body));
  const HttpClient client({.timeout = 10s});
  // cap goes into max_body_bytes, where empty means no limit, and refuse_head makes on_head return
  // false. The last three fields are what the reply must show: the length announced in its head,
  // the bytes kept and whether the cap was passed.
  struct Case {
    const char* label;
    const char* path;
    std::optional<std::uint64_t> cap;
    bool refuse_head;
    std::optional<std::uint64_t> declared;
    std::size_t body_bytes;
    bool over;
  };
  // The cap is inclusive: 1000 bytes under a cap of 1000 pass whole, while a cap of 999 keeps the
  // first 999 and marks the reply as over.
  const Case cases[] = {
      // The body never comes: only a decision on the head can end this one.
      {"refused on its head", "/held", std::nullopt, true, 1000, 0, false},
      {"declared, within the cap", "/plain", 1000, false, 1000, 1000, false},
      {"declared, past the cap", "/plain", 999, false, 1000, 999, true},
      {"chunked, within the cap", "/chunked", 1000, false, std::nullopt, 1000, false},
      {"chunked, past the cap", "/chunked", 10, false, std::nullopt, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest request{.url = server.url(c.path)};
    request.max_body_bytes = c.cap;
    std::optional<long> seen_status;
    request.on_head = [&](const HttpReply& head) {
      seen_status = head.status;
      EXPECT_TRUE(head.body.empty());
      // Returning false ends the exchange at the head; true lets the body follow.
      return !c.refuse_head;
    };
    const auto started = std::chrono::steady_clock::now();
    auto reply = client.send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound) << "waited for the body";
    // Neither a refused head nor a body past its cap is a transport failure; both come back as
    // replies with a flag set.
    ASSERT_TRUE(reply) << reply.error().description;
    EXPECT_EQ(seen_status, 200);
    EXPECT_EQ(reply->declared_length, c.declared);
    EXPECT_EQ(reply->stopped_at_head, c.refuse_head);
    EXPECT_EQ(reply->body.size(), c.body_bytes);
    EXPECT_EQ(reply->body_over_limit, c.over);
    // A body cut at its cap also sets body_error, while stopping at the head does not.
    EXPECT_EQ(reply->body_error.has_value(), c.over);
  }
}

// The caller's callbacks run inside libcurl's C frames: whatever they throw
// is kept there and reported as the request's failure once libcurl has
// returned (under the sanitizers, an exception unwound through libcurl
// leaves its handles behind and shows as a leak or a crash).
TEST(HttpClient, ACallbackThatThrowsFailsItsRequestWithoutUnwindingThroughLibcurl) {
  FakePlatform fake;
  fake.on("GET", "/file").reply(Reply::bytes(200, std::string(200000, 'b')));
  // The callbacks take different arguments, so the lambda accepts any. The explicit bool is needed
  // because a body that only throws would otherwise be deduced as void.
  const auto thrower = [](const char* what) { return [what](auto&&...) -> bool { throw std::runtime_error(what); }; };
  struct Case {
    const char* name;
    std::string thrown;
    std::function<std::expected<HttpReply, TransportError>(const HttpClient&)> exchange;
  };
  const std::vector<Case> cases = {
      {"the head's look", "the head's look failed",
       [&](const HttpClient& client) {
         HttpRequest request{.url = fake.url("/file")};
         request.on_head = thrower("the head's look failed");
         return client.send(request);
       }},
      {"the body's start", "start failed",
       [&](const HttpClient& client) {
         const BodySink sink{.started = thrower("start failed"), .chunk = [](std::string_view) { return true; }};
         return client.stream(HttpRequest{.url = fake.url("/file")}, sink);
       }},
      {"a body chunk (the updater's progress)", "the progress event failed",
       [&](const HttpClient& client) {
         // No started callback is set here, so the exception can only come from the chunk.
         const BodySink sink{.chunk = thrower("the progress event failed")};
         return client.stream(HttpRequest{.url = fake.url("/file")}, sink);
       }},
  };
  // A client of its own per case, so each kind is seen on its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpClient client(HttpClientOptions{.timeout = 10s});
    const auto reply = c.exchange(client);
    EXPECT_FALSE(reply);
    // Checked with an if and not an ASSERT, so that the follow-up request and the leak check still
    // run after a failure.
    if (!reply) {
      EXPECT_EQ(reply.error().description, "error sending request: " + c.thrown);
      EXPECT_EQ(reply.error().detail, c.thrown);
      EXPECT_FALSE(reply.error().timed_out);
    }
    // The client's pool is whole: the next request on it works.
    const auto next = client.send(HttpRequest{.url = fake.url("/file")});
    EXPECT_TRUE(next) << next.error().description;
    if (next) {
      EXPECT_EQ(next->body.size(), 200000U);
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  // Every case's client has been destroyed by now, so a handle still allocated and unreachable was
  // left by a failed request.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a request left libcurl's handles behind";
#endif
}

TEST(HttpClient, TheTransportReadsAddressesItsOwnWay) {
  // The address names no port, so 443 comes from the scheme. The query is not part of the path.
  const auto plain = transport_url_view("https://Host.example/a/b?x=1");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, "https");
  EXPECT_EQ(plain->port, 443);
  EXPECT_EQ(plain->path, "/a/b");
  EXPECT_FALSE(plain->has_userinfo);
  // Where the browser rules end the host at "\", the transport reads a user name.
  const auto odd = transport_url_view("https://good\\@evil.example/x");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->host, "evil.example");
  EXPECT_TRUE(odd->has_userinfo);
  EXPECT_FALSE(transport_url_view("not an address"));
}

}  // namespace
}  // namespace varnex::platform
