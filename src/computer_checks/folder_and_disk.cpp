/*
 * Checks that folders can be written and that their volume has room, turning each finding into a
 * check item. The write check goes through one open folder descriptor from creation to removal,
 * and its failure travels up as a WriteFailure whose permission flag picks the advice shown. The
 * disk check measures the nearest existing ancestor and grades the byte count against two
 * thresholds. Both take their system access as a function, so it can be replaced.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "computer_checks/computer_checks.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"
#include "files/fresh_file.hpp"
#include "util/uuid.hpp"

namespace varnex::computer_checks {
namespace {

using records::CheckStatus;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1073741824;
// 500 MiB is 524288000 bytes. Both limits are exclusive: exactly 500 MiB only warns, and exactly 2
// GiB passes.
constexpr std::uint64_t kFailBelow = 500 * kMiB;
constexpr std::uint64_t kWarnBelow = 2 * kGiB;

constexpr std::string_view kReadBackDiffers = "the test file read back differently";

// The nearest path whose metadata can be read, or the folder itself.
std::filesystem::path existing_ancestor(const std::filesystem::path& folder) {
  // If only /home/a exists, /home/a/x/y is tried, then /home/a/x, then /home/a, which is returned.
  // A volume query on a path not created yet would fail, hence the climb.
  std::filesystem::path at = folder;
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) return at;
    const std::filesystem::path parent = at.parent_path();
    // The root is its own parent and a relative name ends in an empty one, so either ends the
    // loop. Returning the folder itself leaves it to the query to report the error.
    if (parent.empty() || parent == at) return folder;
    at = parent;
  }
}

// Writes "ok" as `name` in the open folder, flushes it to the disk and reads
// it back from the same folder; errno on failure.
std::optional<WriteFailure> write_and_read_back(int folder_fd, const char* name, const WrittenFileHook* written_step) {
  if (auto written =
          write_fresh_file_at(folder_fd, name, "ok", {.mode = 0644, .flush = true, .written_step = written_step});
      !written) {
    return write_failure_from_errno(written.error());
  }
  // "ok" and a little more, so a file that is not what was written reads as differing.
  auto back = read_capped_file_at(folder_fd, name, 64);
  if (!back) return WriteFailure{back.error().text(), false};
  // Reading succeeded here, so there is no errno to classify and the failure does not count as a
  // permission refusal.
  if (*back != "ok") return WriteFailure{std::string(kReadBackDiffers), false};
  return std::nullopt;
}

}  // namespace

WriteFailure write_failure_from_errno(int err) {
  // The flag is set from the number, not the text, because check_folder_write chooses its advice
  // by it.
  return WriteFailure{io_error_from_errno(err).text(), err == EACCES || err == EPERM};
}

std::optional<WriteFailure> write_check_file(const std::filesystem::path& folder) {
  return write_check_file_stepped(folder, nullptr);
}

std::optional<WriteFailure> write_check_file_stepped(const std::filesystem::path& folder,
                                                     const WrittenFileHook* written_step) {
  std::error_code ec;
  // A folder that already exists is no error. Folders created here stay after the check; only the
  // test file is removed.
  std::filesystem::create_directories(folder, ec);
  if (ec) return write_failure_from_errno(ec.value());
  // The folder checked is the root: the test file is written, read back and
  // removed below the one descriptor, so a folder swapped meanwhile is not
  // where the check reads or removes.
  auto opened = open_root_folder_below(folder);
  if (!opened) return write_failure_from_errno(opened.error());
  // A random name keeps checks running at the same time, and the candidate's own files, out of
  // each other's way.
  const std::string name = ".varnex-write-check-" + random_uuid_v4();
  // The outcome is held rather than returned at once, so that the removal below also runs after a
  // failure.
  auto failure = write_and_read_back(opened->get(), name.c_str(), written_step);
  // Always removed, whatever happened above; a failed removal is no finding.
  ::unlinkat(opened->get(), name.c_str(), 0);
  return failure;
}

records::EnvironmentCheck check_folder_write(const std::filesystem::path& root,
                                             const std::optional<std::filesystem::path>& project_dir,
                                             const WriteProbe& probe) {
  records::EnvironmentCheck check{"folder", "Folder access", CheckStatus::pass, {}, std::nullopt};
  std::vector<std::filesystem::path> folders{root};
  if (project_dir) folders.push_back(*project_dir);
  for (const auto& folder : folders) {
    const auto failure = probe(folder);
    if (!failure) continue;
    check.status = CheckStatus::fail;
    check.detail = fmt::format("Varnex cannot write to {}: {}", folder.string(), failure->text);
    check.fix = failure->access_denied
                    ? "Linux is blocking Varnex from writing to this folder. Make sure your account owns it or has "
                      "write and execute permission on it (`ls -ld` shows both), and that it is not on a read-only "
                      "or noexec mount. If Documents is synced by a cloud service, make sure it is running and "
                      "signed in."
                    : "Make sure the drive is connected and has space, and that the folder is not read-only. If "
                      "Documents is synced by a cloud service, check that it is running.";
    // One failing folder settles the item, so a project folder is not probed once the root has
    // failed.
    return check;
  }
  check.detail = fmt::format("Varnex can create and change files in {}", root.string());
  return check;
}

Result<std::uint64_t> statvfs_available_bytes(const std::filesystem::path& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return fail(io_error_from_errno(errno));
  // Free blocks times the fragment size, the unit statvfs counts them in: 1000000 blocks of 4096
  // bytes give 4096000000. Both are widened first so the product is computed in 64 bits.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

records::EnvironmentCheck check_free_disk(const std::filesystem::path& folder, const FreeSpaceQuery& available) {
  records::EnvironmentCheck check{"disk", "Free disk space", CheckStatus::pass, {}, std::nullopt};
  const auto bytes = available(existing_ancestor(folder));
  if (!bytes) {
    // An unreadable volume only warns, because a failed item would make the whole report not
    // ready.
    check.status = CheckStatus::warn;
    check.detail = "This app could not read the free space on that drive.";
    check.fix = "Make sure the drive has at least 2 GB free.";
    return check;
  }
  // 300 MiB fails, 1 GiB warns and 3 GiB passes. Fail and warn share the advice below, as both lie
  // under the upper limit.
  check.status = *bytes < kFailBelow ? CheckStatus::fail : *bytes < kWarnBelow ? CheckStatus::warn : CheckStatus::pass;
  check.detail = fmt::format("{} free on the drive that holds {}", size_text(*bytes), folder.string());
  if (*bytes < kWarnBelow) {
    check.fix = fmt::format(
        "Free up space on that drive: at least {} for the project and anything you install for it. Emptying the "
        "trash or Downloads folder usually helps.",
        size_text(kWarnBelow));
  }
  return check;
}

}  // namespace varnex::computer_checks
