// The decompressors of the methods the reader decodes, each over the whole
// compressed region of one entry (the archive is in memory, so input never
// has to be fed in pieces).
#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zip/detail/format.hpp"
#include "zip/zip.hpp"

namespace varnex::zip::detail {
namespace {

// Upper bounds on decoder state that the archive decides (dictionary and
// window sizes); they do not depend on the declared sizes, which callers
// limit on their own.
constexpr std::uint64_t kLzmaMemoryLimit = 128ULL << 20;
// Caps a window at 2^27 bytes, 128 MiB, the same figure as kLzmaMemoryLimit. A frame that asks for
// more makes ZSTD_decompressStream fail, so it is reported as damaged data.
constexpr int kZstdWindowLogMax = 27;

// zlib and bzip2 count in unsigned int, so a longer buffer is offered in part. With 5 GiB left, a
// step offers UINT_MAX bytes, and the next one starts after what was really used.
unsigned int clamp_uint(std::size_t n) { return static_cast<unsigned int>(std::min<std::size_t>(n, UINT_MAX)); }

// What one library call did, in counts for that call alone. A non-null error outranks the other
// fields: decode() then ignores the counts. It points at a string literal, so nobody frees it.
struct Step {
  std::size_t used = 0;
  std::size_t made = 0;
  bool ended = false;
  const char* error = nullptr;
};

// The loop every streaming library needs: call the library until it makes
// output, ends, fails, or stops making progress (input used up too early,
// or garbage it cannot move past).
class StreamDecoder : public Decoder {
 public:
  // Only a view is kept, so the archive's bytes must outlive the decoder.
  explicit StreamDecoder(std::string_view in) : in_(in) {}

  // Sets finished to true at the end but never clears it, so the caller starts it as false. out
  // needs room: without any, sound data can stall and be refused.
  Result<std::size_t> decode(std::span<char> out, bool& finished) final {
    std::size_t produced = 0;
    for (;;) {
      Step s = step(in_.data() + pos_, in_.size() - pos_, out.data() + produced, out.size() - produced);
      if (s.error != nullptr) return fail(AppError::io(s.error));
      pos_ += s.used;
      produced += s.made;
      if (s.ended) {
        finished = true;
        return produced;
      }
      // Output goes back at once, even when out is not full, so callers must call again until
      // finished. The loop repeats only while the library takes input without making output, as it
      // does on a header.
      if (produced > 0) return produced;
      // The same call would stall again forever, so it becomes an error. For a region cut after 10
      // bytes, one step uses all 10 and makes nothing; the next has 0 to use, and pos_ at the end
      // selects "ends early".
      if (s.used == 0 && s.made == 0) {
        return fail(AppError::io(pos_ == in_.size() ? "the compressed data ends early" : "the compressed data is damaged"));
      }
    }
  }

 protected:
  virtual Step step(const char* in, std::size_t in_len, char* out, std::size_t out_len) = 0;

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(std::string_view in) : in_(in) {}

  // finished comes with the last bytes, not in an extra call: 10 bytes read through a 4-byte out
  // give 4, 4, then 2 with finished set. An empty entry finishes at once with 0.
  Result<std::size_t> decode(std::span<char> out, bool& finished) override {
    std::size_t n = std::min(out.size(), in_.size() - pos_);
    std::memcpy(out.data(), in_.data() + pos_, n);
    pos_ += n;
    finished = pos_ == in_.size();
    return n;
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

class DeflateDecoder final : public StreamDecoder {
 public:
  explicit DeflateDecoder(std::string_view in) : StreamDecoder(in), whole_(in) {}
  ~DeflateDecoder() override { inflateEnd(&zs_); }
  // Negative window bits select raw deflate, the form ZIP stores, without zlib's header and
  // checksum.
  bool init() { return inflateInit2(&zs_, -MAX_WBITS) == Z_OK; }

  // libdeflate inflates a whole buffer two to three times faster than
  // zlib's stream; zlib stays the reader of everything else (a longer or
  // damaged stream, reads in pieces), so what a reader sees never depends
  // on which ran.
  std::optional<std::size_t> decode_whole(std::span<char> out) override {
    // Works from whole_ and its own inflater, leaving zs_ and the base's position untouched. That
    // is why decode() can still start from the first byte after a none.
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) return std::nullopt;
    std::size_t made = 0;
    // Passing &made lets output shorter than out count as success; with a null pointer libdeflate
    // would demand an exact fit.
    if (libdeflate_deflate_decompress(inflater.get(), whole_.data(), whole_.size(), out.data(), out.size(), &made) !=
        LIBDEFLATE_SUCCESS) {
      return std::nullopt;
    }
    return made;
  }

 protected:
  Step step(const char* in, std::size_t in_len, char* out, std::size_t out_len) override {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs_.avail_in = clamp_uint(in_len);
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = clamp_uint(out_len);
    // Taken after the clamp, so the differences below count against what was offered, not against
    // in_len and out_len.
    const unsigned int in_before = zs_.avail_in;
    const unsigned int out_before = zs_.avail_out;
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    Step s{in_before - zs_.avail_in, out_before - zs_.avail_out, rc == Z_STREAM_END, nullptr};
    // Z_BUF_ERROR only means no progress was possible. It passes as a step with zero counts, and
    // decode() chooses the message.
    if (rc == Z_MEM_ERROR) s.error = "out of memory while decompressing";
    else if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) s.error = "the deflate data is damaged";
    return s;
  }

 private:
  z_stream zs_{};
  std::string_view whole_;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  using StreamDecoder::StreamDecoder;
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&bs_);
  }
  // The assignment is meant: ready_ tells the destructor whether there is a stream to end.
  bool init() { return ready_ = BZ2_bzDecompressInit(&bs_, 0, 0) == BZ_OK; }

 protected:
  Step step(const char* in, std::size_t in_len, char* out, std::size_t out_len) override {
    bs_.next_in = const_cast<char*>(in);
    bs_.avail_in = clamp_uint(in_len);
    bs_.next_out = out;
    bs_.avail_out = clamp_uint(out_len);
    const unsigned int in_before = bs_.avail_in;
    const unsigned int out_before = bs_.avail_out;
    const int rc = BZ2_bzDecompress(&bs_);
    Step s{in_before - bs_.avail_in, out_before - bs_.avail_out, rc == BZ_STREAM_END, nullptr};
    if (rc == BZ_MEM_ERROR) s.error = "out of memory while decompressing";
    else if (rc != BZ_OK && rc != BZ_STREAM_END) s.error = "the bzip2 data is damaged";
    return s;
  }

 private:
  bz_stream bs_{};
  bool ready_ = false;
};

// Serves both raw LZMA and XZ. It has no init(): the maker sets up stream() with the matching
// liblzma decoder before the first decode().
class LzmaDecoder final : public StreamDecoder {
 public:
  using StreamDecoder::StreamDecoder;
  ~LzmaDecoder() override { lzma_end(&ls_); }
  lzma_stream* stream() { return &ls_; }

 protected:
  Step step(const char* in, std::size_t in_len, char* out, std::size_t out_len) override {
    ls_.next_in = reinterpret_cast<const std::uint8_t*>(in);
    ls_.avail_in = in_len;
    ls_.next_out = reinterpret_cast<std::uint8_t*>(out);
    ls_.avail_out = out_len;
    const lzma_ret rc = lzma_code(&ls_, LZMA_RUN);
    Step s{in_len - ls_.avail_in, out_len - ls_.avail_out, rc == LZMA_STREAM_END, nullptr};
    if (rc == LZMA_MEM_ERROR) s.error = "out of memory while decompressing";
    else if (rc == LZMA_MEMLIMIT_ERROR) s.error = "the LZMA data needs more memory than allowed";
    else if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) s.error = "the LZMA data is damaged";
    return s;
  }

 private:
  lzma_stream ls_ = LZMA_STREAM_INIT;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  using StreamDecoder::StreamDecoder;
  ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }
  bool init() {
    ds_ = ZSTD_createDStream();
    return ds_ != nullptr && !ZSTD_isError(ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, kZstdWindowLogMax));
  }

 protected:
  Step step(const char* in, std::size_t in_len, char* out, std::size_t out_len) override {
    ZSTD_inBuffer ib{in, in_len, 0};
    ZSTD_outBuffer ob{out, out_len, 0};
    // Zero means a frame is complete and flushed. With frames of 100 and 50 bytes, the zero at 100
    // does not end the data, and the next call begins the second frame.
    const std::size_t rc = ZSTD_decompressStream(ds_, &ob, &ib);
    if (ZSTD_isError(rc)) return Step{0, 0, false, "the Zstandard data is damaged"};
    // A frame ended; the data ends with the last frame.
    return Step{ib.pos, ob.pos, rc == 0 && ib.pos == in_len, nullptr};
  }

 private:
  ZSTD_DStream* ds_ = nullptr;
};

Result<std::unique_ptr<Decoder>> out_of_memory() { return fail(AppError::io("out of memory while decompressing")); }

// D needs a constructor from the compressed view and a bool init(). When init() fails, D is
// destroyed half set up, so its destructor must cope with a library stream that was never opened.
template <typename D>
Result<std::unique_ptr<Decoder>> make_initialized(std::string_view compressed) {
  auto d = std::make_unique<D>(compressed);
  if (!d->init()) return out_of_memory();
  return d;
}

Result<std::unique_ptr<Decoder>> make_lzma(std::uint16_t flags, std::string_view compressed, std::uint64_t declared) {
  // A ZIP LZMA entry starts with a version (2 bytes), the property length
  // (2 bytes, 5) and the LZMA1 properties.
  Cursor c(compressed);
  c.u16();
  const std::uint16_t props_size = c.u16();
  std::string_view props = c.bytes(props_size);
  if (c.failed() || props_size != 5) return fail(AppError::io("the LZMA header is damaged"));

  // LZMA1EXT, unlike plain LZMA1, takes the uncompressed size and the end marker rule through its
  // options. LZMA_VLI_UNKNOWN closes the filter chain.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Allocates the options with malloc, as no allocator is given; each way out after success must
  // free them.
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(props.data()), 5) != LZMA_OK) {
    return fail(AppError::io("the LZMA header is damaged"));
  }
  auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
  // Nothing past the declared size plus one byte is ever read, so a larger
  // dictionary would only cost memory.
  const std::uint64_t needed = std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(declared, kMax32 - 1) + 1);
  opts->dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(opts->dict_size, needed));
  // Checked by hand because lzma_raw_decoder takes no memory limit. It runs after the shrinking,
  // so it refuses only when the header's dictionary and the declared size are both this large. An
  // entry declaring 1000 bytes gets a 4096-byte dictionary, whatever larger one its header names.
  if (opts->dict_size > kLzmaMemoryLimit) {
    std::free(opts);
    return fail(AppError::io("the LZMA data needs more memory than allowed"));
  }
  opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // UINT64_MAX means the size is unknown and the end marker alone ends the data. Otherwise
  // decoding ends at the declared size, where the flag above still permits a marker.
  const std::uint64_t size = (flags & kFlagLzmaEndMarker) != 0 ? UINT64_MAX : declared;
  lzma_set_ext_size(*opts, size);

  // Skips the 9 bytes of header: 4 for version and length, 5 for the properties.
  auto d = std::make_unique<LzmaDecoder>(compressed.substr(4 + props_size));
  const lzma_ret rc = lzma_raw_decoder(d->stream(), filters);
  std::free(opts);
  if (rc == LZMA_MEM_ERROR) return out_of_memory();
  if (rc != LZMA_OK) return fail(AppError::io("the LZMA header is damaged"));
  return d;
}

}  // namespace

// Continues a running checksum: start from 0 and pass each result to the next call. crc32_z takes
// a size_t, so no clamping is needed.
std::uint32_t crc32_update(std::uint32_t crc, const char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

std::uint32_t crc32_of(std::string_view bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

// Must name the same methods as the switch in make_decoder; a new method goes into both.
bool is_decoded_method(std::uint16_t method) {
  switch (method) {
    case kMethodStored:
    case kMethodDeflate:
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz: return true;
    default: return false;
  }
}

Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t method, std::uint16_t flags, std::string_view compressed,
                                              std::uint64_t declared) {
  switch (method) {
    case kMethodStored: return std::make_unique<StoredDecoder>(compressed);
    case kMethodDeflate: return make_initialized<DeflateDecoder>(compressed);
    case kMethodBzip2: return make_initialized<Bzip2Decoder>(compressed);
    case kMethodLzma: return make_lzma(flags, compressed, declared);
    case kMethodZstd: return make_initialized<ZstdDecoder>(compressed);
    case kMethodXz: {
      auto d = std::make_unique<LzmaDecoder>(compressed);
      // The memory limit is met only later, in decode(), once the headers are read. Flags of 0
      // decode a single XZ stream and stop at its end.
      const lzma_ret rc = lzma_stream_decoder(d->stream(), kLzmaMemoryLimit, 0);
      if (rc != LZMA_OK) return out_of_memory();
      return d;
    }
    default: break;
  }
  return fail(AppError::io("the compression method is not supported"));
}

}  // namespace varnex::zip::detail
