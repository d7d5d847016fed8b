// The reader: end record, central directory and entry data, every field
// checked against the buffer before it is used.
#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "zip/detail/format.hpp"
#include "zip/zip.hpp"

namespace varnex::zip {

using namespace detail;

namespace {

std::unexpected<AppError> refuse(std::string_view reason) { return fail(AppError::io(std::string(reason))); }

// The position is compared with the size first, so the subtraction cannot wrap when pos lies past
// the end. Fewer than four bytes left gives false rather than an error, which lets callers probe
// positions taken from the archive itself.
bool has_signature(std::string_view bytes, std::size_t pos, std::uint32_t sig) {
  if (pos > bytes.size() || bytes.size() - pos < 4) return false;
  return Cursor(bytes.substr(pos, 4)).u32() == sig;
}

// Where the central directory is and how many entries it declares.
struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;  // where the records after the directory begin
};

// The end record is the last one whose comment reaches the end of the
// buffer exactly; failing that, the last one whose comment fits.
std::optional<std::size_t> find_end_record(std::string_view b) {
  if (b.size() < kEndSize) return std::nullopt;
  const std::size_t last = b.size() - kEndSize;
  // The comment length is a 16-bit field, so a record more than kMax16 bytes before the last
  // possible position could not reach the end of the buffer. The scan stops there.
  const std::size_t first = last > kMax16 ? last - kMax16 : 0;
  std::optional<std::size_t> fitting;
  // The decrement sits in the condition, so the body sees last down to first, both included, and
  // the unsigned pos still ends the loop when first is 0.
  for (std::size_t pos = last + 1; pos-- > first;) {
    if (!has_signature(b, pos, kEndSig)) continue;
    const std::size_t comment = Cursor(b.substr(pos + 20, 2)).u16();
    // In a 122-byte buffer, a 22-byte record at 90 with a 10-byte comment ends exactly at the end
    // (122 - 90 - 22 = 10) and wins at once. With a comment length of 4 it would be remembered as
    // fitting while the scan goes on toward earlier positions.
    if (comment == b.size() - pos - kEndSize) return pos;
    if (!fitting && comment < b.size() - pos - kEndSize) fitting = pos;
  }
  return fitting;
}

Result<Directory> read_directory_location(std::string_view b) {
  const std::optional<std::size_t> end_pos = find_end_record(b);
  if (!end_pos) return refuse("no end of central directory record (not a ZIP archive)");
  Cursor e(b.substr(*end_pos, kEndSize));
  e.u32();
  const std::uint16_t disk = e.u16();
  const std::uint16_t directory_disk = e.u16();
  const std::uint16_t disk_count = e.u16();
  const std::uint16_t total = e.u16();
  const std::uint32_t size = e.u32();
  const std::uint32_t offset = e.u32();
  Directory d{total, offset, size, *end_pos};

  // The locator is looked for directly in front of the end record. When its signature is there,
  // the ZIP64 record replaces the end record's values altogether, whether or not those hold marker
  // values.
  if (*end_pos >= kZip64LocatorSize && has_signature(b, *end_pos - kZip64LocatorSize, kZip64LocatorSig)) {
    const std::size_t locator_pos = *end_pos - kZip64LocatorSize;
    Cursor l(b.substr(locator_pos, kZip64LocatorSize));
    l.u32();
    const std::uint32_t record_disk = l.u32();
    const std::uint64_t record_pos = l.u64();
    const std::uint32_t disks = l.u32();
    if (record_disk != 0 || disks > 1) return refuse("multi-part archives are not supported");
    // The first test keeps the subtraction in the second from wrapping, and the second makes the
    // record fit between record_pos and the locator, so the fixed-size substr below is in range.
    if (record_pos > locator_pos || locator_pos - record_pos < kZip64EndSize ||
        !has_signature(b, record_pos, kZip64EndSig)) {
      return refuse("the ZIP64 end record is missing or out of place");
    }
    Cursor z(b.substr(record_pos, kZip64EndSize));
    z.u32();
    z.u64();  // record size
    z.u16();  // version made by
    z.u16();  // version needed
    const std::uint32_t z_disk = z.u32();
    const std::uint32_t z_directory_disk = z.u32();
    const std::uint64_t z_disk_count = z.u64();
    const std::uint64_t z_total = z.u64();
    const std::uint64_t z_size = z.u64();
    const std::uint64_t z_offset = z.u64();
    // The limit moves back from the end record to the ZIP64 record, so the range check below keeps
    // the directory clear of both.
    d = Directory{z_total, z_offset, z_size, record_pos};
    if (z_disk != 0 || z_directory_disk != 0 || z_disk_count != z_total) {
      return refuse("multi-part archives are not supported");
    }
  } else if (disk != 0 || directory_disk != 0 || disk_count != total) {
    return refuse("multi-part archives are not supported");
  }
  // Written as a subtraction because offset + size could overflow 64 bits. With limit 1000 and
  // offset 900, a size of 200 is refused (200 > 100). A gap between the directory's end and the
  // limit is accepted.
  if (d.offset > d.limit || d.size > d.limit - d.offset) {
    return refuse("the central directory lies outside the archive");
  }
  return d;
}

// The extra fields of a central record: ZIP64 sizes and offset, and the
// Unicode Path name. Fields that run past the extra block are refused; a
// tail too short to be a field is ignored.
Result<void> read_extra(std::string_view extra, EntryInfo& e, std::uint32_t& disk, std::optional<std::string>& unicode) {
  Cursor x(extra);
  bool seen_zip64 = false;
  while (x.remaining() >= 4) {
    const std::uint16_t id = x.u16();
    const std::uint16_t size = x.u16();
    const std::string_view data = x.bytes(size);
    if (x.failed()) return refuse("an extra field runs past its record");
    // The first ZIP64 field counts and later ones are skipped; otherwise a second field could
    // replace a size that the first one set.
    if (id == kExtraZip64 && !seen_zip64) {
      seen_zip64 = true;
      Cursor z(data);
      // The field holds values just for the members at their marker, in this fixed order, so the
      // order of these tests is part of the format. With uncompressed size and offset at the
      // marker and a compressed size of 500, the first eight bytes become the uncompressed size
      // and the next eight the offset.
      if (e.uncompressed_size == kMax32) e.uncompressed_size = z.u64();
      if (e.compressed_size == kMax32) e.compressed_size = z.u64();
      if (e.local_header_offset == kMax32) e.local_header_offset = z.u64();
      if (disk == kMax16) disk = z.u32();
      if (z.failed()) return refuse("the ZIP64 extra field lacks a value");
    } else if (id == kExtraUnicodePath && !unicode && size >= 5) {
      Cursor u(data);
      const std::uint8_t version = u.u8();
      const std::uint32_t name_crc = u.u32();
      const std::string_view text = u.bytes(u.remaining());
      // A field whose CRC does not match was written for another name (the
      // name was changed by a tool that knew nothing of the field).
      if (version == 1 && name_crc == crc32_of(e.raw_name) && is_valid_utf8(text)) unicode = std::string(text);
    }
  }
  return {};
}

Result<std::vector<EntryInfo>> read_directory(std::string_view b, const Directory& d) {
  Cursor c(b.substr(d.offset, d.size));
  std::vector<EntryInfo> entries;
  // The count comes from the archive, so the reservation is capped by what the directory has room
  // for. The fixed part of a record is 46 bytes: a 460-byte directory reserves at most 10 entries,
  // even if it declares a billion.
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(d.count, d.size / kCentralHeaderSize)));
  for (std::uint64_t i = 0; i < d.count; ++i) {
    EntryInfo e;
    const std::uint32_t sig = c.u32();
    e.version_made_by = c.u16();
    c.u16();  // version needed
    e.flags = c.u16();
    e.method = c.u16();
    e.dos_time = c.u16();
    e.dos_date = c.u16();
    e.crc32 = c.u32();
    e.compressed_size = c.u32();
    e.uncompressed_size = c.u32();
    const std::uint16_t name_len = c.u16();
    const std::uint16_t extra_len = c.u16();
    const std::uint16_t comment_len = c.u16();
    // Widened from 16 to 32 bits because read_extra may replace the marker with the 32-bit disk
    // number of the ZIP64 field.
    std::uint32_t disk = c.u16();
    c.u16();  // internal attributes
    e.external_attributes = c.u32();
    e.local_header_offset = c.u32();
    e.raw_name = std::string(c.bytes(name_len));
    const std::string_view extra = c.bytes(extra_len);
    c.bytes(comment_len);
    // One check covers the whole run of reads above, and it comes before the signature is judged,
    // so a directory that ends early is reported as short rather than damaged. It also ends the
    // loop when the declared count is far too high.
    if (c.failed()) return refuse("the central directory is shorter than its entry count");
    if (sig != kCentralHeaderSig) return refuse("a central directory record is damaged");

    std::optional<std::string> unicode;
    if (auto r = read_extra(extra, e, disk, unicode); !r) return fail(r.error());
    if (disk != 0) return refuse("multi-part archives are not supported");
    if (unicode) {
      e.name = std::move(*unicode);
    } else if ((e.flags & kFlagUtf8) != 0) {
      if (!is_valid_utf8(e.raw_name)) return refuse("an entry name is not valid UTF-8");
      e.name = e.raw_name;
    } else {
      e.name = cp437_to_utf8(e.raw_name);
    }
    entries.push_back(std::move(e));
  }
  // The declared count has to use up the directory exactly; bytes left after the last record
  // refuse the archive.
  if (c.remaining() != 0) return refuse("the central directory's size does not match its entry count");
  return entries;
}

// Allocation failures inside the reader become an error like any other.
template <typename F>
auto guarded(F&& body) noexcept -> decltype(body()) {
  // The function is noexcept, so an exception other than these two would end the process. The
  // body's return type must be constructible from what refuse returns.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return refuse("out of memory while reading the archive");
  } catch (const std::length_error&) {
    return refuse("out of memory while reading the archive");
  }
}

}  // namespace

Result<Archive> Archive::open(std::string_view bytes) {
  return guarded([&]() -> Result<Archive> {
    Result<Directory> d = read_directory_location(bytes);
    if (!d) return fail(d.error());
    Result<std::vector<EntryInfo>> entries = read_directory(bytes, *d);
    if (!entries) return fail(entries.error());
    // The directory's offset becomes data_end_, the bound that open_entry holds local headers and
    // entry data to.
    return Archive(bytes, d->offset, std::move(*entries));
  });
}

Result<EntryReader> Archive::open_entry(std::size_t index) const {
  if (index >= entries_.size()) return refuse("no such entry");
  const EntryInfo& e = entries_[index];
  if (e.encrypted()) return refuse("the entry is encrypted");
  if (!is_decoded_method(e.method)) {
    return fail(AppError::io(fmt::format("the entry's compression method ({}) is not supported", e.method)));
  }
  const std::uint64_t at = e.local_header_offset;
  if (at > data_end_ || data_end_ - at < kLocalHeaderSize) return refuse("the entry's local header lies outside the archive");
  // The cursor ends where the directory starts, so a name or extra length that reaches into the
  // directory fails the cursor instead of reading on.
  Cursor c(bytes_.substr(at, data_end_ - at));
  const std::uint32_t sig = c.u32();
  c.bytes(22);  // versions, flags, method, time, CRC and sizes: the central record holds them
  const std::uint16_t name_len = c.u16();
  const std::uint16_t extra_len = c.u16();
  const std::string_view name = c.bytes(name_len);
  c.bytes(extra_len);
  if (c.failed()) return refuse("the entry's local header lies outside the archive");
  if (sig != kLocalHeaderSig) return refuse("the entry's local header is damaged");
  // Compared with the stored bytes, not with e.name, which may have been converted from code page
  // 437 or taken from the Unicode Path field.
  if (name != e.raw_name) return refuse("the entry's local header names another file");
  // The data starts after the local header's own name and extra field, whose length can differ
  // from the central one. A header at 100 with an 8-byte name and no extra field puts the data at
  // 100 + 30 + 8 = 138.
  const std::uint64_t data_at = at + c.position();
  if (e.compressed_size > data_end_ - data_at) return refuse("the entry's data runs past the end of the archive");

  return guarded([&]() -> Result<EntryReader> {
    auto decoder = make_decoder(e.method, e.flags, bytes_.substr(data_at, e.compressed_size), e.uncompressed_size);
    if (!decoder) return fail(decoder.error());
    return EntryReader(std::move(*decoder), e.crc32, e.uncompressed_size, e.compressed_size);
  });
}

EntryReader::EntryReader(std::unique_ptr<detail::Decoder> decoder, std::uint32_t expected_crc, std::uint64_t declared,
                         std::uint64_t compressed)
    : decoder_(std::move(decoder)), expected_crc_(expected_crc), declared_(declared), compressed_(compressed) {}
// Defaulted here rather than in the header, where Decoder is only declared: destroying the
// unique_ptr needs the complete type.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<std::size_t> EntryReader::read(std::span<char> out) {
  if (state_ == State::Failed) return fail(error_);
  // An empty span returns 0 in the Reading state too, so 0 means the natural end only when there
  // was room for data.
  if (state_ == State::End || out.empty()) return 0;
  started_ = true;
  bool finished = false;
  Result<std::size_t> n = decoder_->decode(out, finished);
  if (!n) {
    state_ = State::Failed;
    error_ = n.error();
    return fail(error_);
  }
  // The checksum runs on across calls and must take in this block before the test below, since the
  // call that finishes may also deliver bytes. Blocks returned earlier have not yet been checked
  // against the CRC.
  crc_ = crc32_update(crc_, out.data(), *n);
  // The decoder is released at the natural end; from then on the state checks at the top keep read
  // from touching the null pointer. The last bytes are still returned with their count, and the
  // next call gives 0.
  if (finished) {
    decoder_.reset();
    if (crc_ != expected_crc_) {
      state_ = State::Failed;
      error_ = AppError::io("the entry's data does not match its CRC-32");
      return fail(error_);
    }
    state_ = State::End;
  }
  return n;
}

Result<std::string> EntryReader::read_up_to(std::size_t max_bytes) {
  return guarded([&]() -> Result<std::string> {
    // The whole entry in one call, when it ends within what is asked for and
    // its declared size is one its compressed data can hold (Deflate packs
    // at most about a thousand to one): room is reserved, not filled, for it.
    if (state_ == State::Reading && !started_ && declared_ <= compressed_ * 1032 + 1024) {
      std::optional<std::size_t> made;
      std::string whole;
      // The callback's return value becomes the string's length. If decode_whole gives no result
      // the string stays empty, made stays unset, and the block loop below reads the entry
      // instead.
      whole.resize_and_overwrite(static_cast<std::size_t>(std::min<std::uint64_t>(declared_, max_bytes)),
                                 [&](char* at, std::size_t room) {
                                   made = decoder_->decode_whole(std::span<char>(at, room));
                                   return made.value_or(0);
                                 });
      if (made) {
        decoder_.reset();
        if (crc32_of(whole) != expected_crc_) {
          state_ = State::Failed;
          error_ = AppError::io("the entry's data does not match its CRC-32");
          return fail(error_);
        }
        state_ = State::End;
        return whole;
      }
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared_, max_bytes)));
    char block[16384];
    // With max_bytes at 20,000 the blocks asked for are at most 16,384 and then 3,616 bytes. If
    // the limit stops the loop before the decoder reports its end, the CRC has not been compared
    // and at_end() is still false.
    while (data.size() < max_bytes) {
      Result<std::size_t> n = read(std::span<char>(block, std::min(sizeof block, max_bytes - data.size())));
      if (!n) return fail(n.error());
      if (*n == 0) break;
      data.append(block, *n);
    }
    return data;
  });
}

}  // namespace varnex::zip
