#include "files/file_batch_read.hpp"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "files/unique_fd.hpp"

namespace varnex {

namespace {

// Three steps per file, linked so that each runs only if the one before it
// did: open into a slot of the ring's own file table (never the process's
// descriptor table), advise, read. The advice does nothing to a file but
// fails on a FIFO, which reads at an offset would not refuse.
constexpr unsigned kStepsPerFile = 3;
constexpr unsigned kEntries = 128;  // ≥ kBatch × kStepsPerFile
static_assert(FileBatchReader::kBatch * kStepsPerFile <= kEntries);

enum Step : std::uint64_t { Open = 0, Advise = 1, Read = 2 };

std::uint64_t user_data(std::size_t file, Step step) { return (static_cast<std::uint64_t>(file) << 2) | step; }

int ring_setup(unsigned entries, io_uring_params& params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
}

int ring_enter(int fd, unsigned submit, unsigned wait) {
  return static_cast<int>(::syscall(__NR_io_uring_enter, fd, submit, wait, IORING_ENTER_GETEVENTS, nullptr, 0));
}

int ring_register(int fd, unsigned opcode, void* arg, unsigned size) {
  return static_cast<int>(::syscall(__NR_io_uring_register, fd, opcode, arg, size));
}

unsigned load_acquire(unsigned* at) { return std::atomic_ref<unsigned>(*at).load(std::memory_order_acquire); }
void store_release(unsigned* at, unsigned value) {
  std::atomic_ref<unsigned>(*at).store(value, std::memory_order_release);
}

}  // namespace

struct FileBatchReader::Ring {
  // A mapping of the ring's shared memory, unmapped when dropped.
  class Mapping {
   public:
    Mapping() = default;
    Mapping(int fd, std::size_t bytes, off_t offset)
        : at_(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, offset)), size_(bytes) {}
    Mapping(Mapping&& other) noexcept : at_(std::exchange(other.at_, MAP_FAILED)), size_(other.size_) {}
    Mapping& operator=(Mapping&& other) noexcept {
      if (this != &other) {
        unmap();
        at_ = std::exchange(other.at_, MAP_FAILED);
        size_ = other.size_;
      }
      return *this;
    }
    ~Mapping() { unmap(); }
    explicit operator bool() const { return at_ != MAP_FAILED; }
    char* bytes() const { return static_cast<char*>(at_); }

   private:
    void unmap() {
      if (at_ != MAP_FAILED) ::munmap(at_, size_);
    }
    void* at_ = MAP_FAILED;
    std::size_t size_ = 0;
  };

  UniqueFd fd;
  Mapping rings;  // the submission and completion rings, one mapping
  Mapping entries;
  unsigned* sq_head = nullptr;
  unsigned* sq_tail = nullptr;
  unsigned sq_mask = 0;
  unsigned* sq_array = nullptr;
  unsigned* cq_head = nullptr;
  unsigned* cq_tail = nullptr;
  unsigned cq_mask = 0;
  io_uring_cqe* cqes = nullptr;
  std::unique_ptr<char[]> slots = std::make_unique_for_overwrite<char[]>(kBatch * kSlotBytes);
  // Set when the kernel stopped answering mid-batch: it may still write
  // into the slots, so they are never freed and the ring is not used again.
  bool lost = false;

  Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring() {
    if (lost) (void)slots.release();
  }

  io_uring_sqe* next_entry(unsigned& tail) {
    const unsigned index = tail & sq_mask;
    auto* entry = reinterpret_cast<io_uring_sqe*>(entries.bytes()) + index;
    std::memset(entry, 0, sizeof(*entry));
    sq_array[index] = index;
    ++tail;
    return entry;
  }
};

std::unique_ptr<FileBatchReader> FileBatchReader::open() {
  auto ring = std::make_unique<Ring>();
  io_uring_params params{};
  // Every entry is submitted even where one fails, and completions are
  // delivered only when this thread asks for them.
  params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  ring->fd.reset(ring_setup(kEntries, params));
  if (!ring->fd) return nullptr;
  if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0) return nullptr;
  const std::size_t sq_bytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  const std::size_t cq_bytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  ring->rings = Ring::Mapping(ring->fd.get(), std::max(sq_bytes, cq_bytes), IORING_OFF_SQ_RING);
  if (!ring->rings) return nullptr;
  ring->entries = Ring::Mapping(ring->fd.get(), params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES);
  if (!ring->entries) return nullptr;
  char* base = ring->rings.bytes();
  ring->sq_head = reinterpret_cast<unsigned*>(base + params.sq_off.head);
  ring->sq_tail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
  ring->sq_mask = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
  ring->sq_array = reinterpret_cast<unsigned*>(base + params.sq_off.array);
  ring->cq_head = reinterpret_cast<unsigned*>(base + params.cq_off.head);
  ring->cq_tail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
  ring->cq_mask = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
  ring->cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
  // An empty file table, one slot per file of a batch.
  io_uring_rsrc_register table{};
  table.nr = kBatch;
  table.flags = IORING_RSRC_REGISTER_SPARSE;
  if (ring_register(ring->fd.get(), IORING_REGISTER_FILES2, &table, sizeof(table)) != 0) return nullptr;
  return std::unique_ptr<FileBatchReader>(new FileBatchReader(std::move(ring)));
}

FileBatchReader::FileBatchReader(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

FileBatchReader::~FileBatchReader() = default;

void FileBatchReader::read(std::span<const FileInFolder> files, std::span<std::optional<std::string>> texts) {
  const std::size_t count = std::min({files.size(), texts.size(), kBatch});
  for (std::size_t i = 0; i < count; ++i) texts[i].reset();
  Ring& ring = *ring_;
  if (ring.lost || count == 0) return;

  unsigned tail = *ring.sq_tail;
  for (std::size_t i = 0; i < count; ++i) {
    const auto slot = static_cast<unsigned>(i);
    io_uring_sqe* opening = ring.next_entry(tail);
    opening->opcode = IORING_OP_OPENAT;
    opening->fd = files[i].folder_fd;
    opening->addr = reinterpret_cast<std::uintptr_t>(files[i].name);
    // Non-blocking, so a FIFO swapped in cannot hold the open, and a file
    // not in memory comes back unread rather than waiting on the disk. A
    // link swapped in since the listing is not followed: the caller's own
    // read decides about it.
    opening->open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    opening->file_index = slot + 1;
    opening->flags = IOSQE_IO_LINK;
    opening->user_data = user_data(i, Open);

    io_uring_sqe* advising = ring.next_entry(tail);
    advising->opcode = IORING_OP_FADVISE;
    advising->fd = static_cast<int>(slot);
    advising->fadvise_advice = POSIX_FADV_NORMAL;
    advising->flags = IOSQE_FIXED_FILE | IOSQE_IO_LINK;
    advising->user_data = user_data(i, Advise);

    io_uring_sqe* reading = ring.next_entry(tail);
    reading->opcode = IORING_OP_READ;
    reading->fd = static_cast<int>(slot);
    reading->addr = reinterpret_cast<std::uintptr_t>(ring.slots.get() + i * kSlotBytes);
    reading->len = static_cast<unsigned>(kSlotBytes);
    reading->off = 0;
    reading->flags = IOSQE_FIXED_FILE;
    reading->user_data = user_data(i, Read);
  }
  store_release(ring.sq_tail, tail);

  std::int32_t read_result[kBatch];
  for (std::size_t i = 0; i < count; ++i) read_result[i] = -ECANCELED;
  const auto expected = static_cast<unsigned>(count * kStepsPerFile);
  unsigned completed = 0;
  unsigned head = *ring.cq_head;
  while (completed < expected) {
    const unsigned unsubmitted = tail - load_acquire(ring.sq_head);
    const int entered = ring_enter(ring.fd.get(), unsubmitted, expected - completed);
    if (entered < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
      ring.lost = true;
      return;
    }
    for (const unsigned ready = load_acquire(ring.cq_tail); head != ready; ++head) {
      const io_uring_cqe& done = ring.cqes[head & ring.cq_mask];
      if ((done.user_data & 3) == Read) read_result[done.user_data >> 2] = done.res;
      ++completed;
    }
    store_release(ring.cq_head, head);
  }
  // Every slot emptied in one call; one left open would in any case be
  // replaced by the next batch's open into it.
  std::int32_t empty[kBatch];
  for (std::size_t i = 0; i < count; ++i) empty[i] = -1;
  io_uring_files_update update{};
  update.offset = 0;
  update.fds = reinterpret_cast<std::uintptr_t>(empty);
  (void)ring_register(ring.fd.get(), IORING_REGISTER_FILES_UPDATE, &update, static_cast<unsigned>(count));

  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t bytes = read_result[i];
    // Empty or full: an empty read may be a device, and a full
    // slot may have more behind it; the caller's checked read tells.
    if (bytes <= 0 || static_cast<std::size_t>(bytes) >= kSlotBytes) continue;
    texts[i].emplace(ring.slots.get() + i * kSlotBytes, static_cast<std::size_t>(bytes));
  }
}

}  // namespace varnex
