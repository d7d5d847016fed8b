// The headless command runner's session: the dispatcher driven by JSON
// lines instead of a window.
//
// In, one per line (line numbers count from 1, blank lines included):
//   {"cmd": name, "args": {...}}     a call ("args" may be left out)
//   {"deep_link": url}               a link arriving while the client runs
//   "folder" or null                 a folder picker's answer: picker answers
//                                    belong to the call line before them
//                                    and are taken in order by its pickers
// Out, one per line:
//   {"n": k, "ok": value}            a call's result (k: its line number)
//   {"n": k, "err": value}           a call's failure value
//   {"n": k, "bytes": base64}        a raw-bytes result
//   {"event": name, "payload": value}
//   {"open": target}                 an address or folder the client would open
//   {"pick": title}                  a folder picker waits for its answer line
// Asynchronous replies come in the order the calls finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "command/app_handle.hpp"
#include "main/deep_link_handoff.hpp"
#include "main/dispatch.hpp"
#include "runtime/event_sink.hpp"

namespace varnex {

class InvokeSession final : public AppHandle, public runtime::EventSink, public DeepLinkSource {
 public:
  InvokeSession(std::istream& in, std::ostream& out, std::optional<std::vector<std::string>> start_links);
  ~InvokeSession() override;

  // Reads and dispatches lines as they arrive until the input ends, then
  // waits until every call has answered. Call on the thread that set up.
  void run(const Dispatcher& dispatcher);

  // AppHandle of what is not a call (set-up, deep links); each call gets a
  // handle of its own so its pickers find their answers.
  runtime::EventSink& events() override { return *this; }
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override;
  std::expected<void, std::string> register_link_scheme() override { return {}; }

  // EventSink
  void emit_json_text(std::string_view event, std::string payload_json) override;

  // DeepLinkSource
  std::optional<std::vector<std::string>> current_links() override { return start_links_; }
  void listen(std::move_only_function<void(std::string_view)> listener) override;

  // The calls' handles: made so far (as many as calls were ever under way at
  // once), and serving a call that has not answered yet. Any thread.
  struct HandleCount {
    std::size_t made = 0;
    std::size_t serving = 0;
  };
  HandleCount handle_count() const;

 private:
  class CallHandle;

  std::expected<std::optional<std::string>, std::string> pick_for(std::size_t call, std::string_view title);
  void handle_line(const Dispatcher& dispatcher, std::size_t number, const std::string& line);
  void print(std::string_view line);
  void print_around(std::string_view head, std::string_view body, std::string_view tail);
  CallHandle& handle_for(std::size_t call);
  // Writes the reply, then gives its memory back (release_reply_body).
  void answer(std::size_t number, CommandReply reply);
  // The next picker answer read straight from the input (a picker on the
  // reading thread itself, inside a synchronous call).
  std::optional<std::string> read_pick_inline();

  std::istream& in_;
  std::ostream& out_;
  std::optional<std::vector<std::string>> start_links_;
  std::move_only_function<void(std::string_view)> later_links_;
  std::size_t line_number_ = 0;

  std::mutex out_mutex_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t outstanding_ = 0;
  // Picker answers by the number of the call line they follow (0: none).
  std::map<std::size_t, std::deque<std::optional<std::string>>> picks_;
  std::size_t last_call_ = 0;
  // Kept for the whole session, since background work may still hold a
  // handle, but each taken again once its call has answered: as many as
  // calls were ever under way at once, not one a call.
  std::vector<std::unique_ptr<CallHandle>> handles_;
  std::vector<CallHandle*> free_handles_;
  bool input_ended_ = false;
  std::thread::id reader_;
};

}  // namespace varnex
