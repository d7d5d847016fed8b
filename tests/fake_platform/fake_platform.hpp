// The loopback platform of the tests: a real HTTP/1.1 server on 127.0.0.1
// that plays the platform's web API, the account service and file storage.
// Each test scripts the replies it needs and then inspects every request the
// client sent, byte for byte.
//
//   varnex::fake::FakePlatform fake;
//   fake.on("GET", "/api/eng/tasks").reply(Reply::json(200, R"([])"));
//   fake.on("POST", "/auth/v1/token?grant_type=refresh_token")
//       .reply(Reply::json(401, R"({"error":"expired"})"))
//       .then(Reply::json(200, R"({"access_token":"a"})"));
//   ... point the client at fake.base_url() and run it ...
//   ASSERT_TRUE(fake.wait_for_requests(2));
//   EXPECT_EQ(fake.requests()[0].header("apikey"), "anon");
//
// All member functions are thread-safe; replies are served from the server's
// own threads while the test thread scripts and inspects.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnex::fake {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// First value of a header in the list, names compared without regard to case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, exactly as sent ("/a/b?x=1")
  std::string path;    // target up to "?"
  std::string query;   // after "?", without it; empty when there is none
  HeaderList headers;  // in the order sent, names as written
  std::string body;    // bytes as sent (chunked transfer already undone)

  // First value of a header, names compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
  // First value of a query parameter, percent-decoded ("+" is a space).
  std::optional<std::string> query_param(std::string_view name) const;
  // The body parsed as JSON; throws when it is not JSON.
  nlohmann::json json() const;
};

// A scripted reply. The defaults give an empty 200.
struct Reply {
  int status = 200;
  HeaderList headers;
  std::string body;
  // Wait this long before answering (the status line is not sent before).
  std::chrono::milliseconds delay{0};
  // Never answer: the connection stays open until the server stops.
  bool hang = false;
  // Close the connection without sending anything.
  bool disconnect = false;
  // Send the head (declaring the whole body's length) and only this many
  // bytes of the body, then close the connection.
  std::optional<std::size_t> cut_after{};
  // Send the head (declaring the whole body's length) and hold the body
  // back until the server stops: the client decides on the head alone.
  bool hold_body = false;
  // Send the body with chunked transfer coding (no declared length), in
  // pieces of 64 KiB; with cut_after, close the connection after that many
  // bytes instead of ending the body.
  bool chunked = false;

  static Reply json(int status, std::string_view json_text);
  static Reply json_value(int status, const nlohmann::json& value);
  static Reply text(int status, std::string_view body);
  static Reply bytes(int status, std::string body, std::string_view content_type = "application/octet-stream");
  static Reply status_only(int status);
  static Reply never();
  static Reply closed();
  // The head and the first `sent` bytes of `body`, then the connection closes.
  static Reply cut_off(int status, std::string body, std::size_t sent,
                       std::string_view content_type = "application/json");

  // The body sent chunked (see `chunked`).
  static Reply chunked_bytes(int status, std::string body, std::string_view content_type = "application/octet-stream");

  Reply& with_header(std::string name, std::string value);
  Reply& after(std::chrono::milliseconds wait);
};

// Computes a reply from the request; runs on a server thread.
using Responder = std::function<Reply(const RecordedRequest&)>;

class FakePlatform;

// Handle on one scripted route. Each reply()/then()/handle() adds the next
// step of the route's sequence: the first request gets the first step, the
// second the second, and the last step answers every request after that.
class Route {
 public:
  Route& reply(Reply reply);
  Route& then(Reply reply) { return this->reply(std::move(reply)); }
  Route& handle(Responder responder);

 private:
  friend class FakePlatform;
  Route(FakePlatform* server, std::size_t index) : server_(server), index_(index) {}
  FakePlatform* server_;
  std::size_t index_;
};

struct FakePlatformOptions {
  int port = 0;  // 0: any free port
  // Called on a server thread for every request, as soon as it is recorded.
  std::function<void(const RecordedRequest&)> on_request;
};

class FakePlatform {
 public:
  FakePlatform();
  explicit FakePlatform(FakePlatformOptions options);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT", without a trailing "/".
  std::string base_url() const;
  // base_url() followed by target ("/api/x?y=1").
  std::string url(std::string_view target) const;

  // Scripts the route of a method and a path. The path may carry a query
  // ("/auth/v1/token?grant_type=refresh_token"): such a route answers only
  // that exact query and wins over a route of the same path without one. A
  // path ending in "*" matches every path that begins with what precedes it
  // (the longest such prefix wins). Paths are compared as sent, without
  // percent-decoding. Scripting a route again replaces its sequence.
  // Requests that match no route get 404.
  Route on(std::string_view method, std::string_view path);
  // Forgets every route (requests stay recorded).
  void clear_routes();

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // The requests of one method and path (without query), in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  // Waits until at least n requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_requests();

  // Stops listening, releases held connections and joins the server's
  // threads. Called by the destructor; calling it twice is fine.
  void stop();

  struct Impl;  // the server's state, opaque here

 private:
  friend class Route;
  std::unique_ptr<Impl> impl_;
};

// Scripts routes from JSON text:
// {"routes": [{"method": "GET", "path": "/x", "replies": [
//    {"status": 200, "headers": {"Content-Type": "application/json"},
//     "body": "text" | "json": <any JSON value>, "delay_ms": 100,
//     "body_base64": "…", "hang": true, "disconnect": true}]}]}
// A route with "advance_on": "METHOD PATH" (PATH may end in "*") answers with
// the reply numbered by how many such requests have arrived so far, not by
// how often it was asked itself.
// The text "{last_put_sha256}" in a reply's body is served as the hex SHA-256
// of the latest PUT body received (empty before any), as the platform reports
// the digest of an object that arrived in its storage.
// Throws std::runtime_error naming the fault when the text does not fit.
void load_routes(FakePlatform& server, std::string_view json_text);

// One JSON line describing a request: method, target, headers as [name,
// value] pairs, and "body" (UTF-8 text) or "body_base64".
std::string request_to_json_line(const RecordedRequest& request);

}  // namespace varnex::fake
