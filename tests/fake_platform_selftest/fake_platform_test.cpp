// The loopback platform, checked from outside with plain libcurl requests.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/fake_platform.hpp"
#include "support/hang.hpp"

namespace varnex::fake {
namespace {

using namespace std::chrono_literals;

// libcurl's global set-up must not race the client threads of the tests.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
// Setting this variable registers the environment during static initialisation, before the tests
// run. googletest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const curl_environment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// When no answer came, `status` is 0 and `code` tells why. `new_connections` is 0 when the request
// went over a connection that was already open.
struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> header_lines;
  std::chrono::milliseconds elapsed{0};
  long new_connections = 0;
};

// The setters return the object itself, so a request is written as one chained expression and
// handed to perform().
struct Call {
  std::string method;
  std::string url;
  std::vector<std::string> headers;
  // No value means that no body is set at all; an empty string sends a body of length 0. A chunked
  // call must have a value, since perform() reads it unchecked.
  std::optional<std::string> body;
  bool chunked = false;
  long timeout_ms = 5000;

  Call(std::string m, std::string u) : method(std::move(m)), url(std::move(u)) {}
  Call& with_headers(std::vector<std::string> h) {
    headers = std::move(h);
    return *this;
  }
  Call& with_body(std::string b, bool as_chunks = false) {
    body = std::move(b);
    chunked = as_chunks;
    return *this;
  }
  Call& timeout(long ms) {
    timeout_ms = ms;
    return *this;
  }
};

// Called once per piece as data arrives, so it appends. It must return the full count or libcurl
// ends the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// libcurl passes one whole line per call with its line ending. That is stripped so tests can
// compare plain text, and the empty line that closes the header block is dropped. Status lines are
// kept too.
std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
  return size * n;
}

// A view of the body and how much of it has been sent; the viewed text must live until the
// transfer is over.
struct Upload {
  std::string_view data;
  std::size_t pos = 0;
};

// Hands out at most 7 bytes per call: 36 characters go as five pieces of 7 and one of 1. The next
// call returns 0, which tells libcurl that the body is complete.
std::size_t feed_body(char* buf, std::size_t size, std::size_t n, void* in) {
  auto* up = static_cast<Upload*>(in);
  // Small pieces so a chunked upload really has several chunks.
  const std::size_t len = std::min({size * n, up->data.size() - up->pos, std::size_t(7)});
  std::memcpy(buf, up->data.data() + up->pos, len);
  up->pos += len;
  return len;
}

// One request; `handle` may be reused to keep the connection alive.
Response perform(const Call& call, CURL* handle = nullptr) {
  // A handle passed in stays the caller's and keeps its connection and options; one made here is
  // cleaned up at the end.
  CURL* curl = handle != nullptr ? handle : curl_easy_init();
  Response r;
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  Upload upload;
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  // Sets the method by name, because the body options below would otherwise choose PUT or POST by
  // themselves.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // Keeps libcurl from using signals for its time-outs, as several tests send requests from more
  // than one thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.header_lines);
  if (call.chunked) {
    upload.data = *call.body;
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, feed_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    // The length isn't given to libcurl, so the body goes out in chunks.
    headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
  } else if (call.body) {
    // libcurl keeps only the pointer, which is fine as `call` outlives the transfer. The explicit
    // size lets a body contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const auto start = std::chrono::steady_clock::now();
  r.code = curl_easy_perform(curl);
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &r.new_connections);
  // The list is freed next, and a reused handle would keep pointing at it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (handle == nullptr) curl_easy_cleanup(curl);
  return r;
}

Response get(const FakePlatform& fake, std::string_view target) { return perform(Call("GET", fake.url(target))); }

// Compares whole lines exactly, including the case of the header name.
bool has_header_line(const Response& r, std::string_view line) {
  return std::find(r.header_lines.begin(), r.header_lines.end(), line) != r.header_lines.end();
}

TEST(FakePlatform, ServesScriptedReplyAndRecordsTheRequestAsSent) {
  FakePlatform fake;
  fake.on("POST", "/api/eng/tasks/abc/drafts")
      .reply(Reply::json(201, R"({"ok":true})").with_header("X-Request-Id", "r-1"));

  // The length is given because the text has a NUL inside: 6 + 1 + 6 + 1 = 14 bytes. Without it
  // the string would end after the line break.
  const std::string body("line\r\n\0binary\xff", 14);
  const Response r = perform(Call("POST", fake.url("/api/eng/tasks/abc/drafts?rev=3&x=a%20b"))
                                 .with_headers({"X-Second: 2", "Authorization: Bearer tok", "x-second: 3",
                                                "Content-Type: application/octet-stream"})
                                 .with_body(body));
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_TRUE(has_header_line(r, "X-Request-Id: r-1"));
  EXPECT_TRUE(has_header_line(r, "Content-Type: application/json"));

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  const RecordedRequest& req = log[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/eng/tasks/abc/drafts?rev=3&x=a%20b");
  EXPECT_EQ(req.path, "/api/eng/tasks/abc/drafts");
  EXPECT_EQ(req.query, "rev=3&x=a%20b");
  EXPECT_EQ(req.query_param("x"), "a b");
  EXPECT_EQ(req.query_param("missing"), std::nullopt);
  EXPECT_EQ(req.body, body);
  // Our headers keep the order and spelling the client used.
  std::vector<std::pair<std::string, std::string>> ours;
  // libcurl sends headers of its own as well, so only the ones under test are picked out before
  // comparing.
  for (const auto& h : req.headers) {
    if (h.first == "X-Second" || h.first == "x-second" || h.first == "Authorization") ours.push_back(h);
  }
  const HeaderList expected = {{"X-Second", "2"}, {"Authorization", "Bearer tok"}, {"x-second", "3"}};
  EXPECT_EQ(ours, expected);
  // Lookup by name ignores case although the list keeps the spelling, so X-SECOND below finds both
  // X-Second and x-second, in the order sent.
  EXPECT_EQ(req.header("authorization"), "Bearer tok");
  EXPECT_EQ(req.header_values("X-SECOND"), (std::vector<std::string>{"2", "3"}));
}

TEST(FakePlatform, RouteSequenceAdvancesPerCallAndRepeatsItsLastStep) {
  FakePlatform fake;
  fake.on("GET", "/api/desktop/config")
      .reply(Reply::json(500, R"({"error":"x"})"))
      .then(Reply::json(200, R"({"n":1})"));

  // One handle: the calls share a kept-alive connection, and each is still
  // recorded on its own.
  CURL* curl = curl_easy_init();
  std::vector<long> statuses;
  long connections = 0;
  for (int i = 0; i < 3; ++i) {
    const Response r =
        perform(Call("GET", fake.url("/api/desktop/config")).with_headers({"X-Call: " + std::to_string(i)}), curl);
    ASSERT_EQ(r.code, CURLE_OK);
    statuses.push_back(r.status);
    // Only the first call opens a connection, so the sum over the three calls is 1 + 0 + 0.
    connections += r.new_connections;
  }
  curl_easy_cleanup(curl);
  // Two steps are scripted and three calls made, so the third has to repeat the 200.
  EXPECT_EQ(statuses, (std::vector<long>{500, 200, 200}));
  EXPECT_EQ(connections, 1);
  const auto log = fake.requests_to("GET", "/api/desktop/config");
  ASSERT_EQ(log.size(), 3u);
  // X-Call carries the loop number, which shows that the log holds the calls in order and mixes no
  // headers between them.
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].header_values("X-Call"), std::vector<std::string>{std::to_string(i)});
  }

  // Scripting the route again starts a new sequence.
  fake.on("GET", "/api/desktop/config").reply(Reply::status_only(204));
  // The old sequence had reached its repeating 200, so a 204 proves that it was replaced and not
  // extended.
  EXPECT_EQ(get(fake, "/api/desktop/config").status, 204);
}

// The route with a query is scripted before the general one, the longer prefix after the shorter.
// Both must win, so neither the first nor the last scripted route may win by its position alone.
TEST(FakePlatform, RoutesMatchByMethodPathQueryAndPrefix) {
  FakePlatform fake;
  fake.on("POST", "/auth/v1/token?grant_type=refresh_token").reply(Reply::text(200, "refresh"));
  fake.on("POST", "/auth/v1/token").reply(Reply::text(200, "any query"));
  fake.on("PUT", "/storage/v1/object/upload/sign/*").reply(Reply::text(200, "storage"));
  fake.on("PUT", "/storage/v1/object/upload/sign/eng-submissions/*").reply(Reply::text(200, "submissions"));
  fake.on("GET", "/api/profile").reply(Reply::text(200, "profile"));

  // `body` is compared only for status 200; for the 404 cases it stays empty and is not checked.
  struct Case {
    std::string method;
    std::string target;
    long status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/auth/v1/token?grant_type=refresh_token", 200, "refresh"},
      {"POST", "/auth/v1/token?grant_type=password", 200, "any query"},
      {"POST", "/auth/v1/token", 200, "any query"},
      {"PUT", "/storage/v1/object/upload/sign/other/f.zip?token=t", 200, "storage"},
      {"PUT", "/storage/v1/object/upload/sign/eng-submissions/a/b.zip?token=t", 200, "submissions"},
      {"GET", "/api/profile?x=1", 200, "profile"},
      {"POST", "/api/profile", 404, ""},
      {"GET", "/api/profile/", 404, ""},
      {"GET", "/api/unscripted", 404, ""},
  };
  for (const auto& c : cases) {
    // Every case sends an empty body, the GET ones too, so one call form serves all methods.
    const Response r = perform(Call(c.method, fake.url(c.target)).with_body(""));
    ASSERT_EQ(r.code, CURLE_OK) << c.target;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
  // Requests that matched no route are recorded as well.
  EXPECT_EQ(fake.requests().size(), cases.size());

  fake.clear_routes();
  EXPECT_EQ(get(fake, "/api/profile").status, 404);
}

TEST(FakePlatform, ResponderComputesTheReplyFromTheRequest) {
  FakePlatform fake;
  // The reply is built from this request's own body and header, so the answer shows that the
  // responder was given both.
  fake.on("POST", "/echo").handle([](const RecordedRequest& req) {
    return Reply::json_value(200, {{"got", req.json()["name"]}, {"auth", req.header("Authorization").value_or("")}});
  });
  const Response r = perform(
      Call("POST", fake.url("/echo")).with_headers({"Authorization: Bearer t"}).with_body(R"({"name":"ada"})"));
  EXPECT_EQ(r.status, 200);
  // Compared as parsed values, so the order of the members in the text doesn't matter.
  EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"got", "ada"}, {"auth", "Bearer t"}}));
}

TEST(FakePlatform, UploadBodiesArriveWhole) {
  struct Case {
    const char* name;
    std::string body;
    bool chunked;
    std::string content_type = "application/octet-stream";
  };
  const std::string multipart =
      "--xyz\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\n{\"a\":1}\r\n--xyz--\r\n";
  // The 3 bytes beyond 5 MiB keep the body from ending on a round block boundary.
  std::string big(5 * 1024 * 1024 + 3, '\0');
  // The pattern repeats only every 251 bytes, a prime, so a block of a power-of-two size that is
  // lost or swapped changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"chunked in small pieces", "0123456789abcdefghijklmnopqrstuvwxyz", true},
      {"five megabytes with 100-continue", big, false},
      {"large form body", std::string(20000, 'a'), false, "application/x-www-form-urlencoded"},
      {"multipart", multipart, false, "multipart/form-data; boundary=xyz"},
  };
  FakePlatform fake;
  fake.on("PUT", "/upload").reply(Reply::status_only(200));
  for (const auto& c : cases) {
    // Each case then finds exactly its own request in the log.
    fake.clear_requests();
    const Response r = perform(Call("PUT", fake.url("/upload"))
                                   .with_headers({"Content-Type: " + c.content_type})
                                   .with_body(c.body, c.chunked)
                                   .timeout(20000));
    ASSERT_EQ(r.code, CURLE_OK) << c.name;
    EXPECT_EQ(r.status, 200) << c.name;
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u) << c.name;
    // A plain truth check with the size in the message keeps megabytes of body out of a failure
    // report.
    EXPECT_TRUE(log[0].body == c.body) << c.name << ": got " << log[0].body.size() << " bytes";
  }
}

TEST(FakePlatform, DelayedSilentAndClosedReplies) {
  FakePlatform fake;
  fake.on("GET", "/slow").reply(Reply::text(200, "late").after(300ms));
  fake.on("GET", "/silent").reply(Reply::never());
  fake.on("GET", "/closed").reply(Reply::closed());

  const Response slow = perform(Call("GET", fake.url("/slow")));
  EXPECT_EQ(slow.code, CURLE_OK);
  EXPECT_EQ(slow.body, "late");
  // Only a lower bound is checked, since a busy machine may take longer but the reply may never
  // come before its delay.
  EXPECT_GE(slow.elapsed, 300ms);

  // The client gives up after 100 ms, well within the 300 ms delay.
  const Response impatient = perform(Call("GET", fake.url("/slow")).timeout(100));
  EXPECT_EQ(impatient.code, CURLE_OPERATION_TIMEDOUT);

  const Response silent = perform(Call("GET", fake.url("/silent")).timeout(200));
  EXPECT_EQ(silent.code, CURLE_OPERATION_TIMEDOUT);

  const Response closed = perform(Call("GET", fake.url("/closed")));
  // libcurl reports this code when the connection is closed without a single byte of answer.
  EXPECT_EQ(closed.code, CURLE_GOT_NOTHING);

  // Each was recorded when it arrived, whether or not it was answered.
  EXPECT_EQ(fake.requests().size(), 4u);
}

TEST(FakePlatform, StopReleasesHeldConnectionsPromptly) {
  // Held by pointer so that the test chooses the moment of destruction, while the client is still
  // waiting.
  auto fake = std::make_unique<FakePlatform>();
  fake->on("GET", "/silent").reply(Reply::never());
  // Taken before the thread starts, so the client uses only this text and not the platform that is
  // being destroyed.
  const std::string url = fake->url("/silent");
  Response held;
  // The client would wait minutes on its own: an answer before its time-out
  // is the server letting go.
  const long patience =
      std::chrono::duration_cast<std::chrono::milliseconds>(varnex::testing_support::kFaultWait).count();
  std::thread client([&] { held = perform(Call("GET", url).timeout(patience)); });
  // The stop must meet a connection that is already held, so the test first waits for the request
  // to arrive.
  ASSERT_TRUE(fake->wait_for_requests(1));
  const auto stopping = std::chrono::steady_clock::now();
  fake.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, varnex::testing_support::kHangBound)
      << "the stop waited for the silent connection";
  // `held` is written by the client thread, so it may be read only after the join.
  client.join();
  EXPECT_NE(held.code, CURLE_OK);
  // A time-out here would mean that the client ended the wait; any other error shows that the
  // server closed the connection.
  EXPECT_NE(held.code, CURLE_OPERATION_TIMEDOUT) << "the server held the connection until the client gave up";
}

TEST(FakePlatform, WaitsForConcurrentRequests) {
  FakePlatform fake;
  fake.on("GET", "/ping").reply(Reply::text(200, "pong").after(50ms));
  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  // Sized before the threads start, so each writes its own element and the vector never moves.
  std::vector<Response> results(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { results[i] = get(fake, "/ping?i=" + std::to_string(i)); });
  }
  // Waits for arrivals, not answers: the joins below are what make `results` complete.
  EXPECT_TRUE(fake.wait_for_requests(kClients));
  for (auto& t : clients) t.join();
  for (const auto& r : results) EXPECT_EQ(r.body, "pong");
  // Only 8 requests were sent, so waiting for a ninth runs out after 100 ms and returns false.
  EXPECT_FALSE(fake.wait_for_requests(kClients + 1, 100ms));
}

TEST(FakePlatformRoutes, JsonRoutesScriptTheServer) {
  FakePlatform fake;
  load_routes(fake, R"({"routes": [
    {"method": "GET", "path": "/api/desktop/version", "replies": [
      {"status": 200, "json": {"minimum": "0.3.0"}},
      {"status": 503, "headers": {"Retry-After": "1"}, "body": "busy"}]},
    {"method": "GET", "path": "/gone", "replies": [{"disconnect": true}]}
  ]})");
  const Response first = get(fake, "/api/desktop/version");
  EXPECT_EQ(first.status, 200);
  // The route's JSON is written out again in compact form, so the space after the colon in the
  // file is gone.
  EXPECT_EQ(first.body, R"({"minimum":"0.3.0"})");
  EXPECT_TRUE(has_header_line(first, "Content-Type: application/json"));
  const Response second = get(fake, "/api/desktop/version");
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, "busy");
  EXPECT_TRUE(has_header_line(second, "Retry-After: 1"));
  EXPECT_EQ(get(fake, "/gone").code, CURLE_GOT_NOTHING);
}

TEST(FakePlatformRoutes, RepliesReportTheDigestOfTheLatestPut) {
  FakePlatform fake;
  load_routes(fake, R"({"routes": [
    {"method": "PUT", "path": "/store/*", "replies": [{"status": 200, "json": {}}]},
    {"method": "POST", "path": "/check", "replies": [{"status": 200,
      "json": {"sha256": "{last_put_sha256}", "again": "={last_put_sha256}="}}]}
  ]})");
  // No PUT has arrived yet, so the marker becomes an empty text in both places.
  EXPECT_EQ(perform(Call("POST", fake.url("/check")).with_body("{}")).body, R"({"sha256":"","again":"=="})");
  ASSERT_EQ(perform(Call("PUT", fake.url("/store/a")).with_body("first")).status, 200);
  ASSERT_EQ(perform(Call("PUT", fake.url("/store/b")).with_body("abc")).status, 200);
  // The SHA-256 of "abc", the body of the second PUT; the digest of "first" would mean that the
  // older one was used.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(perform(Call("POST", fake.url("/check")).with_body("{}")).body,
            R"({"sha256":")" + abc + R"(","again":"=)" + abc + R"(="})");
}

// Reading the task must not move it on; only POST requests below "/task/" do.
TEST(FakePlatformRoutes, ARouteCanAdvanceOnTheClientsActionsInsteadOfItsOwnReads) {
  FakePlatform fake;
  load_routes(fake, R"({"routes": [
    {"method": "GET", "path": "/task", "advance_on": "POST /task/*",
     "replies": [{"json": "invited"}, {"json": "working"}, {"json": "submitted"}]},
    {"method": "POST", "path": "/task/*", "replies": [{"json": {}}]}
  ]})");
  struct Step {
    const char* posted;  // nullptr: only read again
    const char* then_reads;
  };
  // The count of matching POSTs picks the reply: /task/start makes it 1 ("working"), /taskx
  // doesn't match and leaves it at 1, /task/submit makes it 2 ("submitted"), and /task/again makes
  // it 3, which is held at the last index, 2.
  const Step steps[] = {
      {nullptr, R"("invited")"},       {nullptr, R"("invited")"},      {"/task/start", R"("working")"},
      {nullptr, R"("working")"},       {"/taskx", R"("working")"},     {"/task/submit", R"("submitted")"},
      {"/task/again", R"("submitted")"},
  };
  for (const Step& step : steps) {
    // The POST is finished before the read below, so its request is already in the log when the
    // route counts.
    if (step.posted != nullptr) perform(Call("POST", fake.url(step.posted)).with_body("{}"));
    EXPECT_EQ(get(fake, "/task").body, step.then_reads) << (step.posted ? step.posted : "read again");
  }
}

TEST(FakePlatformRoutes, FaultyRouteFilesNameTheFault) {
  struct Case {
    std::string text;
    std::string fault;
  };
  // Each case has one fault and a part of the message it must give, mostly the place and the key,
  // so the rest of the wording may change.
  const std::vector<Case> cases = {
      {"not json", "routes: file:"},
      {R"({"routez": []})", "\"routes\" array"},
      {R"({"routes": [{"path": "/x", "replies": [{}]}]})", "route 0: \"method\""},
      {R"({"routes": [{"method": "GET", "path": "/x", "replies": []}]})", "route 0: \"replies\""},
      {R"({"routes": [{"method": "GET", "path": "/x", "replies": [{"status": "200"}]}]})",
       "route 0 reply 0: \"status\""},
      {R"({"routes": [{"method": "GET", "path": "/x", "replies": [{"stauts": 200}]}]})", "unknown key \"stauts\""},
      {R"({"routes": [{"method": "GET", "path": "/x", "replies": [{"body": "a", "json": 1}]}]})", "not both"},
      {R"({"routes": [{"method": "GET", "path": "/x", "advance_on": "POST", "replies": [{}]}]})",
       "route 0: \"advance_on\""},
  };
  for (const auto& c : cases) {
    // A new platform per case, so routes registered before a fault can't reach the next one.
    FakePlatform fake;
    try {
      load_routes(fake, c.text);
      // Reached only if load_routes accepted the faulty text.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(FakePlatformRoutes, RequestLinesCarryBodiesAsTextOrBase64) {
  RecordedRequest text;
  text.method = "POST";
  text.target = "/a?b=1";
  text.headers = {{"X-A", "1"}};
  text.body = "héllo";
  // The é is written as it is, not as an escape, since the body is valid UTF-8.
  EXPECT_EQ(request_to_json_line(text),
            R"({"method":"POST","target":"/a?b=1","headers":[["X-A","1"]],"body":"héllo"})");
  RecordedRequest binary;
  binary.method = "PUT";
  binary.target = "/z";
  // The length keeps the NUL and the byte after it. 0xff never occurs in UTF-8, so the body goes
  // out as base64, and ff 00 01 gives "/wAB" without padding.
  binary.body = std::string("\xff\x00\x01", 3);
  EXPECT_EQ(request_to_json_line(binary), R"({"method":"PUT","target":"/z","headers":[],"body_base64":"/wAB"})");
}

}  // namespace
}  // namespace varnex::fake
