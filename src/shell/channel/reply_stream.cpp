#include "shell/channel/reply_stream.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "main/heap_arenas.hpp"

namespace varnex::shell {
namespace {

// What has been read goes back in steps of at least this much: one system
// call a step, not one for each piece WebKit reads.
constexpr std::uintptr_t kGiveBackStep = std::uintptr_t{1} << 20;

struct VarnexReplyBodyStream {
  GInputStream parent;
  std::string* body;          // null once freed
  std::size_t read;           // bytes handed over so far
  std::uintptr_t given_back;  // the body's whole pages below this address went back
};

struct VarnexReplyBodyStreamClass {
  GInputStreamClass parent_class;
};

GObjectClass* reply_body_stream_parent = nullptr;

VarnexReplyBodyStream* body_stream(gpointer stream) { return reinterpret_cast<VarnexReplyBodyStream*>(stream); }

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

// Whole pages inside the body only, behind what was read: the allocator's
// own records about the block lie outside it and stay as they are, and the
// pages given back read as zeros, which nothing reads again.
void give_back_read(VarnexReplyBodyStream* self) {
  const std::uintptr_t page = page_size();
  const std::uintptr_t behind = (reinterpret_cast<std::uintptr_t>(self->body->data()) + self->read) / page * page;
  const bool all_read = self->read == self->body->size();
  if (behind <= self->given_back || (behind - self->given_back < kGiveBackStep && !all_read)) return;
  // Should the system refuse, the pages stay until the body goes.
  ::madvise(reinterpret_cast<void*>(self->given_back), behind - self->given_back, MADV_DONTNEED);
  self->given_back = behind;
}

gssize read_body(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  VarnexReplyBodyStream* self = body_stream(stream);
  if (self->body == nullptr) return 0;
  const std::size_t n = std::min<std::size_t>(count, self->body->size() - self->read);
  std::memcpy(buffer, self->body->data() + self->read, n);
  self->read += n;
  give_back_read(self);
  return static_cast<gssize>(n);
}

void free_body(VarnexReplyBodyStream* self) {
  if (self->body == nullptr) return;
  release_reply_body(*self->body);
  delete self->body;
  self->body = nullptr;
}

gboolean close_body(GInputStream* stream, GCancellable*, GError**) {
  free_body(body_stream(stream));
  return TRUE;
}

// Always readable, as a memory stream is: an asynchronous read completes at
// once instead of on a thread of its own.
gboolean body_can_poll(GPollableInputStream*) { return TRUE; }
gboolean body_is_readable(GPollableInputStream*) { return TRUE; }

GSource* body_ready_source(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}

gssize read_body_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return read_body(reinterpret_cast<GInputStream*>(stream), buffer, count, nullptr, error);
}

void init_pollable(gpointer iface, gpointer) {
  auto* pollable = static_cast<GPollableInputStreamInterface*>(iface);
  pollable->can_poll = body_can_poll;
  pollable->is_readable = body_is_readable;
  pollable->create_source = body_ready_source;
  pollable->read_nonblocking = read_body_nonblocking;
}

void finalize_body_stream(GObject* object) {
  free_body(body_stream(object));
  reply_body_stream_parent->finalize(object);
}

void init_body_stream_class(gpointer klass, gpointer) {
  reply_body_stream_parent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = finalize_body_stream;
  auto* input = static_cast<GInputStreamClass*>(klass);
  input->read_fn = read_body;
  input->close_fn = close_body;
}

void init_body_stream(GTypeInstance* instance, gpointer) {
  VarnexReplyBodyStream* self = body_stream(instance);
  self->body = nullptr;
  self->read = 0;
  self->given_back = 0;
}

GType reply_body_stream_type() {
  static const GType type = [] {
    const GType made = g_type_register_static_simple(
        G_TYPE_INPUT_STREAM, g_intern_static_string("VarnexReplyBodyStream"), sizeof(VarnexReplyBodyStreamClass),
        init_body_stream_class, sizeof(VarnexReplyBodyStream), init_body_stream, GTypeFlags{});
    const GInterfaceInfo pollable{init_pollable, nullptr, nullptr};
    g_type_add_interface_static(made, G_TYPE_POLLABLE_INPUT_STREAM, &pollable);
    return made;
  }();
  return type;
}

}  // namespace

GInputStream* reply_body_stream(std::string body) {
  auto* stream = static_cast<VarnexReplyBodyStream*>(g_object_new(reply_body_stream_type(), nullptr));
  stream->body = new std::string(std::move(body));
  const std::uintptr_t page = page_size();
  stream->given_back = (reinterpret_cast<std::uintptr_t>(stream->body->data()) + page - 1) / page * page;
  return &stream->parent;
}

}  // namespace varnex::shell
