#include "main/invoke_session.hpp"

#include <openssl/evp.h>

#include <atomic>
#include <istream>
#include <ostream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command/command_args.hpp"
#include "command/repeated_arguments.hpp"
#include "main/heap_arenas.hpp"
#include "records/json/repeated_keys.hpp"

namespace varnex {
namespace {

std::string dump(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string base64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// An input line or a reply as one JSON value, discarded when it is not JSON.
// The strict reader notes the first repeated key. What it refuses (a value
// nested past its limit) is read leniently, so such a line still gets its own
// answer and such a reply is still folded.
nlohmann::json read_value(std::string_view text, std::optional<json::RepeatedKey>& repeated) {
  auto strict = json::read_json_value(text, repeated);
  return strict ? std::move(*strict) : nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json read_value(std::string_view text) {
  std::optional<json::RepeatedKey> repeated;
  return read_value(text, repeated);
}

// One output line per reply: a result written over several lines is folded.
// Only such a result is written again; any other goes out as it is.
std::optional<std::string> folded(std::string_view json_text) {
  if (json_text.find('\n') == std::string_view::npos) return std::nullopt;
  auto parsed = read_value(json_text);
  return parsed.is_discarded() ? dump(nlohmann::json(json_text)) : dump(parsed);
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// A picker answer line: a folder text, or null for a cancelled dialog.
std::optional<std::optional<std::string>> as_pick(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return std::nullopt;
}

}  // namespace

// A call's handle. It serves one call at a time and is handed to the next
// once its call has answered: work that outlived its call (a sign-in's code
// exchange) may still hold it, and finds it alive and still speaking to this
// session (its events, its openings); only its picker now belongs to the
// later call, and no such work asks for a folder.
class InvokeSession::CallHandle final : public AppHandle {
 public:
  CallHandle(InvokeSession& session, std::size_t call) : session_(session), call_(call) {}
  void serve(std::size_t call) { call_.store(call); }
  runtime::EventSink& events() override { return session_; }
  std::expected<void, std::string> open_url(std::string_view url) override { return session_.open_url(url); }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return session_.open_path(path);
  }
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override {
    return session_.pick_for(call_.load(), title);
  }
  std::expected<void, std::string> register_link_scheme() override { return {}; }

 private:
  InvokeSession& session_;
  std::atomic<std::size_t> call_;
};

InvokeSession::InvokeSession(std::istream& in, std::ostream& out, std::optional<std::vector<std::string>> start_links)
    : in_(in), out_(out), start_links_(std::move(start_links)), reader_(std::this_thread::get_id()) {}

InvokeSession::~InvokeSession() = default;

void InvokeSession::print(std::string_view line) { print_around({}, line, {}); }

void InvokeSession::print_around(std::string_view head, std::string_view body, std::string_view tail) {
  // Written in its pieces: a reply's body (a whole event log) is never
  // copied into a line of its own.
  std::lock_guard lock(out_mutex_);
  out_ << head << body << tail << '\n' << std::flush;
}

void InvokeSession::answer(std::size_t number, CommandReply reply) {
  if (reply.kind == ReplyKind::Bytes) {
    print_around(fmt::format(R"({{"n":{},"bytes":")", number), base64(reply.body), R"("})");
  } else {
    const auto head = fmt::format(R"({{"n":{},"{}":)", number, reply.kind == ReplyKind::Json ? "ok" : "err");
    const auto line = folded(reply.body);
    print_around(head, line ? std::string_view(*line) : std::string_view(reply.body), "}");
  }
  release_reply_body(reply.body);
}

void InvokeSession::emit_json_text(std::string_view event, std::string payload_json) {
  const auto line = folded(payload_json);
  print_around(fmt::format(R"({{"event":{},"payload":)", dump(nlohmann::json(event))),
               line ? std::string_view(*line) : std::string_view(payload_json), "}");
}

std::expected<void, std::string> InvokeSession::open_url(std::string_view url) {
  print(dump(nlohmann::json{{"open", url}}));
  return {};
}

std::expected<void, std::string> InvokeSession::open_path(const std::filesystem::path& path) {
  print(dump(nlohmann::json{{"open", path.string()}}));
  return {};
}

void InvokeSession::listen(std::move_only_function<void(std::string_view)> listener) {
  later_links_ = std::move(listener);
}

std::expected<std::optional<std::string>, std::string> InvokeSession::pick_folder(std::string_view title) {
  return pick_for(0, title);
}

std::expected<std::optional<std::string>, std::string> InvokeSession::pick_for(std::size_t call,
                                                                               std::string_view title) {
  print(dump(nlohmann::json{{"pick", title}}));
  std::unique_lock lock(mutex_);
  auto& mine = picks_[call];
  if (mine.empty() && std::this_thread::get_id() == reader_) {
    // Nobody else reads the input while this call holds the reader.
    lock.unlock();
    return read_pick_inline();
  }
  changed_.wait(lock, [&] { return !mine.empty() || input_ended_; });
  if (mine.empty()) return std::optional<std::string>();  // input ended: cancelled
  auto pick = std::move(mine.front());
  mine.pop_front();
  return pick;
}

std::optional<std::string> InvokeSession::read_pick_inline() {
  std::string line;
  while (std::getline(in_, line)) {
    ++line_number_;
    if (blank(line)) continue;
    if (auto pick = as_pick(read_value(line))) return *pick;
    print(dump(nlohmann::json{{"n", line_number_}, {"err", "a folder picker is waiting: answer with a folder text or null"}}));
  }
  return std::nullopt;
}

void InvokeSession::handle_line(const Dispatcher& dispatcher, std::size_t number, const std::string& line) {
  // A repeated key fails the call below.
  std::optional<json::RepeatedKey> repeated;
  auto value = read_value(line, repeated);
  if (value.is_discarded()) {
    print(dump(nlohmann::json{{"n", number}, {"err", "the line is not JSON"}}));
    return;
  }
  if (auto pick = as_pick(value)) {
    std::lock_guard lock(mutex_);
    // Only a call still under way can be waiting for its folder.
    if (outstanding_ == 0) {
      print(dump(nlohmann::json{{"n", number}, {"err", "a bare text or null answers a folder picker, and no call is waiting"}}));
      return;
    }
    picks_[last_call_].push_back(std::move(*pick));
    changed_.notify_all();
    return;
  }
  if (!args::nesting_within(value, args::kNestingLimit + 1)) {
    const auto* name = value.is_object() && value.contains("cmd") ? value["cmd"].get_ptr<const std::string*>() : nullptr;
    print(dump(nlohmann::json{{"n", number}, {"err", args::too_deep_detail(name != nullptr ? *name : "")}}));
    return;
  }
  if (repeated) {
    // Any repeat fails the line, also one outside the arguments (a second
    // `cmd` or `args`): which one was meant cannot be told, and only the
    // first repeat is noted, so one there would hide a later one inside them.
    const auto* name = value.is_object() && value.contains("cmd") ? value["cmd"].get_ptr<const std::string*>() : nullptr;
    auto failure = name != nullptr ? args::repeated_key_failure(*repeated, {"args"}, *name) : std::nullopt;
    answer(number, CommandReply::failure_text(failure ? std::move(*failure) : args::repeated_call_key_failure(*repeated)));
    return;
  }
  if (value.is_object() && value.contains("deep_link") && value["deep_link"].is_string()) {
    if (later_links_) later_links_(links_payload({value["deep_link"].get<std::string>()}));
    return;
  }
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string()) {
    print(dump(nlohmann::json{{"n", number}, {"err", R"(expected {"cmd": name, "args": {...}})"}}));
    return;
  }
  nlohmann::json args = value.contains("args") ? value["args"] : nlohmann::json::object();
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
    last_call_ = number;
  }
  CallHandle& handle = handle_for(number);
  dispatcher.dispatch(CommandRequest(value["cmd"].get<std::string>(), std::move(args), handle,
                                     [this, number, &handle](CommandReply reply) {
                                       answer(number, std::move(reply));
                                       std::lock_guard lock(mutex_);
                                       // The reply is out: the row is done with its handle.
                                       free_handles_.push_back(&handle);
                                       picks_.erase(number);
                                       --outstanding_;
                                       changed_.notify_all();
                                     }));
}

InvokeSession::CallHandle& InvokeSession::handle_for(std::size_t call) {
  std::lock_guard lock(mutex_);
  if (free_handles_.empty()) {
    handles_.push_back(std::make_unique<CallHandle>(*this, call));
    return *handles_.back();
  }
  CallHandle* handle = free_handles_.back();
  free_handles_.pop_back();
  handle->serve(call);
  return *handle;
}

InvokeSession::HandleCount InvokeSession::handle_count() const {
  std::lock_guard lock(mutex_);
  return {.made = handles_.size(), .serving = handles_.size() - free_handles_.size()};
}

void InvokeSession::run(const Dispatcher& dispatcher) {
  reader_ = std::this_thread::get_id();
  std::string line;
  while (std::getline(in_, line)) {
    std::size_t number = ++line_number_;
    if (!blank(line)) handle_line(dispatcher, number, line);
  }
  std::unique_lock lock(mutex_);
  input_ended_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return outstanding_ == 0; });
}

}  // namespace varnex
