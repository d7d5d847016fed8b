// Shared by the ZIP suites: real tools run as child processes, trees of
// files on disk, and a raw archive builder for fixtures the writer would
// never produce (other methods, wrong sizes, damaged fields).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/process/process.hpp"
#include "zip/zip.hpp"

namespace varnex::zip::testing {

namespace fs = std::filesystem;

// Runs a program found on PATH; fails the test when it cannot start or
// does not exit with 0.
os::ProcessOutcome run_tool(const std::string& name, const std::vector<std::string>& args,
                            const std::optional<fs::path>& cwd = std::nullopt);
// Python with a script given as text; the arguments follow it.
os::ProcessOutcome run_python(const std::string& script, const std::vector<std::string>& args);

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);

using Files = std::map<std::string, std::string>;  // path -> content

// The regular files below a folder, by "/"-separated relative path.
Files files_below(const fs::path& root);
void write_tree(const fs::path& root, const Files& files);
// A small project: text, binary, empty and highly compressible files.
Files sample_files();

// Every file entry read to its end (folder entries skipped); fails the test
// on any error.
Files read_archive(std::string_view bytes);

std::string deflate_raw(const std::string& plain);
std::string bzip2(const std::string& plain);
std::string zstd(const std::string& plain);
std::string xz(const std::string& plain);
// The ZIP form of LZMA: version, property length, properties, LZMA1 data,
// with or without the end marker.
std::string lzma_zip(const std::string& plain, bool end_marker);

std::uint32_t crc_of(const std::string& bytes);

struct RawEntry {
  std::string name;  // bytes as stored
  std::string data;  // as stored after the local header
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t declared = 0;  // uncompressed size
  std::uint16_t made_by = 0x0314;
  std::uint32_t external = 0100644U << 16;
  std::string central_extra;
  std::optional<std::string> local_name;  // when the local header differs
  bool zip64 = false;                     // sizes and offset only in ZIP64 fields
};

// An entry whose data is plain compressed with the method, declared and
// checked as plain.
RawEntry entry_of(const std::string& name, const std::string& plain, std::uint16_t method);

// The archive; with zip64_end the end records are the ZIP64 ones.
std::string build_zip(const std::vector<RawEntry>& entries, bool zip64_end = false);

// A pseudo-random, incompressible block.
std::string noise(std::size_t size, std::uint32_t seed);

}  // namespace varnex::zip::testing
