#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/channel/reply_stream.hpp"

namespace {

using varnex::shell::reply_body_stream;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A body whose every byte says where it stands, so a piece read from the
// wrong place (or a page given back too early) shows.
std::string numbered_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
  return body;
}

// Of the whole pages in [from, to): how many are in memory, and how many
// there are.
struct Pages {
  std::size_t in_memory = 0;
  std::size_t whole = 0;
};
Pages pages_in(const char* from, const char* to) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
  Pages pages;
  if (end <= first) return pages;
  std::vector<unsigned char> flags((end - first) / page);
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, flags.data()), 0);
  pages.whole = flags.size();
  for (unsigned char c : flags) pages.in_memory += c & 1u;
  return pages;
}

struct StreamRef {
  GInputStream* stream;
  ~StreamRef() { g_object_unref(stream); }
};

// WebKit reads a response in small pieces, each through the main loop.
std::string read_all_async(GInputStream* stream) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::string got;
  std::vector<char> piece(8192);
  struct Read {
    gssize n = 0;
    bool done = false;
  } read;
  do {
    read = {};
    g_input_stream_read_async(
        stream, piece.data(), piece.size(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
          auto* r = static_cast<Read*>(out);
          r->n = g_input_stream_read_finish(reinterpret_cast<GInputStream*>(source), result, nullptr);
          r->done = true;
        },
        &read);
    while (!read.done) g_main_context_iteration(context, TRUE);
    if (read.n > 0) got.append(piece.data(), static_cast<std::size_t>(read.n));
  } while (read.n > 0);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return got;
}

// A reply streamed to the page gives back what has been read, or the body
// stays whole beside WebKit's copies of it on their way to the page.
TEST(ReplyStreamTest, GivesBackWhatItHasReadAndReadsTheBodyWhole) {
  const std::string want = numbered_body(24 * kMiB);
  std::string body = want;
  const char* at = body.data();  // a long string keeps its block when moved
  StreamRef s{reply_body_stream(std::move(body))};
  const Pages before = pages_in(at, at + 24 * kMiB);
  ASSERT_EQ(before.in_memory, before.whole) << "the body was written, so all of it is in memory";

  std::string got;
  std::vector<char> piece(64 * 1024);
  while (got.size() < 16 * kMiB) {
    const gssize n = g_input_stream_read(s.stream, piece.data(), piece.size(), nullptr, nullptr);
    ASSERT_GT(n, 0);
    got.append(piece.data(), static_cast<std::size_t>(n));
  }
  // All but the last step read is back with the system; what is still to
  // be read stays.
  EXPECT_EQ(pages_in(at, at + 15 * kMiB).in_memory, 0u) << "the pages read stayed in memory";
  const Pages ahead = pages_in(at + 16 * kMiB, at + 24 * kMiB);
  EXPECT_EQ(ahead.in_memory, ahead.whole) << "pages not read yet went";

  while (const gssize n = g_input_stream_read(s.stream, piece.data(), piece.size(), nullptr, nullptr)) {
    ASSERT_GT(n, 0);
    got.append(piece.data(), static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(got == want) << "the body read differs from the reply";
}

TEST(ReplyStreamTest, ReadsAsWebKitDoesAndClosesEarly) {
  const std::vector<std::size_t> sizes = {0, 1, 4095, 4096, 3 * kMiB + 17};
  for (std::size_t size : sizes) {
    const std::string want = numbered_body(size);
    StreamRef s{reply_body_stream(want)};
    EXPECT_TRUE(read_all_async(s.stream) == want) << size << " bytes";
  }
  StreamRef early{reply_body_stream(numbered_body(2 * kMiB))};
  char first[10];
  ASSERT_EQ(g_input_stream_read(early.stream, first, sizeof first, nullptr, nullptr), 10);
  EXPECT_EQ(std::string(first, 10), numbered_body(10));
  EXPECT_TRUE(g_input_stream_close(early.stream, nullptr, nullptr)) << "a page that leaves stops the read";
}

}  // namespace
