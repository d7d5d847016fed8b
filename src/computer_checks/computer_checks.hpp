// Checks of the candidate's computer, and the sample workspace that runs
// wholly on it: the engineering environment check (runtime and test
// library, folder access, free disk, reachability of the platform), the
// editors that can be started, and the sample's readiness check and test run.
//
// Checks that describe the computer never fail: every finding is a check
// item with a status and, where something is wrong, what to do. The
// asynchronous commands run on workers (they wait on child processes and the
// network); eng_editors runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "files/fresh_file.hpp"
#include "records/computer_checks/check_records.hpp"
#include "util/size_text.hpp"

namespace varnex::computer_checks {

// ---- the runtime probe

struct ProbeResult {
  bool exited_zero = false;
  std::string output;  // standard output, then standard error
};

// Runs the program with the arguments in the client's own environment and
// folder; none when it cannot be started, fails, or outlives `limit` (its
// process group is then killed).
std::optional<ProbeResult> run_probe_command(const std::filesystem::path& program,
                                             const std::vector<std::string>& args, std::chrono::milliseconds limit,
                                             std::stop_token stop = {});

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  bool operator==(const Version&) const = default;
};
std::optional<Version> parse_runtime_version(std::string_view text);
std::string_view take_version_digits(std::string_view text);
// (major, minor) before the label's first "+", as "Node.js 20+" gives 20.0.
std::optional<Version> minimum_version_from_label(std::string_view label);
// The runtime's command names, those equal to the test command's first word
// first.
std::vector<std::string> runtime_candidates(std::string_view runtime, std::string_view test_command);
std::string runtime_install_fix(std::string_view runtime, const std::optional<Version>& minimum);

struct ProbeSettings {
  std::string search_path;  // the PATH value the candidates are sought on
  std::chrono::milliseconds limit = std::chrono::seconds(8);
  std::stop_token stop{};
};
// One or two items: "runtime", then (except for a runtime it cannot check)
// "test_runner". Never fails.
std::vector<records::EnvironmentCheck> probe_runtime(std::string_view runtime, std::string_view runtime_label,
                                                     std::string_view test_command, const ProbeSettings& settings);

// ---- the reachability probe

// "network": GET {base}/api/health with a client of its own, no sign-in,
// the status line and headers only.
records::EnvironmentCheck probe_platform_reachable(std::chrono::milliseconds limit = std::chrono::seconds(8));
// The host of the base URL, or the whole text when it has none.
std::string host_label(std::string_view base_url);

// ---- folder access and free disk

// Bytes available to this user on the volume holding the path.
using FreeSpaceQuery = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;
Result<std::uint64_t> statvfs_available_bytes(const std::filesystem::path& path);
// The free space as the detail shows it.
using varnex::size_text;
// The nearest existing folder is measured; the detail names `folder`.
records::EnvironmentCheck check_free_disk(const std::filesystem::path& folder,
                                          const FreeSpaceQuery& available = statvfs_available_bytes);

// Why a folder could not be written: the system's text (message and
// errno), and whether it was a permission refusal (EACCES or EPERM).
struct WriteFailure {
  std::string text;
  bool access_denied = false;
};
WriteFailure write_failure_from_errno(int err);
// The write check of one folder; tests put a failure in its place.
using WriteProbe = std::function<std::optional<WriteFailure>(const std::filesystem::path& folder)>;
// Creates the folder, then writes, flushes, reads back and deletes a
// ".varnex-write-check-{uuid}" file; the file is deleted in every outcome.
std::optional<WriteFailure> write_check_file(const std::filesystem::path& folder);
// The same with the tests' step once the file is written (files/fresh_file.hpp).
std::optional<WriteFailure> write_check_file_stepped(const std::filesystem::path& folder,
                                                     const WrittenFileHook* written_step);
// The root, then the project folder when given; the first failure ends it.
records::EnvironmentCheck check_folder_write(const std::filesystem::path& root,
                                             const std::optional<std::filesystem::path>& project_dir,
                                             const WriteProbe& probe = write_check_file);

// ---- the engineering environment check

struct PreflightSettings {
  ProbeSettings probe{};
  std::chrono::milliseconds health_limit = std::chrono::seconds(8);
  FreeSpaceQuery available = statvfs_available_bytes;
  WriteProbe write_probe = write_check_file;
};

Result<records::EnvironmentCheckReport> eng_authored_preflight(const task::folders::EngDirs& dirs, std::string_view attempt_id,
                                                               std::string_view runtime,
                                                               std::string_view runtime_label,
                                                               std::string_view test_command,
                                                               const PreflightSettings& settings,
                                                               const Clock& clock);

records::EditorAvailability eng_editors(std::string_view search_path);

// ---- the sample workspace

inline constexpr std::size_t kSampleContentLimit = 65536;

// The built-in test script written beside the candidate's retry.mjs.
std::string_view sample_checks_script();

struct SampleSettings {
  std::chrono::milliseconds limit = std::chrono::seconds(10);
  std::stop_token stop{};
  // The client's environment, from which PATH, TMPDIR, TEMP and TMP are taken
  // (and, for the version probe, the whole of it).
  std::vector<std::pair<std::string, std::string>> environment;
};

// {app_data}/sample-workspace; NoSession while the data folder is unset.
Result<std::filesystem::path> sample_folder(const AppFolders& folders);
Result<records::SampleReadiness> sample_checks(const AppFolders& folders, const SampleSettings& settings);
Result<records::SampleRunResult> sample_run_tests(const AppFolders& folders, std::string_view content,
                                                  const SampleSettings& settings);

// eng_authored_preflight, eng_editors, sample_checks, sample_run_tests.
void register_computer_check_commands(CommandTable& table, AppState& state);

}  // namespace varnex::computer_checks
