// The project archive: the scanned files packed into one ZIP under the
// starter's root folder, and the read-back that checks an archive of this
// kind before anything relies on it (every entry under the root, a safe
// and unique path, at most 1 MB, UTF-8 text).
//
// Threads: any; everything happens in memory, nothing is written to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "task/handin/scan.hpp"
#include "util/clock.hpp"
#include "records/task/frozen_submission.hpp"

namespace varnex::task::handin {

using records::FrozenFile;

inline constexpr std::uint64_t kMaxArchiveBytes = 5'242'880;

struct ArchiveTextFile {
  std::string path;  // relative to the root folder
  std::string text;  // valid UTF-8

  bool operator==(const ArchiveTextFile&) const = default;
};

// Refuses a scan with problems (Execution: the problems joined by one
// space). Each included file is read again below the project folder (opened
// with open_project_folder), no component followed through a link, and
// packed as "{root}/{path}": Deflate, the UTF-8 flag, mode 0644, one DOS
// time (the clock's UTC time when packing starts, so the same files at the
// same time give the same bytes), no folder entries. The archive may hold at
// most 5,242,880 bytes.
Result<std::string> pack_project_archive(const std::filesystem::path& folder, const ProjectFolderScan& scan,
                                         const Clock& clock);
// The same below the open project folder the scan walked.
Result<std::string> pack_project_archive_at(int project_fd, const ProjectFolderScan& scan, const Clock& clock,
                                            const ProjectStepHook& before_step = {});

// The files of an archive in central-directory order, folder entries
// skipped. The first entry that fails a check ends the reading.
Result<std::vector<ArchiveTextFile>> read_frozen_archive(std::string_view bytes, std::string_view root);

// Path, byte length and digest of each file, sorted by path.
std::vector<FrozenFile> list_archive_files(const std::vector<ArchiveTextFile>& files);

}  // namespace varnex::task::handin
