// The command channel of one web view: reads the page's messages, refuses
// what does not come from the page itself, runs the six shell commands the
// page may call, hands every other call to the host, and carries replies
// and events back.
//
// Main thread only, except where a member says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "command/command_reply.hpp"
#include "shell/gtk_compat.hpp"
#include "shell/channel/channel_policy.hpp"
#include "shell/channel/reply_handoff.hpp"

namespace varnex::shell {

class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  // A call for the core's dispatcher.
  virtual void call_core(std::string name, nlohmann::json args, ReplySlot reply) = 0;
  virtual void updater_check(ReplySlot reply) = 0;
  virtual void updater_download_and_install(ReplySlot reply) = 0;
  // Both run after the call's answer has gone out.
  virtual void restart() = 0;
  virtual void close_window() = 0;
};

class CommandChannel {
 public:
  // Registers the message handler and the two user scripts with the view's
  // content manager. The host must outlive the channel.
  CommandChannel(WebKitWebView* view, ChannelHost& host);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Delivers an event when the page listens for it; otherwise drops it.
  void emit(std::string_view event, std::string_view payload_json);
  bool page_listens(std::string_view event) const { return listeners_.has(event); }
  // A new document (or a new web process) starts without subscriptions,
  // and no reply kept for the one before can be fetched.
  void new_page();
  // The body of a large reply the page fetches once by its path; none for
  // a path not handed out or already served.
  std::optional<std::string> take_reply(std::string_view path) { return handoff_.take(path); }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_shell_command(ShellCommand command, const PageCall& call, ReplySlot reply);
  ReplySlot reply_slot(std::string name, const nlohmann::json& id, JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  ChannelHost& host_;
  EventListeners listeners_;
  ReplyHandoff handoff_;
  std::uint64_t page_ = 0;  // counts the documents the view has shown
  SignalConnection message_signal_;
  // Replies from other threads check this before they touch the view.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool first_reply_reported_ = false;  // main thread
};

}  // namespace varnex::shell
