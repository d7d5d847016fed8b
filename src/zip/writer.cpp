// The writer: local header and data per entry, then the central directory
// and end records, all in one buffer.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "zip/detail/format.hpp"
#include "zip/zip.hpp"

namespace varnex::zip {

using namespace detail;

namespace {

// The format writes versions as ten times the number: 20 stands for 2.0, which covers Deflate, and
// 45 for 4.5, which brought ZIP64.
constexpr std::uint16_t kVersionDefault = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// A regular file with mode 0644, in the Unix half of the attributes.
constexpr std::uint32_t kExternalAttributes = 0100644U << 16;

std::unexpected<AppError> refuse_to_write(std::string_view reason) {
  return fail(AppError::io("invalid Zip archive: " + std::string(reason)));
}

bool is_ascii(std::string_view s) {
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass as
  // ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Raw deflate (no zlib header) at zlib's default level.
Result<std::string> deflate_raw(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(AppError::io("could not start the deflate compressor"));
  }
  std::string out(deflateBound(&zs, data.size()), '\0');
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // The output starts at deflateBound's estimate and grows when it is full, so deflate has room
    // to go on. The added 64 makes even an empty buffer grow.
    if (out_pos == out.size()) out.resize(out.size() * 2 + 64);
    const std::size_t in_left = data.size() - in_pos;
    // Pointers and counts are set anew in each round because a resize may move the output, and
    // because zlib's counts are unsigned int while the positions here are size_t.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
    zs.avail_in = static_cast<unsigned int>(std::min<std::size_t>(in_left, UINT_MAX));
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
    zs.avail_out = static_cast<unsigned int>(std::min<std::size_t>(out.size() - out_pos, UINT_MAX));
    const unsigned int in_before = zs.avail_in;
    const unsigned int out_before = zs.avail_out;
    // Z_FINISH is allowed only once the rest of the input fits in one avail_in. For 5,000,000,000
    // bytes the first call offers 4,294,967,295 with Z_NO_FLUSH; the remaining input falls under
    // the limit in a later round, and then the stream is closed.
    rc = deflate(&zs, in_left <= UINT_MAX ? Z_FINISH : Z_NO_FLUSH);
    in_pos += in_before - zs.avail_in;
    out_pos += out_before - zs.avail_out;
    // Other codes keep the loop going. Z_BUF_ERROR, for one, just means that no progress was
    // possible, and the next round offers more room.
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      return fail(AppError::io("the deflate compressor failed"));
    }
  }
  deflateEnd(&zs);
  out.resize(out_pos);
  return out;
}

}  // namespace

DosDateTime DosDateTime::from_utc(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto earliest = sys_days{1980y / January / 1};
  const auto latest = sys_days{2107y / December / 31} + hours{23} + minutes{59} + seconds{58};
  // Clamping comes before the split into fields, so the year always fits the seven bits of
  // date_field. The upper limit ends at second 58 because the form counts in steps of two seconds.
  const auto t = std::clamp(floor<seconds>(tp), time_point_cast<seconds>(earliest), time_point_cast<seconds>(latest));
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return DosDateTime{static_cast<int>(ymd.year()),        static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()),  static_cast<int>(hms.seconds().count())};
}

std::uint16_t DosDateTime::date_field() const {
  // Seven bits of years since 1980, four of month and five of day: 2023-11-14 gives 43 * 512 + 11
  // * 32 + 14 = 22,382. The masks cut off values that do not fit, so only times from from_utc are
  // brought into range first.
  return static_cast<std::uint16_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
}

std::uint16_t DosDateTime::time_field() const {
  // Five bits cannot hold 59, so seconds are halved: 22:13:20 gives 22 * 2048 + 13 * 32 + 10 =
  // 45,482.
  return static_cast<std::uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) | ((second / 2) & 0x1F));
}

Result<void> Writer::add(std::string_view name, std::string_view data, WriteMethod method) {
  if (finished_) return refuse_to_write("the archive is already finished");
  if (name.empty()) return refuse_to_write("a file has an empty name");
  if (name.back() == '/' || name.back() == '\\') return refuse_to_write("a folder is not written as an entry of its own");
  if (name.size() > kMax16) return refuse_to_write("a file name is longer than 65,535 bytes");
  try {
    if (names_.contains(std::string(name))) return refuse_to_write("Duplicate filename");

    // Declared outside the branch because stored below is a view into it and must stay valid until
    // the data is appended.
    std::string deflated;
    if (method == WriteMethod::Deflate) {
      Result<std::string> d = deflate_raw(data);
      if (!d) return fail(d.error());
      deflated = std::move(*d);
    }
    const std::string_view stored = method == WriteMethod::Deflate ? std::string_view(deflated) : data;
    const std::uint16_t method_id = method == WriteMethod::Deflate ? kMethodDeflate : kMethodStored;
    // Taken over the uncompressed data, since EntryReader compares it with what comes out of the
    // decoder.
    const std::uint32_t crc = crc32_of(data);
    const std::uint16_t flags =
        options_.utf8_flag == Utf8Flag::Always || !is_ascii(name) ? kFlagUtf8 : std::uint16_t{0};
    // Taken before anything is appended, so it is the position of this entry's local header, which
    // the central record stores.
    const std::uint64_t offset = out_.size();
    // The limit itself counts as too big: kMax32 in a 32-bit field is the marker that sends a
    // reader to the ZIP64 field, so a size of exactly that value must go there too.
    const bool big_sizes = data.size() >= kMax32 || stored.size() >= kMax32;
    const bool big_offset = offset >= kMax32;
    const std::uint16_t needed = big_sizes || big_offset ? kVersionZip64 : kVersionDefault;
    const auto size32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kMax32)); };

    // A local header holds both sizes in its ZIP64 field, or none.
    std::string local_extra;
    if (big_sizes) {
      put16(local_extra, kExtraZip64);
      put16(local_extra, 16);
      put64(local_extra, data.size());
      put64(local_extra, stored.size());
    }
    // The central record holds only the values that do not fit, in order.
    std::string central_extra;
    // For 5 GB of data that deflates to 1 GB at offset 0, the field holds one 8-byte value, the
    // uncompressed size. read_extra takes values for just those members at the marker, so an extra
    // value here would shift the later ones.
    if (big_sizes || big_offset) {
      std::string values;
      if (data.size() >= kMax32) put64(values, data.size());
      if (stored.size() >= kMax32) put64(values, stored.size());
      if (big_offset) put64(values, offset);
      put16(central_extra, kExtraZip64);
      put16(central_extra, static_cast<std::uint32_t>(values.size()));
      central_extra += values;
    }

    // The fields from the version needed to the extra length, which both
    // headers hold in the same order.
    const auto put_shared = [&](std::string& out, std::uint64_t csize, std::uint64_t usize, std::size_t extra) {
      put16(out, needed);
      put16(out, flags);
      put16(out, method_id);
      put16(out, options_.time.time_field());
      put16(out, options_.time.date_field());
      put32(out, crc);
      put32(out, size32(csize));
      put32(out, size32(usize));
      put16(out, static_cast<std::uint32_t>(name.size()));
      put16(out, static_cast<std::uint32_t>(extra));
    };

    put32(out_, kLocalHeaderSig);
    // With big_sizes both header fields become the marker, even if one size would fit, to match
    // the pair in local_extra. Here the compressed size comes first, while the ZIP64 field starts
    // with the uncompressed one.
    put_shared(out_, big_sizes ? kMax32 : stored.size(), big_sizes ? kMax32 : data.size(), local_extra.size());
    out_ += name;
    out_ += local_extra;
    out_ += stored;

    put32(central_, kCentralHeaderSig);
    // The host goes in the upper byte, where EntryInfo::host() finds it: 3 * 256 + 20 = 788 for an
    // entry without ZIP64.
    put16(central_, (std::uint32_t{kHostUnix} << 8) | needed);
    put_shared(central_, stored.size(), data.size(), central_extra.size());
    put16(central_, 0);  // comment
    put16(central_, 0);  // disk
    put16(central_, 0);  // internal attributes
    put32(central_, kExternalAttributes);
    put32(central_, size32(offset));
    central_ += name;
    central_ += central_extra;

    names_.emplace(name);
    ++count_;
    return {};
  } catch (const std::bad_alloc&) {
    return refuse_to_write("the computer ran out of memory");
  } catch (const std::length_error&) {
    return refuse_to_write("the computer ran out of memory");
  }
}

Result<std::string> Writer::finish() {
  if (finished_) return refuse_to_write("the archive is already finished");
  try {
    // Both values are taken before the directory is appended and central_ is cleared; afterwards
    // neither could be read from the buffers.
    const std::uint64_t directory_offset = out_.size();
    const std::uint64_t directory_size = central_.size();
    out_ += central_;
    central_.clear();
    // Reaching a marker value is enough, so 65,535 entries already need the ZIP64 records.
    if (count_ >= kMax16 || directory_size >= kMax32 || directory_offset >= kMax32) {
      const std::uint64_t record_offset = out_.size();
      put32(out_, kZip64EndSig);
      // The 12 bytes left out are the signature and this size field itself: 56 - 12 = 44.
      put64(out_, kZip64EndSize - 12);  // the record's size after this field
      put16(out_, (std::uint32_t{kHostUnix} << 8) | kVersionZip64);
      put16(out_, kVersionZip64);
      put32(out_, 0);  // this disk
      put32(out_, 0);  // the directory's disk
      put64(out_, count_);
      put64(out_, count_);
      put64(out_, directory_size);
      put64(out_, directory_offset);
      // The locator must sit directly between the ZIP64 record and the end record, because a
      // reader finds it by stepping back from the end record.
      put32(out_, kZip64LocatorSig);
      put32(out_, 0);
      put64(out_, record_offset);
      put32(out_, 1);  // disks in all
    }
    // Values that do not fit are held at their marker here; the exact ones are in the ZIP64 record
    // written above.
    const auto count16 = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, kMax16));
    put32(out_, kEndSig);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, count16);
    put16(out_, count16);
    put32(out_, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, kMax32)));
    put32(out_, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, kMax32)));
    put16(out_, 0);  // comment
    finished_ = true;
    names_.clear();
    // out_ is a member, so without the move the whole archive would be copied into the result.
    // finished_ is set first, which makes later calls to add and finish refuse.
    return std::move(out_);
  } catch (const std::bad_alloc&) {
    return refuse_to_write("the computer ran out of memory");
  }
}

}  // namespace varnex::zip
