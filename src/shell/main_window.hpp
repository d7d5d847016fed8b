// The window "main": one web view showing the page from the asset table,
// with its command channel, navigation policy and close request.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/command_channel.hpp"
#include "shell/gtk_compat.hpp"

namespace varnex::shell {

struct WindowOptions {
  std::filesystem::path website_data;  // the web view's storage, kept across runs
  bool automation = false;             // tests drive the view through WebDriver
};

class MainWindow {
 public:
  // `closed` runs once the window is gone, however it went.
  MainWindow(GtkApplication* app, const WindowOptions& options, ChannelHost& host, std::function<void()> closed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Restores the window when minimized, then gives it the focus.
  void bring_forward();
  // Closes the window without asking the page.
  void close();
  bool open() const { return window_ != nullptr; }
  // The parent of native dialogs; null once the window is gone.
  GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }
  // Delivers an event to the page; dropped once the window is gone.
  void emit(std::string_view event, std::string_view payload_json);

 private:
  static void serve_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  GObjectRef<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;  // owned by GTK; destroyed in close()
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<CommandChannel> channel_;
  std::vector<SignalConnection> signals_;
  std::function<void()> closed_;
  bool automation_;
};

}  // namespace varnex::shell
