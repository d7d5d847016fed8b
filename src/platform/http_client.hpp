// The HTTP client every platform call goes through, on libcurl.
//
// One HttpClient owns one connection pool (a curl share handle): requests
// sent on it from any number of threads at once reuse its connections, and
// the pool closes with the client. send() blocks its thread until the whole
// exchange has ended, so it belongs on a worker, never on the main thread.
//
// Failure descriptions never contain the request's address: signed storage
// addresses carry tokens in their query.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply;

struct HttpRequest {
  std::string method = "GET";
  std::string url{};  // absolute
  Headers headers{};  // sent in this order
  std::optional<std::string> body{};
  // Replaces the client's whole-exchange time-out for this request only.
  std::optional<std::chrono::milliseconds> timeout{};
  // How many redirects are followed; 0: a redirect is the reply.
  long max_redirects = 0;
  // The schemes a redirect may lead to ("http,https" when none is given).
  std::optional<std::string> redirect_schemes{};
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // A transfer slower than `bytes_per_second` for `seconds` in a row ends
  // as a TransportError: a stalled peer cannot hold a request for ever.
  struct LowSpeed {
    long bytes_per_second = 1;
    long seconds = 60;
  };
  std::optional<LowSpeed> low_speed{};
  // A status of 400 or above ends the exchange as a TransportError.
  bool fail_on_error_status = false;
  // The exchange ends once the final status line and headers are in; the
  // body is never read (a probe asks only whether the server answers).
  bool headers_only = false;
  // Sees the final reply's status and headers as soon as they are in,
  // before any byte of the body is taken; false ends the exchange there and
  // the reply comes back with its head, no body and `stopped_at_head` set.
  // With redirects followed, the heads of the redirects are not shown.
  std::function<bool(const HttpReply& head)> on_head{};
  // A body longer than this ends the exchange at the first byte past it:
  // the reply comes back with what fits, `body_error` and `body_over_limit`
  // (stream() reports a TransportError instead). A body without a declared
  // length is then bounded too.
  std::optional<std::uint64_t> max_body_bytes{};

  HttpRequest& header(std::string name, std::string value);
  // Sets the body and appends Content-Type "application/json".
  HttpRequest& json_body(std::string text);
  // Sets a byte body and appends the given Content-Type.
  HttpRequest& bytes_body(std::string bytes, std::string content_type);
};

struct HttpReply {
  long status = 0;
  std::string reason{};  // the server's reason phrase, or the standard one (HTTP/2 sends none)
  Headers headers{};  // names as sent; look-ups ignore case
  std::string body{};
  // Set when the status and headers arrived but the body could not be read
  // whole; `body` then holds what came.
  std::optional<std::string> body_error{};
  // The body's length as the head declared it (Content-Length, unless a
  // transfer coding was named); none when it declared none.
  std::optional<std::uint64_t> declared_length{};
  // The request's on_head refused the head; no body was read.
  bool stopped_at_head = false;
  // The body ran past the request's max_body_bytes.
  bool body_over_limit = false;

  std::optional<std::string> header(std::string_view name) const;
  bool is_success() const { return status >= 200 && status <= 299; }
};

// A request that could not be sent, or whose reply did not arrive in time.
struct TransportError {
  std::string description;
  bool timed_out = false;
  // The description without its "error sending request: " lead.
  std::string detail{};
};

// Where stream() puts a reply's body as it arrives, instead of in memory.
struct BodySink {
  // Once, before the first chunk (or at the end when the body is empty),
  // with the final reply's declared length.
  std::function<void(std::optional<std::uint64_t> declared_length)> started{};
  // Each chunk in order; false stops the transfer (a TransportError).
  std::function<bool(std::string_view chunk)> chunk{};
};

// The description used for a body that does not read as the expected record.
inline constexpr std::string_view kDecodeBodyError = "error decoding response body";

struct HttpClientOptions {
  std::optional<std::string> user_agent{};  // none: no user-agent header at all
  // Whole exchange, from connecting until the body is read; zero: no limit.
  std::chrono::milliseconds timeout{0};
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  // Thread-safe. Never throws.
  std::expected<HttpReply, TransportError> send(const HttpRequest& request) const noexcept;
  // The same with the body handed to `sink` (the reply's `body` stays
  // empty); a body that cannot be read whole is a TransportError here.
  std::expected<HttpReply, TransportError> stream(const HttpRequest& request, const BodySink& sink) const noexcept;

  const HttpClientOptions& options() const;

 private:
  struct Pool;
  std::expected<HttpReply, TransportError> exchange(const HttpRequest& request, const BodySink* sink) const noexcept;
  std::unique_ptr<Pool> pool_;
};

// An address as this client's transport reads it, for comparing with the
// browser rules of parse_url before a request goes out: two parsers that
// read one text differently could send a request to another place than
// the one that was checked.
struct TransportUrlView {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;  // the scheme's default when the text names none
  std::string path;
  bool has_userinfo = false;
};
// None when the transport refuses the text.
std::optional<TransportUrlView> transport_url_view(std::string_view url);

// The standard reason phrase of a status code; empty when it has none.
std::string_view standard_reason_phrase(long status);
// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_with_reason(long status);

}  // namespace varnex::platform
