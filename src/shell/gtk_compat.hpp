// The few GLib/GTK/WebKitGTK idioms the shell uses, in one place: owned
// GObject references, signal connections that end with their owner, and the
// casts the C API asks for.
#pragma once

#include <glib-object.h>

#include <utility>

namespace varnex::shell {

// Connects a plain function to a signal; `handler` has the signal's C
// signature.
template <typename F>
gulong connect_signal(gpointer instance, const char* signal, F* handler, gpointer data) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                               static_cast<GConnectFlags>(0));
}

// One strong reference to a GObject; move-only.
template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a *_new() result).
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  // Adds a reference of its own.
  static GObjectRef share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectRef(object);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A signal handler that is disconnected when this goes away. Holds a
// reference to the instance so the disconnect always finds it.
class SignalConnection {
 public:
  SignalConnection() = default;
  template <typename F>
  SignalConnection(gpointer instance, const char* signal, F* handler, gpointer data)
      : instance_(GObjectRef<GObject>::share(G_OBJECT(instance))),
        id_(connect_signal(instance, signal, handler, data)) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  // A destroyed widget has dropped its handlers already.
  void disconnect() {
    const gulong id = std::exchange(id_, 0);
    if (id != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id)) {
      g_signal_handler_disconnect(instance_.get(), id);
    }
    instance_.reset();
  }

 private:
  GObjectRef<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace varnex::shell
