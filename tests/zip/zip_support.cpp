/*
 * Supplies the ZIP suites with inputs and ways to read results back. Tools run as child processes,
 * file trees are written and read as path-to-content maps, and compressors feed entry_of, whose
 * entries build_zip lays out byte by byte. A test may alter any field of an entry between those
 * two calls, as build_zip writes what it is given without checking it. Problems are reported as
 * non-fatal test failures and a default or partial value is returned, so the calling test runs on.
 */
#include "zip_support.hpp"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <fstream>

#include "os/find_executable.hpp"
#include "zip/detail/format.hpp"

namespace varnex::zip::testing {

using detail::put16;
using detail::put32;
using detail::put64;

// An unset PATH counts as empty. If the program is not found or cannot be run, the result is a
// default outcome; after a nonzero exit the real one is returned, so its output can still be
// examined.
os::ProcessOutcome run_tool(const std::string& name, const std::vector<std::string>& args,
                            const std::optional<fs::path>& cwd) {
  const char* path = std::getenv("PATH");
  const auto program = os::find_executable_on_path(name, path != nullptr ? path : "");
  if (!program) {
    ADD_FAILURE() << name << " is not on PATH";
    return {};
  }
  os::RunLimits limits;
  // A bound on the child's run time, so that a hanging tool cannot block the suite.
  limits.timeout = std::chrono::seconds(120);
  auto outcome = os::run_process(os::ProcessSpec{*program, args, std::nullopt, cwd}, limits);
  if (!outcome) {
    ADD_FAILURE() << name << ": " << outcome.error().text();
    return {};
  }
  // A child that ended without an exit code counts as failed too and is shown as -1.
  if (!outcome->exit || outcome->exit->code != 0) {
    ADD_FAILURE() << name << " failed (" << (outcome->exit ? outcome->exit->code : -1) << "): " << outcome->err.bytes
                  << outcome->out.bytes;
  }
  return *std::move(outcome);
}

// With -c Python puts "-c" itself in sys.argv[0], so the given arguments start at sys.argv[1].
os::ProcessOutcome run_python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return run_tool("python3", all);
}

// A file that cannot be opened reads as an empty string, so a missing file looks the same as an
// empty one here.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so a child process started
  // afterwards sees the full content. An existing file is replaced.
  std::ofstream(p, std::ios::binary) << bytes;
}

Files files_below(const fs::path& root) {
  Files files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so the second test is what keeps links to files out. Empty
    // folders leave no trace in the result.
    if (item.is_regular_file() && !item.is_symlink()) {
      files[fs::relative(item.path(), root).generic_string()] = read_file(item.path());
    }
  }
  return files;
}

void write_tree(const fs::path& root, const Files& files) {
  for (const auto& [path, content] : files) write_file(root / path, content);
}

std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  // A xorshift generator stays at zero once its state is zero; the + 1 gives seed 0 a state of 1.
  // The same size and seed always give the same bytes, so fixtures are repeatable.
  std::uint32_t x = seed * 2654435761U + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// Built from constants alone, so repeated calls return equal maps and tests can call it again for
// the expected content.
Files sample_files() {
  std::string app;
  for (int i = 0; i < 200; ++i) app += "def handler_" + std::to_string(i) + "(request):\n    return respond(request, " + std::to_string(i * 7) + ")\n\n";
  std::string log;
  // About 1 MB of nearly identical lines whose number cycles through 0 to 96, so it packs very
  // well with the compressing methods.
  for (int i = 0; i < 20000; ++i) log += "2024-05-01T10:00:00Z INFO request served in " + std::to_string(i % 97) + " ms\n";
  return Files{
      {"README.md", "# Sample\n\nA small project.\n"},
      {"src/app.py", app},
      {"src/util/helpers.py", "import os\n\n\ndef root():\n    return os.getcwd()\n"},
      {"data/blob.bin", noise(100000, 7)},
      {"empty.txt", ""},
      {"logs/big.log", log},
  };
}

// An entry that fails is reported and left out while the rest are still read. Keys are the decoded
// names, so of two entries with the same name the later one remains.
Files read_archive(std::string_view bytes) {
  Files files;
  auto archive = Archive::open(bytes);
  if (!archive) {
    ADD_FAILURE() << "open: " << archive.error().text();
    return files;
  }
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    const EntryInfo& e = archive->entry(i);
    if (e.name.ends_with('/')) continue;
    auto reader = archive->open_entry(i);
    if (!reader) {
      ADD_FAILURE() << e.name << ": " << reader.error().text();
      continue;
    }
    // Asking for one byte more than declared lets overlong data show up in the result instead of
    // being cut off at the declared size.
    auto data = reader->read_up_to(e.uncompressed_size + 1);
    if (!data) {
      ADD_FAILURE() << e.name << ": " << data.error().text();
      continue;
    }
    EXPECT_TRUE(reader->at_end()) << e.name;
    files[e.name] = std::move(*data);
  }
  return files;
}

std::uint32_t crc_of(const std::string& bytes) { return detail::crc32_of(bytes); }

std::string deflate_raw(const std::string& plain) {
  z_stream zs{};
  // Negative window bits select a raw deflate stream without zlib header and checksum, which is
  // the form ZIP entries hold.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives enough room to finish in a single call, so the Z_STREAM_END check below is
  // sufficient and no loop is needed.
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string bzip2(const std::string& plain) {
  // bzip2 can enlarge its input slightly; 2% plus 700 bytes leaves room for that, so 100,000 bytes
  // get a buffer of 102,700. len carries the capacity in and the written size out.
  std::string out(plain.size() + plain.size() / 50 + 700, '\0');
  auto len = static_cast<unsigned int>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(plain.data()),
                                     static_cast<unsigned int>(plain.size()), 9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

// Produces one complete frame, so concatenated results form a valid multi-frame stream.
std::string zstd(const std::string& plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::string xz(const std::string& plain) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  std::size_t pos = 0;
  // Writes a whole .xz stream with its own header and CRC-64 check. pos counts the bytes written
  // and sets the final size.
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()),
                                    plain.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

std::string lzma_zip(const std::string& plain, bool end_marker) {
  lzma_options_lzma opt{};
  lzma_lzma_preset(&opt, 6);
  // Without this flag the encoder writes no end marker, and a decoder has to rely on the size
  // declared in the ZIP headers.
  opt.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5];
  EXPECT_EQ(lzma_properties_encode(&filters[0], props), LZMA_OK);
  std::string out(plain.size() + plain.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                   reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  // The explicit length of 4 keeps the final zero byte, the high half of the property length 5.
  // With the 5 property bytes, the LZMA data starts at offset 9.
  return std::string("\x09\x04\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5) + out;
}

RawEntry entry_of(const std::string& name, const std::string& plain, std::uint16_t method) {
  RawEntry e;
  e.name = name;
  e.method = method;
  e.crc = crc_of(plain);
  // Size and CRC describe the plain bytes; the compressed size is taken from data when build_zip
  // runs. Changing data afterwards therefore leaves these two as they were.
  e.declared = plain.size();
  switch (method) {
    case kMethodStored: e.data = plain; break;
    case kMethodDeflate: e.data = deflate_raw(plain); break;
    case kMethodBzip2: e.data = bzip2(plain); break;
    case kMethodLzma:
      e.data = lzma_zip(plain, true);
      // The flag must agree with the marker written above; a test that swaps in data without a
      // marker has to clear it.
      e.flags = detail::kFlagLzmaEndMarker;
      break;
    case kMethodZstd: e.data = zstd(plain); break;
    case kMethodXz: e.data = xz(plain); break;
    default: ADD_FAILURE() << "no compressor for method " << method;
  }
  return e;
}

// Local headers and data go straight to out while the central records collect in a second buffer,
// because the directory follows the last entry. Offsets count from the start of out, so the result
// must stand at the beginning of the archive.
std::string build_zip(const std::vector<RawEntry>& entries, bool zip64_end) {
  std::string out;
  std::string central;
  const std::uint32_t kMarker = 0xFFFFFFFF;
  for (const RawEntry& e : entries) {
    // Taken before the local header is appended, so it is the position of that header's signature.
    const std::uint64_t offset = out.size();
    const std::string& local_name = e.local_name ? *e.local_name : e.name;
    const std::uint16_t needed = e.zip64 ? 45 : 20;
    std::string local_extra;
    std::string central_extra;
    if (e.zip64) {
      put16(local_extra, detail::kExtraZip64);
      // The local field holds two 8-byte values, 16 bytes; the central one adds the header offset
      // for 24. Both put the uncompressed size first, the reverse of the order in the fixed
      // headers.
      put16(local_extra, 16);
      put64(local_extra, e.declared);
      put64(local_extra, e.data.size());
      put16(central_extra, detail::kExtraZip64);
      put16(central_extra, 24);
      put64(central_extra, e.declared);
      put64(central_extra, e.data.size());
      put64(central_extra, offset);
    }
    // Extra bytes from the test follow the ZIP64 field and go into the central record alone, so
    // the local header stays intact.
    central_extra += e.central_extra;

    // From the version needed to the extra length, alike in both headers.
    const auto put_shared = [&](std::string& to, const std::string& name, const std::string& extra) {
      put16(to, needed);
      put16(to, e.flags);
      put16(to, e.method);
      put16(to, 0);
      // A DOS date packs the day into the low 5 bits and the month above them, so month 1 and day
      // 1 give 32 + 1 = 0x21.
      put16(to, 0x21);
      put32(to, e.crc);
      // In a ZIP64 entry both 32-bit sizes hold the marker, which tells a reader to take the real
      // values from the extra field.
      put32(to, e.zip64 ? kMarker : static_cast<std::uint32_t>(e.data.size()));
      put32(to, e.zip64 ? kMarker : static_cast<std::uint32_t>(e.declared));
      put16(to, static_cast<std::uint32_t>(name.size()));
      put16(to, static_cast<std::uint32_t>(extra.size()));
    };
    put32(out, detail::kLocalHeaderSig);
    put_shared(out, local_name, local_extra);
    out += local_name + local_extra + e.data;

    put32(central, detail::kCentralHeaderSig);
    put16(central, e.made_by);
    put_shared(central, e.name, central_extra);
    // The three zeros are the comment length, the starting disk and the internal attributes.
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external);
    put32(central, e.zip64 ? kMarker : static_cast<std::uint32_t>(offset));
    central += e.name + central_extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += central;
  if (zip64_end) {
    const std::uint64_t record = out.size();
    put32(out, detail::kZip64EndSig);
    // The size field leaves out the signature and itself, 12 bytes of the 56-byte record, so 44
    // remain.
    put64(out, 44);
    put16(out, 0x032D);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, directory_offset);
    put32(out, detail::kZip64LocatorSig);
    put32(out, 0);
    // The locator gives the position of the ZIP64 end record, saved before that record was
    // written.
    put64(out, record);
    put32(out, 1);
  }
  put32(out, detail::kEndSig);
  put16(out, 0);
  put16(out, 0);
  // With ZIP64 end records the counts, size and offset here are all markers, so a reader has to go
  // through the locator to find the directory.
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put32(out, zip64_end ? kMarker : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64_end ? kMarker : static_cast<std::uint32_t>(directory_offset));
  put16(out, 0);
  return out;
}

}  // namespace varnex::zip::testing
