/*
 * Serves scripted replies over HTTP on a loopback port and keeps each request as the client sent
 * it. Each connection runs on its own thread, wrapped in a Connection that copies the bytes
 * httplib reads. The handler finds that Connection through a thread-local pointer, parses the
 * copy, records it, picks a route's step and turns the Reply into a response. Impl::mutex guards
 * the state shared between threads, and `changed` wakes waits for requests as well as held
 * replies. Stopping must raise the flag before joining threads, because held replies wait for it.
 */
#include "fake_platform/fake_platform.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace varnex::fake {
namespace {

using Clock = std::chrono::steady_clock;

// Touches only A to Z, whatever the locale, which is what header names and hex digits need.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes form encoding: "a%20b+c" becomes "a b c". A percent sign without two hex digits after it
// stays as it is, so "50%" and "%zz" come back unchanged.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Undoes chunked transfer coding; what cannot be decoded is kept as it came.
std::string dechunk(std::string_view raw) {
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t eol = raw.find("\r\n", pos);
    // Input that ends before the next size line gives what has been decoded so far.
    if (eol == std::string_view::npos) break;
    std::string_view size_line = raw.substr(pos, eol - pos);
    // Drops a chunk extension: "5;x=1" is read as size 5.
    size_line = size_line.substr(0, size_line.find(';'));
    std::size_t size = 0;
    for (char c : trim_ows(size_line)) {
      const int v = hex_value(c);
      if (v < 0) return std::string(raw);
      size = size * 16 + static_cast<std::size_t>(v);
    }
    pos = eol + 2;
    if (size == 0) break;
    // The chunk claims more bytes than are left. Subtracting on the left avoids the overflow that
    // pos + size could have with a huge size.
    if (raw.size() - pos < size) return std::string(raw);
    out.append(raw.substr(pos, size));
    // Skips the data and the CRLF behind it. In "3\r\nabc\r\n0\r\n\r\n" the data starts at 3, so
    // the next size line is at 3 + 3 + 2 = 8, and its 0 ends the loop.
    pos += size + 2;
  }
  return out;
}

// Builds the record from the raw bytes of one request: head and body exactly
// as the client wrote them.
RecordedRequest parse_raw_request(std::string_view raw) {
  RecordedRequest r;
  const std::size_t head_end = raw.find("\r\n\r\n");
  const std::string_view head = raw.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.rfind(' ');
  // The first and last spaces bound the target: "GET /a?b=1 HTTP/1.1" gives GET and "/a?b=1". With
  // fewer than two spaces both stay empty, and the request then matches no ordinary route.
  if (sp1 != std::string_view::npos && sp2 > sp1) {
    r.method = std::string(request_line.substr(0, sp1));
    r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  }
  const std::size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);

  // line_end is the CRLF in front of the next header line, and the loop ends when the head has no
  // more of them. Repeated names stay separate entries in the order sent; a line without a colon
  // is dropped.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.size() - start
                                                                                          : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
  }

  if (head_end != std::string_view::npos) {
    const std::string_view body = raw.substr(head_end + 4);
    const auto te = r.header("Transfer-Encoding");
    const bool chunked = te && te->find("chunked") != std::string::npos;
    r.body = chunked ? dechunk(body) : std::string(body);
  }
  return r;
}

// The connection a server thread is handling; set around each request so
// the handler can reach the raw bytes and the socket.
class Connection;
thread_local Connection* current_connection = nullptr;

}  // namespace

struct FakePlatform::Impl {
  struct RouteEntry {
    std::string method;
    std::string path;   // without query, without a trailing "*"
    std::optional<std::string> query;
    bool prefix = false;
    std::vector<Responder> steps;
    // Counts the requests this route has answered, and so selects its next step.
    std::size_t served = 0;
  };

  FakePlatformOptions options;
  // Guards routes, recorded, open_sockets and stopping. The constructor sets options and port
  // before the accept thread starts, so they are read without it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RouteEntry> routes;
  std::vector<RecordedRequest> recorded;
  std::set<int> open_sockets;
  bool stopping = false;

  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;

  // Records the request and picks the step that answers it.
  Responder record_and_route(const RecordedRequest& request) {
    // The step is copied out so that it can run after the lock is released. A responder or
    // on_request may call back into the server, for example requests() or on(), and would deadlock
    // on this non-recursive mutex otherwise.
    Responder step;
    {
      std::lock_guard lock(mutex);
      recorded.push_back(request);
      if (RouteEntry* route = match(request); route != nullptr) {
        // Steps are used in turn and the last one repeats: two steps A and B answer four requests
        // with A, B, B, B. match() skips routes without steps, so size() - 1 cannot wrap.
        const std::size_t at = std::min(route->served, route->steps.size() - 1);
        ++route->served;
        step = route->steps[at];
      }
    }
    changed.notify_all();
    if (options.on_request) options.on_request(request);
    // No route matched. The 404 names the method and target, so a forgotten route shows up in the
    // client's error.
    if (!step) {
      const std::string message = "no scripted reply for " + request.method + " " + request.target;
      step = [message](const RecordedRequest&) {
        return Reply::json_value(404, nlohmann::json{{"error", message}});
      };
    }
    return step;
  }

  // The caller must hold the mutex and may use the pointer only while holding it, since adding a
  // route can move the vector's elements.
  RouteEntry* match(const RecordedRequest& request) {
    RouteEntry* best = nullptr;
    auto rank = [](const RouteEntry& r) {
      // exact path with query, exact path, then prefixes by length
      if (!r.prefix) return r.query ? std::size_t(-1) : std::size_t(-2);
      return r.path.size();
    };
    for (RouteEntry& r : routes) {
      if (r.method != request.method || r.steps.empty()) continue;
      const bool path_ok = r.prefix ? request.path.starts_with(r.path) : request.path == r.path;
      // A route without a query accepts whatever query the request has; one with a query needs
      // exactly that text, with its parameters in the same order.
      if (!path_ok || (r.query && *r.query != request.query)) continue;
      // The strict comparison lets the route registered first win among equals, for example the
      // same prefix with and without a query.
      if (best == nullptr || rank(r) > rank(*best)) best = &r;
    }
    return best;
  }

  // Sleeps for `wait` or until the server stops; false when it stopped.
  bool sleep_unless_stopped(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    // wait_for returns the value of the predicate, so a timeout gives false, which is negated into
    // true for a full sleep.
    return !changed.wait_for(lock, wait, [&] { return stopping; });
  }

  void wait_until_stopped() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping; });
  }

  bool is_stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

namespace {

// A socket stream that hands httplib the bytes it asks for and keeps a copy
// of them, so each request can be recorded exactly as it arrived (httplib's
// own header map forgets the order).
class Connection final : public httplib::Stream {
 public:
  Connection(int sock, FakePlatform::Impl& owner) : sock_(sock), owner_(owner) {}

  bool is_readable() const override { return wait(POLLIN, kReadTimeout); }
  bool is_writable() const override { return !aborted_ && wait(POLLOUT, kWriteTimeout); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (pos_ == buffer_.size()) {
      if (aborted_ || !wait(POLLIN, kReadTimeout)) return -1;
      buffer_.resize(4096);
      const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      // A closed peer and a socket error are both reported as -1. Clearing the buffer keeps pos_
      // equal to its size, so a later read does not hand out stale bytes.
      if (n <= 0) {
        buffer_.clear();
        pos_ = 0;
        return -1;
      }
      buffer_.resize(static_cast<std::size_t>(n));
      pos_ = 0;
    }
    const std::size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    // Copies only what httplib takes, not the whole buffer. If the start of a following request
    // arrived in the same recv, it stays out of this request's record.
    raw_.append(buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (aborted_ || !wait(POLLOUT, kWriteTimeout)) return -1;
    // Without MSG_NOSIGNAL, sending to a client that has hung up would raise SIGPIPE and by
    // default end the test process.
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return sock_; }

  // Waits for the next request on a kept-alive connection.
  bool wait_for_next_request() const {
    // Bytes already buffered have left the socket, so poll would not report them and a request
    // sent early would wait for nothing.
    if (pos_ < buffer_.size()) return true;
    const auto deadline = Clock::now() + kKeepAlive;
    while (Clock::now() < deadline) {
      if (owner_.is_stopping()) return false;
      // Short waits let the loop notice a stop within about 50 ms, instead of sitting out the
      // whole keep-alive time.
      if (wait(POLLIN, std::chrono::milliseconds(50))) return true;
    }
    return false;
  }

  // Must run before each request on a kept-alive connection; otherwise the copy would still begin
  // with the previous request, and that one would be parsed again.
  void begin_request() { raw_.clear(); }
  const std::string& raw() const { return raw_; }

  // Drops the connection: nothing more is read or written.
  void abort() {
    // The flag makes later reads and writes fail and ends the connection's loop. The descriptor
    // itself is closed in process_and_close_socket, not here.
    aborted_ = true;
    ::shutdown(sock_, SHUT_RDWR);
  }
  bool aborted() const { return aborted_; }

 private:
  static constexpr std::chrono::milliseconds kReadTimeout{5000};
  static constexpr std::chrono::milliseconds kWriteTimeout{5000};
  static constexpr std::chrono::milliseconds kKeepAlive{5000};

  bool wait(short events, std::chrono::milliseconds timeout) const {
    pollfd p{.fd = sock_, .events = events, .revents = 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    // A hang-up or socket error also counts as ready, which lets the recv or send that follows
    // report it.
    return rc > 0;
  }

  // Reads IPv4 addresses only, which fits a server bound to 127.0.0.1. On failure ip and port are
  // left as they were.
  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(addr.sin_port);
  }

  int sock_;
  FakePlatform::Impl& owner_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string raw_;
  bool aborted_ = false;
};

class Server final : public httplib::Server {
 public:
  explicit Server(FakePlatform::Impl& owner) : owner_(owner) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    {
      std::lock_guard lock(owner_.mutex);
      // Lets stop() shut the socket down from another thread. A connection that registers only
      // after those shutdowns still ends, because wait_for_next_request checks the stopping flag.
      owner_.open_sockets.insert(sock);
    }
    // Replies go out as head and body writes; without this, Nagle's rule
    // and delayed acknowledgements add 40 ms to every kept-alive request.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection conn(sock, owner_);
    bool closed = false;
    // One turn per request. The loop ends when httplib sets closed, when a reply aborts the
    // connection, when no request comes in time or when the server stops.
    while (!closed && !conn.aborted() && conn.wait_for_next_request()) {
      conn.begin_request();
      current_connection = &conn;
      const bool ok = process_request(conn, false, closed, nullptr);
      current_connection = nullptr;
      if (!ok) break;
    }
    {
      std::lock_guard lock(owner_.mutex);
      // Has to come before close(): the system may reuse the number at once, and stop() would then
      // shut down some other socket.
      owner_.open_sockets.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  FakePlatform::Impl& owner_;
};

// One thread per connection, so held and delayed replies never keep other
// requests waiting.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    // Joins threads that have finished, so a server with many short connections does not pile them
    // up.
    reap();
    // Shared by the thread and its list entry. It is set as the thread's last act, so reap() joins
    // only threads that are about to end and hardly blocks while holding the lock.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
  }

  void shutdown() override {
    std::list<Worker> all;
    {
      std::lock_guard lock(mutex_);
      // The list is taken out under the lock and joined outside it. The joins return only if held
      // replies have been released, which is why stop() raises its flag first.
      all.swap(workers_);
    }
    for (Worker& w : all) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::list<Worker> workers_;
};

void serve(FakePlatform::Impl& impl, const httplib::Request&, httplib::Response& res) {
  Connection* conn = current_connection;
  // Works from the copied bytes and not from httplib's parsed request, which has lost the order of
  // the headers.
  const RecordedRequest request = parse_raw_request(conn->raw());
  const Responder step = impl.record_and_route(request);
  Reply reply;
  // A throwing responder, for example one calling json() on a body that is not JSON, becomes a 500
  // with the reason instead of an exception inside httplib.
  try {
    reply = step(request);
  } catch (const std::exception& e) {
    reply = Reply::text(500, std::string("fake platform responder failed: ") + e.what());
  }
  // If the server stops during the delay, the connection is dropped and no late reply is sent.
  if (reply.delay.count() > 0 && !impl.sleep_unless_stopped(reply.delay)) {
    conn->abort();
    return;
  }
  if (reply.hang) impl.wait_until_stopped();
  if (reply.hang || reply.disconnect) {
    conn->abort();
    return;
  }
  res.status = reply.status;
  // These replies go through a content provider, and setting one adds a Content-Type of its own.
  // Copying the scripted header as well would send it twice.
  const bool provided = reply.cut_after || reply.hold_body || reply.chunked;
  for (auto& [name, value] : reply.headers) {
    if (!(provided && iequals(name, "Content-Type"))) res.headers.emplace(name, value);
  }
  const std::string type = find_header(reply.headers, "Content-Type").value_or("application/octet-stream");
  // Tested first, so a chunked reply can be cut short but ignores hold_body; hold_body in turn
  // comes before cut_after.
  if (reply.chunked) {
    const std::size_t end = std::min(reply.cut_after.value_or(reply.body.size()), reply.body.size());
    const bool cut = reply.cut_after.has_value();
    res.set_chunked_content_provider(
        type, [body = std::move(reply.body), end, cut, at = std::size_t{0}](std::size_t,
                                                                             httplib::DataSink& sink) mutable {
          if (at < end) {
            // httplib calls the provider again and again, and `at` keeps the position between
            // calls. A body of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
            const std::size_t n = std::min<std::size_t>(65536, end - at);
            if (!sink.write(body.data() + at, n)) return false;
            at += n;
            return true;
          }
          if (cut) return false;  // the connection ends without the last chunk
          sink.done();
          return true;
        });
    return;
  }
  if (reply.hold_body) {
    // The head goes out before the provider runs; the body never does.
    res.set_content_provider(reply.body.size(), type, [&impl](std::size_t, std::size_t, httplib::DataSink&) {
      // Blocks this connection's thread until stop(); other connections go on, as each has its
      // own.
      impl.wait_until_stopped();
      return false;
    });
    return;
  }
  if (reply.cut_after) {
    // Returning false from the provider ends the connection mid-body.
    const std::size_t sent = std::min(*reply.cut_after, reply.body.size());
    // Taken before the body moves into the provider: the head declares it.
    const std::size_t length = reply.body.size();
    res.set_content_provider(length, type,
                             [body = std::move(reply.body), sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                               // With a 100-byte body and cut_after 10, the head declares 100 and
                               // 10 bytes follow. With cut_after 0 only the head goes out.
                               if (sent > 0) sink.write(body.data(), sent);
                               return false;
                             });
    return;
  }
  res.body = std::move(reply.body);
}

}  // namespace

// --- RecordedRequest ---------------------------------------------------------

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  // Names compare without regard to case, and the first of several equal names wins; header_values
  // returns them all.
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const { return find_header(headers, name); }

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

// Names are decoded before they are compared, and the first match wins. For "a=1&b", asking for b
// gives an empty string and asking for c gives none, so a bare name differs from a missing one.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// Throws if the body is not valid JSON.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body); }

// --- Reply ------------------------------------------------------------------

Reply Reply::json(int status, std::string_view json_text) {
  return bytes(status, std::string(json_text), "application/json");
}

Reply Reply::json_value(int status, const nlohmann::json& value) { return json(status, value.dump()); }

Reply Reply::text(int status, std::string_view body) {
  return bytes(status, std::string(body), "text/plain; charset=utf-8");
}

Reply Reply::bytes(int status, std::string body, std::string_view content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::string(content_type));
  return r;
}

Reply Reply::status_only(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::never() {
  Reply r;
  r.hang = true;
  return r;
}

Reply Reply::closed() {
  Reply r;
  r.disconnect = true;
  return r;
}

Reply Reply::cut_off(int status, std::string body, std::size_t sent, std::string_view content_type) {
  Reply r = bytes(status, std::move(body), content_type);
  r.cut_after = sent;
  return r;
}

Reply Reply::chunked_bytes(int status, std::string body, std::string_view content_type) {
  Reply r = bytes(status, std::move(body), content_type);
  r.chunked = true;
  return r;
}

// Adds to the list without replacing, so a name given twice is kept twice.
Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

// --- Route ------------------------------------------------------------------

Route& Route::reply(Reply reply) {
  return handle([reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// Each call adds one more step to the route. The handle holds an index and not a pointer, so it
// stays good when the route list grows, but the server must still exist.
Route& Route::handle(Responder responder) {
  std::lock_guard lock(server_->impl_->mutex);
  server_->impl_->routes[index_].steps.push_back(std::move(responder));
  return *this;
}

// --- FakePlatform -----------------------------------------------------------

FakePlatform::FakePlatform() : FakePlatform(FakePlatformOptions{}) {}

FakePlatform::FakePlatform(FakePlatformOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->server = std::make_unique<Server>(*impl_);
  httplib::Server& svr = *impl_->server;
  // httplib takes ownership of the queue and deletes it when listening ends.
  svr.new_task_queue = [] { return new ThreadPerConnection(); };
  // The handlers refer to the heap-allocated Impl, whose address stays the same for the server's
  // lifetime.
  Impl& impl = *impl_;
  auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { serve(impl, req, res); };
  // Methods with a body read it here rather than let httplib read it: httplib
  // refuses large form bodies and swallows multipart ones, while the record
  // wants the bytes as sent (the connection keeps the copy).
  auto body_handler = [&impl](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    // The content is thrown away here, since reading it is enough to put it into the connection's
    // copy. Returning true asks for more.
    auto ignore = [](const char*, std::size_t) { return true; };
    const bool ok = req.is_multipart_form_data()
                        ? reader([](const httplib::MultipartFormData&) { return true; }, ignore)
                        : reader(ignore);
    // The body broke off or could not be read, so the connection is dropped and nothing is
    // recorded.
    if (!ok) {
      current_connection->abort();
      return;
    }
    serve(impl, req, res);
  };
  svr.Get(".*", handler);
  svr.Options(".*", handler);
  svr.Post(".*", body_handler);
  svr.Put(".*", body_handler);
  svr.Patch(".*", body_handler);
  svr.Delete(".*", body_handler);

  if (impl_->options.port == 0) {
    impl_->port = svr.bind_to_any_port("127.0.0.1");
  } else if (svr.bind_to_port("127.0.0.1", impl_->options.port)) {
    impl_->port = impl_->options.port;
  } else {
    impl_->port = -1;
  }
  // Catches a refused fixed port as well as a failed search for a free one. It comes before the
  // listener thread starts, so nothing has to be joined when this throws.
  if (impl_->port <= 0) {
    throw std::runtime_error("fake platform: cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port));
  }
  impl_->listener = std::thread([&svr] { svr.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePlatform::~FakePlatform() { stop(); }

// May be called again, as the destructor does after an explicit stop. It must not be called from a
// responder: the listener's join waits for the connection threads, and the responder's own thread
// would be one of them.
void FakePlatform::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    // Wake connections idling in a read so their threads end now.
    for (int sock : impl_->open_sockets) ::shutdown(sock, SHUT_RDWR);
  }
  // Releases held and delayed replies. Without it their threads would keep waiting and the join of
  // the listener below would hang.
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int FakePlatform::port() const { return impl_->port; }

std::string FakePlatform::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakePlatform::url(std::string_view target) const { return base_url() + std::string(target); }

Route FakePlatform::on(std::string_view method, std::string_view path) {
  Impl::RouteEntry entry;
  entry.method = std::string(method);
  std::string_view p = path;
  if (const std::size_t q = p.find('?'); q != std::string_view::npos) {
    entry.query = std::string(p.substr(q + 1));
    p = p.substr(0, q);
  }
  if (p.ends_with('*')) {
    entry.prefix = true;
    p.remove_suffix(1);
  }
  entry.path = std::string(p);

  std::lock_guard lock(impl_->mutex);
  auto& routes = impl_->routes;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto& r = routes[i];
    if (r.method == entry.method && r.path == entry.path && r.query == entry.query && r.prefix == entry.prefix) {
      // Scripting the same method, path and query again starts the route over with no steps and a
      // served count of 0. The slot is kept, so an older handle to it now adds to the new script.
      routes[i] = std::move(entry);
      return Route(this, i);
    }
  }
  routes.push_back(std::move(entry));
  return Route(this, routes.size() - 1);
}

void FakePlatform::clear_routes() {
  std::lock_guard lock(impl_->mutex);
  // Handed-out Route handles index this vector; keep their slots, drop the steps.
  for (auto& r : impl_->routes) {
    // match() passes over a route without steps, so requests to it get another matching route or
    // the 404 until a handle adds a step.
    r.steps.clear();
    r.served = 0;
  }
}

// Returns a copy, so the caller can go through it while more requests arrive.
std::vector<RecordedRequest> FakePlatform::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded) {
    // Compares the path without its query and exactly; a star has no special meaning here.
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

bool FakePlatform::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts all requests since the last clear, including those answered with the 404. True means
  // that they were recorded, not that they were answered; false means that the time ran out.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

void FakePlatform::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Leaves the routes' served counts alone, so a script continues from the step it had reached.
  impl_->recorded.clear();
}

}  // namespace varnex::fake
