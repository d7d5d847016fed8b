/*
 * Runs each HTTP exchange on a fresh libcurl easy handle, while the client's Pool carries
 * connections, DNS answers and TLS sessions from one request to the next. send and stream both
 * lead to exchange, which sets the options and blocks in curl_easy_perform. During that call
 * libcurl passes header lines to read_header_line and body bytes to take_body, and both record
 * what they see in one Exchange. A callback stops the transfer by returning 0, so exchange then
 * reads those records to tell a wanted stop from a failure. transport_url_view uses only libcurl's
 * address parser and sends nothing.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cstring>
#include <exception>
#include <mutex>

#include <fmt/format.h>

namespace varnex::platform {
namespace {

// Works on ASCII alone, so header name look-ups do not change with the process locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Also drops the CR and LF at the end of a header line, which is what makes the blank line closing
// the headers come out empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void global_init_once() {
  static std::once_flag once;
  // Concurrent first callers wait here until the initialisation is done, so none of them reaches
  // curl_share_init or curl_url before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one exchange fill in.
struct Exchange {
  HttpReply reply;
  bool headers_complete = false;
  bool headers_only = false;
  const HttpRequest* request = nullptr;
  bool stopped_at_head = false;
  std::uint64_t body_bytes = 0;
  long line_status = 0;  // the status of the last status line seen
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  bool started = false;
  // What a callback of the caller threw inside curl_easy_perform: kept here
  // and reported once libcurl's C frames are left, never unwound through them.
  std::exception_ptr thrown{};
};

// Content-Length, unless a transfer coding was named (the length then
// does not describe the body).
std::optional<std::uint64_t> declared_body_length(const HttpReply& reply) {
  if (reply.header("Transfer-Encoding")) return std::nullopt;
  const auto text = reply.header("Content-Length");
  // Nineteen digits at most: the largest such number is below 2^64, so the sum below cannot
  // overflow. A longer text counts as no declared length.
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// True for a reply that libcurl will answer with a further request, so that on_head is not asked
// about it. A 3xx without a Location, such as 304, is a final reply.
bool is_redirect_followed(const Exchange& ex) {
  return ex.request->max_redirects > 0 && ex.line_status >= 300 && ex.line_status <= 399 &&
         ex.reply.header("Location").has_value();
}

// Tells the sink of the body's start at most once. take_body calls it before the first chunk and
// exchange calls it again after the transfer, which takes effect only when no chunk came.
void announce_start(Exchange& ex) {
  if (ex.started || ex.sink == nullptr) return;
  ex.started = true;
  // libcurl reports -1 for an unknown length, which the sink receives as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (ex.sink->started) {
    ex.sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
}

// Receives one line per call: the status line, then the header lines, then the blank line.
// Returning n lets the transfer go on, and returning 0 ends it.
std::size_t read_header_line(Exchange* ex, char* data, std::size_t n) {
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue or an interim reply) starts over.
    ex->reply.headers.clear();
    ex->reply.reason.clear();
    ex->headers_complete = false;
    // For "HTTP/1.1 404 Not Found" the first space is at 8, the digits at 9 to 11 give 404, and
    // the text after the space at 12 is the reason. A line without a reason leaves it empty, and
    // exchange fills it in later.
    const std::size_t code_at = line.find(' ');
    ex->line_status = 0;
    if (code_at != std::string_view::npos) {
      for (std::size_t i = code_at + 1; i < line.size() && i <= code_at + 3 && line[i] >= '0' && line[i] <= '9'; ++i) {
        ex->line_status = ex->line_status * 10 + (line[i] - '0');
      }
      const std::size_t reason_at = line.find(' ', code_at + 1);
      if (reason_at != std::string_view::npos) ex->reply.reason = std::string(trim_ows(line.substr(reason_at + 1)));
    }
    return n;
  }
  const std::string_view content = trim_ows(line);
  if (content.empty()) {
    ex->headers_complete = true;
    // An interim (1xx) reply is not the end.
    if (ex->line_status < 200) return n;
    // Status and declared length are set before on_head runs, because it decides from this reply.
    ex->reply.status = ex->line_status;
    ex->reply.declared_length = declared_body_length(ex->reply);
    // Stopping here ends the transfer.
    if (ex->headers_only) return 0;
    // The order of the tests matters: on_head is not called for a redirect that is being followed,
    // and its refusal is recorded so that exchange can tell it from a write failure.
    if (ex->request->on_head && !is_redirect_followed(*ex) && !ex->request->on_head(ex->reply)) {
      ex->stopped_at_head = true;
      return 0;
    }
    return n;
  }
  // Splits at the first colon, so a value such as "12:30" keeps its own. A line without a colon is
  // dropped.
  const std::size_t colon = content.find(':');
  if (colon != std::string_view::npos) {
    ex->reply.headers.emplace_back(std::string(content.substr(0, colon)),
                                   std::string(trim_ows(content.substr(colon + 1))));
  }
  return n;
}

std::size_t take_body(Exchange* ex, char* data, std::size_t n) {
  // Compares with the room that is left; the min keeps the subtraction from wrapping below zero.
  // With a limit of 10 and 8 bytes taken, a chunk of 5 leaves room for 2, while a chunk of exactly
  // 2 passes.
  if (const auto& cap = ex->request->max_body_bytes; cap && n > *cap - std::min(*cap, ex->body_bytes)) {
    // What fits is kept; the byte past the limit ends the transfer.
    n = static_cast<std::size_t>(*cap - std::min(*cap, ex->body_bytes));
    if (ex->sink == nullptr) ex->reply.body.append(data, n);
    ex->body_bytes += n;
    ex->reply.body_over_limit = true;
    return 0;
  }
  ex->body_bytes += n;
  if (ex->sink != nullptr) {
    announce_start(*ex);
    // A refused chunk ends the transfer as a write error, which exchange reports as a
    // TransportError because a sink is set.
    if (ex->sink->chunk && !ex->sink->chunk(std::string_view(data, n))) return 0;
    return n;
  }
  ex->reply.body.append(data, n);
  return n;
}

// A callback handed to libcurl around `Take`. The caller's callbacks it
// reaches allocate and may throw, so anything thrown is kept and 0 (abort)
// returned instead: nothing unwinds through libcurl's C frames.
template <std::size_t (*Take)(Exchange*, char*, std::size_t)>
std::size_t guarded(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* ex = static_cast<Exchange*>(user);
  try {
    // libcurl takes a result other than the byte count it offered as an order to abort.
    return Take(ex, data, size * count);
  } catch (...) {
    ex->thrown = std::current_exception();
    return 0;
  }
}

// Needs a non-null pointer, since rethrowing a null exception_ptr is undefined; exchange calls it
// only after testing for one.
std::string exception_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a callback failed";
  }
}

// curl's own texts name hosts and ports at most, but a text that ever
// quoted the address must not carry its query onwards.
std::string scrub_address(std::string text, std::string_view url) {
  // An empty address would match at every position and the loop would never end.
  if (url.empty()) return text;
  for (std::size_t at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
    text.replace(at, url.size(), "[address]");
  }
  return text;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

// Appends without looking for an earlier header of the same name. json_body and bytes_body add
// their Content-Type through it, so one of them should be called, once per request.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::json_body(std::string text) {
  body = std::move(text);
  return header("Content-Type", "application/json");
}

HttpRequest& HttpRequest::bytes_body(std::string bytes, std::string content_type) {
  body = std::move(bytes);
  return header("Content-Type", std::move(content_type));
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins when a name is repeated; the later ones can still be read from headers.
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// The client's connection pool: a share handle whose connection cache,
// DNS cache and TLS sessions are used by every request of this client.
struct HttpClient::Pool {
  HttpClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // Called from libcurl: a lock that cannot be taken ends the process
  // rather than unwinding through C.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    // One mutex per kind of shared data. The access mode is ignored, so readers of the same kind
    // also wait for each other.
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  explicit Pool(HttpClientOptions opts) : options(std::move(opts)) {
    // Has to come before the first use of libcurl below.
    global_init_once();
    share = curl_share_init();
    if (share == nullptr) return;  // requests then run without sharing
    // libcurl hands this pointer back to lock and unlock, so the Pool must keep its address. It is
    // neither copied nor moved: HttpClient holds it through a unique_ptr, and moving the client
    // moves only that pointer.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    // libcurl refuses to free a share handle that an easy handle still uses, so the client must
    // outlive the exchanges running on it.
    if (share != nullptr) curl_share_cleanup(share);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
};

HttpClient::HttpClient(HttpClientOptions options) : pool_(std::make_unique<Pool>(std::move(options))) {}
// Defined here, where Pool is a complete type; in the header unique_ptr could not delete it.
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

// The client must not have been moved from, as pool_ is then null; the same goes for send and
// stream.
const HttpClientOptions& HttpClient::options() const { return pool_->options; }

std::expected<HttpReply, TransportError> HttpClient::send(const HttpRequest& request) const noexcept {
  return exchange(request, nullptr);
}

std::expected<HttpReply, TransportError> HttpClient::stream(const HttpRequest& request,
                                                            const BodySink& sink) const noexcept {
  return exchange(request, &sink);
}

// Does the work of send and stream; a null sink means that the body is collected in the reply.
// Failures come back as values, since nothing may be thrown out of a noexcept function.
std::expected<HttpReply, TransportError> HttpClient::exchange(const HttpRequest& request,
                                                              const BodySink* sink) const noexcept {
  try {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
      return std::unexpected(
          TransportError{"error sending request: could not start the HTTP client", false, "could not start the HTTP client"});
    }
    CURL* h = easy.get();
    Exchange ex;
    ex.easy = h;
    ex.sink = sink;
    ex.headers_only = request.headers_only;
    ex.request = &request;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which does not suit a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    if (pool_->share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
    // HTTP/2 where the server offers it over TLS, HTTP/1.1 otherwise.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // libcurl may be built with other protocols such as file or ftp; an address with one of those
    // fails here.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The request's own time-out wins over the client's, even when it is zero, which libcurl takes
    // as no limit.
    const auto timeout = request.timeout.value_or(pool_->options.timeout);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (pool_->options.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, pool_->options.user_agent->c_str());
    if (request.max_redirects > 0) {
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
      // The string is a temporary, which is enough because libcurl copies string options.
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_schemes.value_or("http,https").c_str());
    }
    if (request.connect_timeout) {
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    }
    if (request.low_speed) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed->bytes_per_second);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.low_speed->seconds);
    }
    if (request.fail_on_error_status) curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);

    if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      // NOBODY and not just a custom method word: with the word alone libcurl would still wait for
      // a body after the headers.
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // Changes only the word sent as the method; the body comes from the POSTFIELDS options
      // below.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      // With the size given, the body may hold zero bytes. libcurl does not copy POSTFIELDS, so
      // the request's body must stay unchanged until curl_easy_perform returns.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    auto add_header = [&](const std::string& line) {
      // Append returns the head of the same list, so the old pointer is released before reset;
      // otherwise reset would free the list that next points to. On failure it returns null and
      // header_list still owns the list.
      curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
      if (next != nullptr) {
        (void)header_list.release();
        header_list.reset(next);
      }
    };
    for (const auto& [name, value] : request.headers) {
      // "Name;" is curl's way of sending a header whose value is empty.
      add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (request.body) add_header("Expect:");  // no 100-continue round trip
    // The list is not copied either and must live through curl_easy_perform, which is why
    // header_list is declared outside the block that fills it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &guarded<&read_header_line>);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &guarded<&take_body>);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    const CURLcode rc = curl_easy_perform(h);
    // Looked at before rc, which would only show a write error and hide what the caller's callback
    // threw.
    if (ex.thrown) {
      const std::string detail = exception_text(ex.thrown);
      return std::unexpected(TransportError{fmt::format("error sending request: {}", detail), false, detail});
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    ex.reply.status = status;

    // A stop asked for by headers_only or on_head also arrives as CURLE_WRITE_ERROR. It counts as
    // success only with that code and a complete head; a time-out or lost connection stays a
    // failure.
    const bool stopped_after_headers =
        (request.headers_only || ex.stopped_at_head) && ex.headers_complete && status > 0 && rc == CURLE_WRITE_ERROR;
    ex.reply.stopped_at_head = ex.stopped_at_head;
    if (rc != CURLE_OK && !stopped_after_headers) {
      // The error buffer has the more exact text but can be empty, and then the general text for
      // the code is used.
      std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      // body_over_limit is set only when the request has a limit, so max_body_bytes holds a value
      // here.
      if (ex.reply.body_over_limit) detail = fmt::format("the body is longer than {} bytes", *request.max_body_bytes);
      detail = scrub_address(std::move(detail), request.url);
      // Without a sink, a failure after the head still returns the reply, with the part of the
      // body that came and body_error set; this includes a time-out during the body. With a sink
      // it is an error, because an incomplete body has gone to the caller.
      if (sink == nullptr && ex.headers_complete && status > 0) {
        ex.reply.body_error = fmt::format("error reading response body: {}", detail);
      } else {
        return std::unexpected(TransportError{fmt::format("error sending request: {}", detail),
                                              rc == CURLE_OPERATION_TIMEDOUT, detail});
      }
    }
    // Does something only for a sink that received no chunk, such as for an empty body.
    announce_start(ex);
    if (ex.reply.reason.empty()) ex.reply.reason = std::string(standard_reason_phrase(status));
    return std::move(ex.reply);
  } catch (const std::exception& e) {
    return std::unexpected(TransportError{fmt::format("error sending request: {}", e.what()), false, e.what()});
  }
}

// Reads the address with libcurl's own parser, so the parts are those a request would use. Scheme,
// host, port and path must all be there, or the result is nullopt.
std::optional<TransportUrlView> transport_url_view(std::string_view url) {
  struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
  };
  global_init_once();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  // Without flags the parser does not guess a missing scheme and refuses schemes that this libcurl
  // does not support.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // curl_url_get allocates the text, which must be released with curl_free; owned does so once
    // the copy is made.
    const std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(raw);
  };
  TransportUrlView view;
  const auto scheme = part(CURLUPART_SCHEME, 0);
  const auto host = part(CURLUPART_HOST, 0);
  // The flag supplies the scheme's port when the address names none, for example 443 for https.
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || !port || !path) return std::nullopt;
  view.scheme = *scheme;
  view.host = *host;
  view.path = *path;
  unsigned long number = 0;
  for (const char c : *port) {
    // The range test before the multiplication keeps number small however many digits follow:
    // "655360" stops at its sixth digit, with number at 65536. "70000" passes the loop and is
    // refused after it.
    if (c < '0' || c > '9' || number > 65535) return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number == 0 || number > 65535) return std::nullopt;
  view.port = static_cast<std::uint16_t>(number);
  // A user name or a password alone is enough.
  view.has_userinfo = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
  return view;
}

// The views point at string literals and so never dangle. An empty result leaves the fallback to
// the caller: exchange keeps the reason empty, and status_with_reason writes a placeholder.
std::string_view standard_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_with_reason(long status) {
  const std::string_view phrase = standard_reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

}  // namespace varnex::platform
