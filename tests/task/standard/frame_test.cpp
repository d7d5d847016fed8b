// The frame's time-out over a reply whose body stops after its head, and the
// command rows' argument keys and reply forms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "command/command_row.hpp"
#include "command/recording_app_handle.hpp"
#include "task/standard/eng_frame.hpp"
#include "standard_fixture.hpp"
#include "support/hang.hpp"
#include "util/clock.hpp"
#include "runtime/runtime.hpp"
#include "version/version_check.hpp"

namespace varnex::task::standard::testing {
namespace {

using Json = nlohmann::json;

// A loopback peer that reads one request and then answers with `head` only
// (possibly nothing), holding the connection open until it is destroyed.
class StallingPeer {
 public:
  // The kernel picks the port: binding to port 0 takes a free one and getsockname reads it back
  // for base_url(). The socket is already listening when the constructor returns, so a client that
  // connects before serve() reaches accept is queued, not refused.
  explicit StallingPeer(std::string head) : head_(std::move(head)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once fd_ is listening and port_ is known, because serve() uses the
    // socket at once. The other members are initialised by then as well, since thread_ is declared
    // after them.
    thread_ = std::thread([this] { serve(); });
  }
  // The order ends serve() wherever it is blocked: stop_ ends its holding loop, the shutdown of
  // the listening socket wakes accept, and the shutdown of the client wakes recv. The client is
  // closed after the join, so serve() cannot still be reading from a descriptor that has been
  // given back.
  ~StallingPeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    if (client_ >= 0) ::close(client_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // Published through an atomic because the destructor reads it from the test's thread to wake a
    // blocked recv.
    client_ = c;
    std::string got;
    char buf[4096];
    // Reads up to the blank line that ends the request's head. The request's body may come in the
    // same read or later; it is not looked at either way.
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
    }
    // With an empty head nothing is sent, so the client waits for a status line. MSG_NOSIGNAL
    // turns a write to a closed connection into an error instead of a SIGPIPE that would end the
    // test program.
    if (!head_.empty()) (void)::send(c, head_.data(), head_.size(), MSG_NOSIGNAL);
    // Keeps the connection open without sending more. A blocked recv returns when the client hangs
    // up or the destructor shuts the socket down, and bytes that still arrive are dropped.
    while (!stop_) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
    }
  }

  std::string head_;
  int fd_ = -1;
  std::atomic<int> client_{-1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Frame : public EngWorld {};

TEST_F(Frame, TheTimeOutCoversTheBody) {
  sign_in.sign_in_as();
  struct Case {
    std::string name;
    std::string head;
    std::string message_start;
  };
  // The first head promises 400 body bytes and delivers the 8 of {"view": so the client is left
  // waiting for 392 more. The second sends nothing, and the error then speaks of sending the
  // request, not of reading the reply.
  const std::vector<Case> cases = {
      {"the body stops after the head",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"view\":",
       "platform error: start task: unexpected response (error reading response body"},
      {"no head at all", "", "platform error: could not reach Varnex: error sending request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own peer, because serve() accepts a single connection.
    StallingPeer peer(c.head);
    fake::ScopedEnv env("VARNEX_PLATFORM_URL", peer.base_url());
    const auto started = std::chrono::steady_clock::now();
    auto got = eng_post_json<records::ViewEnvelope>(state, records::EmptyBody{}, "/api/eng/attempts/x/start",
                                                    "start task", std::chrono::seconds(1));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(got);
    const std::string text = error_message(got.error());
    EXPECT_TRUE(text.starts_with(c.message_start)) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    // The lower bound shows that the call failed by its one-second time-out and not at once, as a
    // refused connection would; 100 ms are left for clock and timer slack.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, testing_support::kHangBound) << "the time-out did not cover the body";
  }
}

// The rows as the page calls them: keys, and the plain value of each reply.
class Rows : public EngWorld {
 protected:
  Rows() { register_standard_commands(table, app_state); }

  // The reply is caught in a local variable, so a handler has to answer before it returns. One
  // that does not answer leaves the Failure "unanswered", which then shows up in the caller's
  // comparison.
  CommandReply call(const std::string& name, Json args) {
    const CommandRow* row = table.find(name);
    EXPECT_NE(row, nullptr) << name;
    // EXPECT_NE lets the function go on, and ASSERT_NE cannot be used where a value is returned,
    // so this check keeps a missing row from being dereferenced.
    if (row == nullptr) return CommandReply::failure_text("no row");
    CommandReply got{ReplyKind::Failure, "unanswered"};
    row->handler(CommandRequest(name, std::move(args), app, [&](CommandReply r) { got = std::move(r); }));
    return got;
  }

  // The one log of this world: the sign-in records into it too.
  RecentErrorLog& recent_errors = sign_in.recent_errors();
  runtime::Runtime runtime{recent_errors, {1, 1}};
  SystemClock clock;
  AppFolders folders;
  version::VersionCheckCache version_check{clock};
  EngState eng_state{dirs, sign_in.context()};
  // Built from the members above it, so their order of declaration matters: version_check needs
  // clock, and this needs the runtime, the folders, the cache and eng_state.
  AppState app_state{runtime, clock, folders, dirs, version_check, recent_errors, sign_in.context(), eng_state};
  CommandTable table;
  RecordingAppHandle app;
};

TEST_F(Rows, RepliesArePlainValues) {
  sign_in.sign_in_as();
  const std::string task_path = "/api/eng/attempts/" + std::string(kTask);
  server.on("POST", "/api/eng/invitations/accept").reply(fake::Reply::json_value(200, {{"attemptId", kTaskId}}));
  server.on("POST", task_path + "/acknowledge-update").reply(fake::Reply::json(200, R"({"acknowledgedAt":null})"));
  server.on("POST", task_path + "/messages").reply(fake::Reply::json(200, R"({"messages":[]})"));
  server.on("GET", task_path + "/report").reply(fake::Reply::json(200, "{}"));
  server.on("PUT", task_path + "/drafts").reply(fake::Reply::json(200, R"({"revision":1})"));

  struct Case {
    std::string name;
    std::string command;
    Json args;
    ReplyKind kind;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"accept: a JSON string", "eng_accept_invitation", {{"invitationId", kUpload}}, ReplyKind::Json,
       "\"" + std::string(kTask) + "\""},
      {"acknowledge: null", "eng_acknowledge_update", {{"attemptId", kTask}}, ReplyKind::Json, "null"},
      {"messages: an array", "eng_send_message", {{"attemptId", kTask}, {"body", "hi"}}, ReplyKind::Json, "[]"},
      {"report: null", "eng_get_report", {{"attemptId", kTask}}, ReplyKind::Json, "null"},
      {"draft", "eng_save_draft", {{"attemptId", kTask}, {"field", "testing"}, {"body", ""}, {"baseRevision", 0}},
       ReplyKind::Json, R"({"kind":"saved","revision":1})"},
      {"negative revision", "eng_save_draft",
       {{"attemptId", kTask}, {"field", "testing"}, {"body", ""}, {"baseRevision", -1}}, ReplyKind::Failure, ""},
      {"revision as text", "eng_save_draft",
       {{"attemptId", kTask}, {"field", "testing"}, {"body", ""}, {"baseRevision", "1"}}, ReplyKind::Failure, ""},
      {"answers not texts", "eng_submit", {{"attemptId", kTask}, {"uploadId", kUpload}, {"answers", {{"testing", 1}}}},
       ReplyKind::Failure, ""},
      {"local drafts", "eng_drafts_local", {{"attemptId", kTask}}, ReplyKind::Json, R"({"fields":{}})"},
      {"web page: null", "eng_open_web_attempt", {{"attemptId", kTask}}, ReplyKind::Json, "null"},
      {"inbox: null", "open_inbox_web", Json::object(), ReplyKind::Json, "null"},
      {"profile: null", "open_profile_web", Json::object(), ReplyKind::Json, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = call(c.command, c.args);
    EXPECT_EQ(reply.kind, c.kind) << reply.body;
    // An empty expected body means that only the kind of reply is compared, as in the rows with
    // malformed arguments.
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  // A failure's body is itself JSON with a code and a message, here for an id that has not the
  // form of a task's id.
  const auto refused = Json::parse(call("eng_open_attempt", {{"attemptId", "x"}}).body);
  EXPECT_EQ(refused["code"], "not_found");
  EXPECT_EQ(refused["message"], "file not found: engineering task");
}

}  // namespace
}  // namespace varnex::task::standard::testing
