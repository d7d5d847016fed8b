/*
 * Builds a GTK window around one WebKit view, answers the view's custom-scheme requests, and
 * steers its navigation, reloading and closing. The constructor wires context, view, channel and
 * signals before it starts the load, because the first request already passes through
 * on_decide_policy and serve_request. A request for a stored reply finds its window through a
 * pointer kept on the view; other paths go to the asset table. However the window ends, on_destroy
 * drops the channel and nulls window_ and view_, after which bring_forward, close and emit do
 * nothing.
 */
#include "shell/main_window.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config/app_config.hpp"
#include "shell/assets/asset_serving.hpp"
#include "shell/channel/reply_stream.hpp"

namespace varnex::shell {

const AssetTable& page_assets();

namespace {

// The view's own window, for the scheme's requests.
constexpr const char* kWindowKey = "varnex-main-window";

// Deletes the string object, not the character pointer GBytes exposes, since the characters belong
// to the string.
void free_string(gpointer data) { delete static_cast<std::string*>(data); }

// Takes the stream's reference.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::size_t size,
                        const char* content_type, const std::string* content_security_policy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (content_security_policy != nullptr) {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy->c_str());
  }
  // Every request of this scheme comes from the page; only the page's
  // origin may read the answers.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps the response and the response keeps the stream, so both local references can
  // go even though the body may not have been read yet.
  g_object_unref(response);
  g_object_unref(stream);
}

// The body goes to WebKit as it is: the bytes object owns the string.
void finish_with_body(WebKitURISchemeRequest* request, std::string body, const char* content_type,
                      const std::string* content_security_policy) {
  // The string must sit at its final heap address before data() is taken: a short body, say 5
  // bytes, is usually stored inside the string object itself, and a later move would leave the
  // pointer dangling.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), free_string, owned);
  const std::size_t size = g_bytes_get_size(bytes);
  finish_with_stream(request, g_memory_input_stream_new_from_bytes(bytes), size, content_type,
                     content_security_policy);
  // The stream holds its own reference to the bytes, so free_string runs only when the last reader
  // lets go.
  g_bytes_unref(bytes);
}

// Ends the request as a failed load rather than as a response with a 404 status. WebKit does not
// take the error over, so it is freed here.
void finish_not_found(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A request that names another origin (a frame of another site asking) is
// not the page's own.
bool from_page_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin == nullptr || std::string_view(origin) == kPageOrigin;
}

// Returns by value; the caller's c_str() stays valid because the temporary lives until the end of
// the full expression, which includes the call that copies the property.
std::string data_folder(const std::filesystem::path& p, const char* name) { return (p / name).string(); }

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const WindowOptions& options, ChannelHost& host,
                       std::function<void()> closed)
    : closed_(std::move(closed)), automation_(options.automation) {
  // The page's storage lives in the application data folder and outlasts
  // the process (local storage survives restarts).
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_folder(options.website_data, "data").c_str(), "base-cache-directory",
      data_folder(options.website_data, "cache").c_str(), nullptr);
  context_ = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data));
  g_object_unref(data);

  // A string_view promises no terminating null, so the C calls here and below get a std::string
  // copy.
  const std::string scheme(kPageScheme);
  // No user data is passed because the context may outlive this window; serve_request gets from
  // the requesting view to the window instead.
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &serve_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    signals_.emplace_back(context_.get(), "automation-started", &on_automation_started, this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The new view has only a floating reference until gtk_container_add sinks it. Context, content
  // manager and automation flag are passed here because they can be set only at construction.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content, "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  // Read by serve_request and cleared in on_destroy, so the view never leads to a window that is
  // gone.
  g_object_set_data(G_OBJECT(view_), kWindowKey, this);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // WebKitGTK has no zoom shortcuts of its own, so zooming stays off as long
  // as the shell adds none.

  channel_ = std::make_unique<CommandChannel>(view_, host);

  window_ = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  GdkGeometry min{};
  min.min_width = kWindowMinWidth;
  min.min_height = kWindowMinHeight;
  // The mask makes GTK read only the minimum fields, so the zeroes elsewhere in the struct set no
  // limits.
  gtk_window_set_geometry_hints(window, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  gtk_window_set_icon_name(window, std::string(kAppId).c_str());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Files dropped on the window are refused: the page takes files only
  // through its own controls, and a drop must not navigate away.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  // Connected before the load below, so that the first navigation is already decided here. Each
  // connection also holds a reference to its instance, which keeps the view and window objects
  // allocated until signals_ is cleared.
  signals_.emplace_back(view_, "decide-policy", &on_decide_policy, this);
  signals_.emplace_back(view_, "create", &on_create, this);
  signals_.emplace_back(view_, "load-changed", &on_load_changed, this);
  signals_.emplace_back(view_, "web-process-terminated", &on_process_terminated, this);
  signals_.emplace_back(view_, "close", &on_view_close, this);
  signals_.emplace_back(window_, "delete-event", &on_delete, this);
  signals_.emplace_back(window_, "destroy", &on_destroy, this);

  webkit_web_view_load_uri(view_, std::string(kPageEntryUrl).c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

MainWindow::~MainWindow() {
  // Goes first, while on_destroy is still connected; otherwise the view's window pointer would be
  // left dangling and closed_ would not run.
  if (window_ != nullptr) gtk_widget_destroy(window_);
  // closed_ is declared after signals_ and so is destroyed before it; clearing here makes sure no
  // handler can still reach it.
  signals_.clear();
}

void MainWindow::bring_forward() {
  if (window_ == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::close() {
  // Destroying emits no delete-event, so on_delete is not consulted. on_destroy runs inside this
  // call and nulls window_, which makes a second close() a no-op.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void MainWindow::emit(std::string_view event, std::string_view payload_json) {
  if (channel_) channel_->emit(event, payload_json);
}

void MainWindow::serve_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view where = path != nullptr ? path : "/";
  if (ReplyHandoff::is_reply_path(where)) {
    // Served once, to the page of the view that asked, while its window
    // is open; the context may outlive the window.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* w = view != nullptr ? static_cast<MainWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey)) : nullptr;
    std::optional<std::string> body;
    // take_reply uses the body up, so it comes last in the chain: a request from another origin is
    // turned away without costing the page its reply.
    if (w != nullptr && w->channel_ && from_page_origin(request)) body = w->channel_->take_reply(where);
    if (!body) return finish_not_found(request, "no such reply");
    // The window tests read which replies went this way.
    if (w->automation_) std::fprintf(stderr, "varnex: a reply of %zu bytes served by name\n", body->size());
    // Read before the move below, because the order in which arguments are evaluated is
    // unspecified.
    const std::size_t size = body->size();
    return finish_with_stream(request, reply_body_stream(std::move(*body)), size, "application/json", nullptr);
  }
  auto asset = serve_asset(page_assets(), where);
  if (!asset) return finish_not_found(request, "the page is not part of this build or is damaged");
  finish_with_body(request, std::move(asset->body), asset->content_type.c_str(),
                   asset->content_security_policy ? &*asset->content_security_policy : nullptr);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Meta and Mod1, usually Alt, are folded into one flag: an Alt-click sets meta_or_alt, a
  // Ctrl-click does not.
  const NavigationRequest request{
      .uri = uri != nullptr ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .meta_or_alt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) != 0,
  };
  // Each verdict settles the decision itself, with use or ignore, before TRUE tells WebKit to skip
  // its default handling.
  switch (decide_navigation(request)) {
    case NavigationVerdict::Allow: webkit_policy_decision_use(decision); break;
    case NavigationVerdict::OpenInBrowser: {
      GError* error = nullptr;
      // A failed launch is only logged; the navigation is ignored either way, so the page stays
      // where it is.
      if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "varnex: could not open %s: %s\n", uri, error->message);
        g_error_free(error);
      }
      webkit_policy_decision_ignore(decision);
      break;
    }
    case NavigationVerdict::Refuse:
      std::fprintf(stderr, "varnex: navigation to %s refused\n", uri != nullptr ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window; links were handled by the policy
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Committed is the point where the new document replaces the old one. At an earlier load event
  // the old page is still there, and a load that then failed would have cost it its subscriptions.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->channel_->new_page();
}

void MainWindow::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Done at once rather than left to the reload's commit: until then a dead page would still count
  // as listening, and on_delete would hold the window open for an answer that cannot come.
  w->channel_->new_page();
  std::fprintf(stderr, "varnex: the page's process ended; loading the page again\n");
  webkit_web_view_load_uri(view, std::string(kPageEntryUrl).c_str());
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
  // window.close() of the page, or the end of an automation session.
  static_cast<MainWindow*>(self)->close();
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // A page that listens decides; it closes the window itself when it is done.
  if (w->channel_ && w->channel_->page_listens(kCloseRequestedEvent)) {
    w->channel_->emit(kCloseRequestedEvent, "null");
    return TRUE;
  }
  return FALSE;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  static_cast<MainWindow*>(self)->signals_.emplace_back(session, "create-web-view", &on_automation_view, self);
}

WebKitWebView* MainWindow::on_automation_view(WebKitAutomationSession*, gpointer self) {
  // Hands the session the existing view instead of a new one. The session accepts only a view
  // built as controlled by automation, as the constructor does when the option is set.
  return static_cast<MainWindow*>(self)->view_;
}

// The pointers are nulled before closed_ runs, so a callback that asks open() or calls close()
// already finds the window gone. The view can still be used here because its signal connections
// hold references to it.
void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->channel_.reset();
  if (w->view_ != nullptr) g_object_set_data(G_OBJECT(w->view_), kWindowKey, nullptr);
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (w->closed_) w->closed_();
}

}  // namespace varnex::shell
