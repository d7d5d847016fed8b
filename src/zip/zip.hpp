// ZIP archives in memory: a reader over a byte buffer and a deterministic
// writer. Both are plain values without shared state; any thread may use its
// own instances. Every failure is an AppError of the kind Io whose text is a
// short reason; callers that report their own sentence drop it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "error/app_error.hpp"

struct libdeflate_compressor;

namespace varnex::zip {

// The host byte of the version-made-by field.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

// Compression methods the reader decodes.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodXz = 95;

// One entry as the central directory describes it.
struct EntryInfo {
  std::string name;      // decoded to UTF-8 (see Archive::open)
  std::string raw_name;  // the stored name bytes
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // as declared; the data may differ
  std::uint32_t external_attributes = 0;
  std::uint64_t local_header_offset = 0;

  std::uint8_t host() const { return static_cast<std::uint8_t>(version_made_by >> 8); }
  // The Unix mode: the upper 16 bits of the external attributes.
  std::uint32_t unix_mode() const { return external_attributes >> 16; }
  bool encrypted() const { return (flags & 0x0001U) != 0; }
};

namespace detail {
class Decoder;
}

// The decompressed data of one entry. Reading ends at the data's natural end
// (the end of the compressed stream, or of the stored bytes), where the
// CRC-32 is compared with the central directory's. The reader does not
// compare the length with the declared size: callers that care read at most
// one byte more than declared and compare.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Fills up to out.size() bytes; 0 means the natural end was reached and
  // the CRC-32 matched. After an error every further read fails the same way.
  Result<std::size_t> read(std::span<char> out);

  // Reads until the natural end or until max_bytes bytes, whichever comes
  // first. The buffer is reserved once at min(declared size, max_bytes).
  Result<std::string> read_up_to(std::size_t max_bytes);

  bool at_end() const { return state_ == State::End; }

 private:
  friend class Archive;
  enum class State : std::uint8_t { Reading, End, Failed };
  EntryReader(std::unique_ptr<detail::Decoder> decoder, std::uint32_t expected_crc, std::uint64_t declared,
              std::uint64_t compressed);

  std::unique_ptr<detail::Decoder> decoder_;
  std::uint32_t expected_crc_;
  std::uint32_t crc_ = 0;
  std::uint64_t declared_;
  std::uint64_t compressed_;
  State state_ = State::Reading;
  bool started_ = false;  // read() was called: the data is no longer whole
  AppError error_ = AppError::io("");
};

// A read-only view of an archive held in the caller's buffer, which must
// outlive the Archive and every EntryReader made from it.
class Archive {
 public:
  // Reads the end record (ZIP64 too) and the whole central directory,
  // checked against the buffer. Names are UTF-8 when the entry's
  // language-encoding flag is set, code page 437 otherwise; an Info-ZIP
  // Unicode Path extra field whose CRC matches the stored name takes
  // precedence over both.
  static Result<Archive> open(std::string_view bytes);

  std::size_t entry_count() const { return entries_.size(); }
  const EntryInfo& entry(std::size_t index) const { return entries_.at(index); }

  // Opens an entry's data without a password: an encrypted entry, an
  // unknown method or a local header that does not fit are refused.
  Result<EntryReader> open_entry(std::size_t index) const;

 private:
  Archive(std::string_view bytes, std::uint64_t data_end, std::vector<EntryInfo> entries)
      : bytes_(bytes), data_end_(data_end), entries_(std::move(entries)) {}

  std::string_view bytes_;
  std::uint64_t data_end_;  // entry data lies before the central directory
  std::vector<EntryInfo> entries_;
};

// A modification time in the DOS form: two-second resolution, years 1980 to
// 2107.
struct DosDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // The UTC calendar time, clamped to the years the form can hold.
  static DosDateTime from_utc(std::chrono::system_clock::time_point tp);
  std::uint16_t date_field() const;
  std::uint16_t time_field() const;  // odd seconds round down
};

enum class WriteMethod : std::uint8_t { Stored, Deflate };

// When an entry carries the language-encoding (UTF-8) flag.
enum class Utf8Flag : std::uint8_t { WhenNotAscii, Always };

struct WriterOptions {
  DosDateTime time;  // the one time of every entry
  Utf8Flag utf8_flag = Utf8Flag::WhenNotAscii;
};

// Builds an archive in memory: entries in the order added, Unix as the
// made-by host, external attributes of a regular file with mode 0644, sizes
// and CRC in the local headers, no folder entries, no comments, ZIP64 records
// only where the sizes or the count need them. The same input gives the same
// bytes.
class Writer {
 public:
  explicit Writer(WriterOptions options) : options_(options) {}

  // Refuses an empty name, a folder name (ending in "/" or "\"), a name
  // longer than the format holds and a name added before ("invalid Zip
  // archive: Duplicate filename").
  Result<void> add(std::string_view name, std::string_view data, WriteMethod method = WriteMethod::Deflate);

  // The central directory and end records; the archive's bytes. The writer
  // takes no entries afterwards.
  Result<std::string> finish();

 private:
  struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const;
  };
  Result<std::string> deflate_raw(std::string_view data);

  WriterOptions options_;
  // Made on the first Deflate entry and kept for the rest.
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  std::string out_;
  std::string central_;
  std::uint64_t count_ = 0;
  std::unordered_set<std::string> names_;
  bool finished_ = false;
};

}  // namespace varnex::zip
