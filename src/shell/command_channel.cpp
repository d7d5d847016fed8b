#include "shell/command_channel.hpp"

#include <glib.h>

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "command/command_args.hpp"
#include "main/heap_arenas.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_scripts.hpp"
#include "shell/startup_report.hpp"

namespace varnex::shell {
namespace {

// The reply's way back to the page: the message's reply handle and the
// context its value is made in. Built, used and freed on the main thread.
class PageAnswer {
 public:
  PageAnswer(std::string id_json, JSCContext* context, WebKitScriptMessageReply* reply)
      : id_json_(std::move(id_json)),
        context_(GObjectRef<JSCContext>::share(context)),
        reply_(webkit_script_message_reply_ref(reply)) {}
  ~PageAnswer() { webkit_script_message_reply_unref(reply_); }
  PageAnswer(const PageAnswer&) = delete;
  PageAnswer& operator=(const PageAnswer&) = delete;

  // `handoff` is null once the page that asked is gone.
  void send(CommandReply r, ReplyHandoff* handoff) {
    JSCValue* value = nullptr;
    if (r.kind == ReplyKind::Bytes) {
      value = bytes_value(r.body);
    } else if (r.body.size() < ReplyHandoff::kMinBytes) {
      value = json_value(r);
    } else if (handoff != nullptr) {
      value = handed_off_value(r.kind, handoff->keep(std::move(r.body)));
    }
    if (value == nullptr) {
      const std::string fallback = "{\"id\":" + id_json_ + ",\"err\":\"the reply could not be read\"}";
      value = jsc_value_new_from_json(context_.get(), fallback.c_str());
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    // A body handed off goes with its stream; any other is done with here.
    release_reply_body(r.body);
  }

 private:
  // A JSON reply crosses as its text, which the bridge reads in the page's
  // process: the only copy made here is the script string of the body. Read
  // here as a value tree (a whole event log's objects) and then written
  // again for the page's process, it cost several times its text in this
  // process, and the page reads it all the same.
  JSCValue* json_value(const CommandReply& r) const {
    JSCValue* id = jsc_value_new_from_json(context_.get(), id_json_.c_str());
    if (id == nullptr) return nullptr;
    GBytes* body = g_bytes_new_static(r.body.data(), r.body.size());
    JSCValue* text = jsc_value_new_string_from_bytes(context_.get(), body);
    g_bytes_unref(body);
    JSCValue* message = jsc_value_new_object(context_.get(), nullptr, nullptr);
    jsc_value_object_set_property(message, "id", id);
    jsc_value_object_set_property(message, r.kind == ReplyKind::Json ? kJsonReplyKey : kJsonFailureKey, text);
    g_object_unref(text);
    g_object_unref(id);
    return message;
  }

  // A large result goes by name: WebKit copies a reply's script string
  // several times in this process on its way to the page's process, while
  // the page's fetch of the name streams the body kept here as it is.
  JSCValue* handed_off_value(ReplyKind kind, const std::string& path) const {
    const std::string text = "{\"id\":" + id_json_ + ",\"" +
                             (kind == ReplyKind::Json ? kFetchReplyKey : kFetchFailureKey) + "\":" +
                             nlohmann::json(path).dump() + "}";
    return jsc_value_new_from_json(context_.get(), text.c_str());
  }

  // Raw bytes cross to the page's process as one base64 text, which the
  // bridge turns into a Uint8Array: a JSON array of numbers cost about a
  // millisecond per kilobyte, far more than the read itself.
  JSCValue* bytes_value(const std::string& body) const {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(body.data()), body.size());
    const std::string text = "{\"id\":" + id_json_ + ",\"" + kBytesReplyKey + "\":\"" + encoded + "\"}";
    g_free(encoded);
    return jsc_value_new_from_json(context_.get(), text.c_str());
  }

  std::string id_json_;
  GObjectRef<JSCContext> context_;
  WebKitScriptMessageReply* reply_;
};

std::expected<std::uint64_t, std::string> event_id_argument(const nlohmann::json& args) {
  constexpr std::string_view cmd = "plugin:event|unlisten";
  const auto fail = [&](std::string detail) {
    return std::unexpected(args::invalid_args_text("eventId", cmd, detail));
  };
  const auto it = args.is_object() ? args.find("eventId") : args.end();
  if (!args.is_object() || it == args.end()) return fail(args::missing_key_detail(cmd, "eventId"));
  if (!it->is_number_unsigned()) return fail("expected a handler id from plugin:event|listen");
  return it->get<std::uint64_t>();
}

}  // namespace

CommandChannel::CommandChannel(WebKitWebView* view, ChannelHost& host) : view_(view), host_(host) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // Connected before the handler exists, so no message can slip past.
  message_signal_ = SignalConnection(manager, "script-message-with-reply-received::varnex", &on_message, this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName,
                                                                          kBridgeWorldName);
  WebKitUserScript* page = webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorldName, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(page);
  webkit_user_script_unref(bridge);
}

CommandChannel::~CommandChannel() {
  *alive_ = false;
  message_signal_.disconnect();
}

gboolean CommandChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  static_cast<CommandChannel*>(self)->handle(value, reply);
  return TRUE;
}

ReplySlot CommandChannel::reply_slot(std::string name, const nlohmann::json& id, JSCValue* value,
                                     WebKitScriptMessageReply* reply) {
  auto answer = std::make_unique<PageAnswer>(id.dump(), jsc_value_get_context(value), reply);
  std::weak_ptr<bool> alive = alive_;
  return ReplySlot(std::move(name), [answer = std::move(answer), alive, self = this, page = page_](CommandReply r) mutable {
    run_on_main([answer = std::move(answer), alive, self, page, r = std::move(r)]() mutable {
      // A reply whose window is gone is dropped here; while it is alive, so
      // is the channel. A reply to a page that has gone keeps nothing for
      // the next one.
      if (auto a = alive.lock(); a && *a) {
        answer->send(std::move(r), page == self->page_ ? &self->handoff_ : nullptr);
        report_first_reply(self->first_reply_reported_);
      }
    });
  });
}

void CommandChannel::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  nlohmann::json envelope;
  if (gchar* text = jsc_value_to_json(value, 0); text != nullptr) {
    envelope = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  const char* uri = webkit_web_view_get_uri(view_);
  auto call = read_page_message(envelope, uri != nullptr ? uri : "");
  if (!call) {
    // Refused, never dropped: the sender hears why, and so does the log.
    std::fprintf(stderr, "varnex: %s\n", call.error().reason.c_str());
    reply_slot("message", call.error().id, value, reply).answer(CommandReply::failure_text(call.error().reason));
    return;
  }
  ReplySlot slot = reply_slot(call->name, call->id, value, reply);
  std::visit(
      [&](auto&& route) {
        using R = std::decay_t<decltype(route)>;
        if constexpr (std::is_same_v<R, ShellCommand>) {
          run_shell_command(route, *call, std::move(slot));
        } else if constexpr (std::is_same_v<R, RefusedCommand>) {
          std::move(slot).answer(CommandReply::failure_text(route.message));
        } else {
          host_.call_core(std::move(call->name), std::move(call->args), std::move(slot));
        }
      },
      route_command(call->name));
}

void CommandChannel::run_shell_command(ShellCommand command, const PageCall& call, ReplySlot reply) {
  switch (command) {
    case ShellCommand::EventListen: {
      auto event = text_argument(call.args, call.name, "event");
      if (!event) return std::move(reply).answer(CommandReply::failure_text(event.error()));
      return std::move(reply).answer(CommandReply::json(std::to_string(listeners_.listen(*event))));
    }
    case ShellCommand::EventUnlisten: {
      auto event = text_argument(call.args, call.name, "event");
      if (!event) return std::move(reply).answer(CommandReply::failure_text(event.error()));
      auto id = event_id_argument(call.args);
      if (!id) return std::move(reply).answer(CommandReply::failure_text(id.error()));
      listeners_.unlisten(*event, *id);
      return std::move(reply).answer(CommandReply::json("null"));
    }
    case ShellCommand::UpdaterCheck: return host_.updater_check(std::move(reply));
    case ShellCommand::UpdaterDownloadAndInstall: return host_.updater_download_and_install(std::move(reply));
    case ShellCommand::ProcessRestart:
      std::move(reply).answer(CommandReply::json("null"));
      return host_.restart();
    case ShellCommand::WindowClose:
      std::move(reply).answer(CommandReply::json("null"));
      return host_.close_window();
  }
}

void CommandChannel::new_page() {
  listeners_.clear();
  handoff_.clear();
  ++page_;
}

void CommandChannel::emit(std::string_view event, std::string_view payload_json) {
  if (!listeners_.has(event)) return;
  // The payload becomes part of a script: only JSON text may go in.
  if (!nlohmann::json::accept(payload_json)) {
    std::fprintf(stderr, "varnex: event %.*s dropped: its payload is not JSON\n", static_cast<int>(event.size()),
                 event.data());
    return;
  }
  const std::string script = fmt::format("{}({{\"event\":{},\"payload\":{}}})", kBridgeDeliverFunction,
                                         nlohmann::json(event).dump(), payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorldName,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace varnex::shell
