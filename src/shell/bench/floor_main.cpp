// The floor of the start-up benchmark: the least a WebKitGTK program does to
// show one page from a custom scheme and answer one script message. The
// desktop client is measured against it (scripts/bench-startup.sh).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "shell/startup_report.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>floor</title></head><body><p>floor</p>"
    "<script>window.webkit.messageHandlers.floor.postMessage({id: 1, name: 'ping', args: {}})"
    ".then((r) => { document.body.dataset.reply = JSON.stringify(r); });</script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  // The stream reads the page in place without copying it; the page is static, so no free function
  // is passed.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

// Returning TRUE tells WebKit that the reply is taken care of here. The flag behind the last
// parameter lives in main.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer reported) {
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), "{\"id\":1,\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  varnex::shell::report_first_reply(*static_cast<bool*>(reported));
  return TRUE;
}

void activate(GtkApplication* app, gpointer reported) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  // Pages of a custom scheme are not a secure context by default; this puts the scheme on a par
  // with https.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail must equal the handler name, "floor", which the page's script uses as well.
  g_signal_connect_data(content, "script-message-with-reply-received::floor", reinterpret_cast<GCallback>(&on_message),
                        reported, nullptr, static_cast<GConnectFlags>(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  // Both properties can only be set while the view is constructed. The view then holds its own
  // references, so the local ones are dropped right after.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
  gtk_widget_show_all(window);
}

// Runs from the main loop, not inside the signal handler, so it may call GLib freely;
// g_application_run then returns and main can clean up.
gboolean quit(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // With NON_UNIQUE each launch activates in its own process instead of passing its activation to
  // an instance already running.
  GtkApplication* app = gtk_application_new("ai.varnex.benchfloor", G_APPLICATION_NON_UNIQUE);
  // Handed by address through activate to on_message; it stays valid because the main loop ends
  // before main returns.
  bool reported = false;  // the first reply went out
  g_signal_connect_data(app, "activate", reinterpret_cast<GCallback>(&activate), &reported, nullptr,
                        static_cast<GConnectFlags>(0));
  g_unix_signal_add(SIGTERM, quit, app);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
