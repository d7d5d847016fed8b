/*
 * Finds the task's runtime on the PATH, reads its version and tries to load its test library. The
 * runtime and test command give an ordered list of command names; the first that reports a version
 * is compared with the minimum read from the label and with the name the task's commands use, and
 * the same program then loads the library. Nothing here reports a failed status: problems are
 * warnings, so they do not make the environment report not ready.
 */
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "computer_checks/computer_checks.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "util/unicode.hpp"

namespace varnex::computer_checks {
namespace {

using records::CheckStatus;
using records::EnvironmentCheck;

constexpr std::string_view kNodeDownload = "https://nodejs.org/en/download";
constexpr std::string_view kPythonDownload = "https://www.python.org/downloads/";

// Anything but "node" reads as Python, so the result is fit to show only once runtime_candidates
// has returned names for the runtime.
std::string_view display_name(std::string_view runtime) { return runtime == "node" ? "Node.js" : "Python"; }

// The order is the order of trying. An empty list marks a runtime this client cannot check.
std::vector<std::string> base_candidates(std::string_view runtime) {
  if (runtime == "node") return {"node"};
  if (runtime == "python") return {"python", "py", "python3"};
  return {};
}

// "python3 -m unittest" gives "python3". A blank command gives an empty word, which equals no
// candidate.
std::string_view first_word(std::string_view text) {
  const auto words = split_unicode_words(text);
  return words.empty() ? std::string_view() : words.front();
}

// A whole decimal number of 32 bits, digits only.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed: from_chars stops quietly at the first character that is no digit, as in
  // "20x", and reports a number past 4294967295 through `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

EnvironmentCheck runtime_item(CheckStatus status, std::string detail, std::optional<std::string> fix) {
  return {"runtime", "Runtime", status, std::move(detail), std::move(fix)};
}
EnvironmentCheck test_runner_item(CheckStatus status, std::string detail, std::optional<std::string> fix) {
  return {"test_runner", "Test runner", status, std::move(detail), std::move(fix)};
}

}  // namespace

std::optional<ProbeResult> run_probe_command(const std::filesystem::path& program,
                                             const std::vector<std::string>& args, std::chrono::milliseconds limit,
                                             std::stop_token stop) {
  os::RunLimits limits;
  limits.timeout = limit;
  limits.stop = std::move(stop);
  auto outcome = os::run_process(os::ProcessSpec{program, args, std::nullopt, std::nullopt}, limits);
  // A non-zero exit is not among these cases: it still gives a result, with `exited_zero` false,
  // so callers must test both.
  if (!outcome || outcome->timed_out || outcome->stopped || !outcome->exit) return std::nullopt;
  // A program ended by a signal does not count as a clean exit. The streams are joined so a
  // version is found whichever one it was printed to.
  return ProbeResult{outcome->exit->code == 0 && outcome->exit->signal == 0,
                     utf8_lossy(outcome->out.bytes) + utf8_lossy(outcome->err.bytes)};
}

std::string_view take_version_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
  // Dots count wherever they stand, so "20.11.1 LTS" gives "20.11.1" and "7." keeps its dot. The
  // result is empty when the text starts with something else.
  return text.substr(0, n);
}

std::optional<Version> parse_runtime_version(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] < '0' || text[pos] > '9') {
      ++pos;
      continue;
    }
    // In "v20.11.0" the "v" is skipped and the run is "20.11.0", split below into 20, 11 and 0.
    const std::string_view run = take_version_digits(text.substr(pos));
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const std::size_t dot = run.find('.', start);
      parts.push_back(run.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    const auto major = read_u32(parts[0]);
    const auto minor = parts.size() > 1 ? read_u32(parts[1]) : std::nullopt;
    // A lone number is no version: in "build 7, v20.11.0" the run "7" has no minor part, and the
    // search goes on to 20.11.0.
    if (major && minor) {
      const auto patch = parts.size() > 2 ? read_u32(parts[2]) : std::nullopt;
      // A patch that is missing or not readable becomes 0, so "3.12" gives 3.12.0.
      return Version{*major, *minor, patch.value_or(0)};
    }
    // Steps over the whole rejected run, so the search cannot restart in the middle of a number.
    pos += std::max<std::size_t>(run.size(), 1);
  }
  return std::nullopt;
}

std::optional<Version> minimum_version_from_label(std::string_view label) {
  const std::size_t plus = label.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  const auto words = split_unicode_words(label.substr(0, plus));
  if (words.empty()) return std::nullopt;
  // Only the word touching the "+" counts: "Python 3.11+" gives 3.11, while "Node 20 LTS+" ends in
  // "LTS" and gives none.
  const std::string_view word = words.back();
  const std::size_t dot = word.find('.');
  const auto major = read_u32(word.substr(0, dot));
  if (!major) return std::nullopt;
  if (dot == std::string_view::npos) return Version{*major, 0, 0};
  const std::string_view rest = word.substr(dot + 1);
  // Parts after the minor one are dropped, so "3.11.4+" asks for 3.11.
  const auto minor = read_u32(rest.substr(0, rest.find('.')));
  if (!minor) return std::nullopt;
  return Version{*major, *minor, 0};
}

std::vector<std::string> runtime_candidates(std::string_view runtime, std::string_view test_command) {
  std::vector<std::string> candidates = base_candidates(runtime);
  const std::string_view word = first_word(test_command);
  // For "python3 -m unittest" the order becomes python3, python, py. The partition is stable, so
  // the other names keep their order.
  std::stable_partition(candidates.begin(), candidates.end(), [&](const std::string& c) { return c == word; });
  return candidates;
}

std::string runtime_install_fix(std::string_view runtime, const std::optional<Version>& minimum) {
  // The suffix brings its own leading space, so the sentence reads well with and without a
  // minimum.
  const std::string suffix = minimum ? fmt::format(" {}.{} or newer", minimum->major, minimum->minor) : "";
  if (runtime == "node") {
    return fmt::format("Install Node.js{} from {} (the LTS installer), then reopen Varnex so it sees the new PATH.",
                       suffix, kNodeDownload);
  }
  // Here Python comes from the system's packages rather than an installer
  // that edits PATH.
  return fmt::format(
      "Install Python{} with your system's package manager (the python3 package) or from {}, then reopen Varnex.",
      suffix, kPythonDownload);
}

std::vector<EnvironmentCheck> probe_runtime(std::string_view runtime, std::string_view runtime_label,
                                            std::string_view test_command, const ProbeSettings& settings) {
  const std::string_view name_shown = display_name(runtime);
  const auto minimum = minimum_version_from_label(runtime_label);
  const auto candidates = runtime_candidates(runtime, test_command);
  if (candidates.empty()) {
    return {runtime_item(CheckStatus::warn, fmt::format("This app cannot check the \"{}\" environment.", runtime_label),
                         "Follow the setup steps for the task; the public tests still run on Varnex's test runner.")};
  }
  const std::string fix = runtime_install_fix(runtime, minimum);

  std::vector<std::string> notes;
  std::optional<std::filesystem::path> found_path;
  std::string found_name;
  Version version;
  for (const std::string& candidate : candidates) {
    const auto path = os::find_executable_on_path(candidate, settings.search_path);
    if (!path) continue;
    // The limit applies to each run, not to the whole check, so several slow candidates add up.
    const auto probe = run_probe_command(*path, {"--version"}, settings.limit, settings.stop);
    if (probe && probe->exited_zero) {
      if (const auto parsed = parse_runtime_version(probe->output)) {
        found_path = path;
        found_name = candidate;
        version = *parsed;
        // The first candidate with a readable version wins, even one below the minimum; the
        // comparison comes after the loop.
        break;
      }
      continue;
    }
    // Kept until the search ends, because a later candidate may still work; the notes are shown
    // only when none does.
    notes.push_back(fmt::format("`{}` was found but did not report a version.", candidate));
  }

  if (!found_path) {
    std::string detail = fmt::format("{} was not found on this computer.", name_shown);
    for (const std::string& note : notes) detail += " " + note;
    // Both items are returned although no library was tried, so the report does not lose its test
    // runner line.
    return {runtime_item(CheckStatus::warn, std::move(detail), fix),
            test_runner_item(CheckStatus::warn,
                             "Cannot run the tests on this computer until the runtime is installed. The Public tests "
                             "tab still runs them on Varnex's test runner.",
                             fix)};
  }

  const std::string_view word = first_word(test_command);
  const auto known = base_candidates(runtime);
  const bool word_is_candidate = std::find(known.begin(), known.end(), word) != known.end();
  EnvironmentCheck runtime_check;
  // Only major and minor are compared, as the label's minimum has no patch: for 20.0, version
  // 18.19.1 warns and 20.0.0 does not.
  if (minimum && (version.major < minimum->major || (version.major == minimum->major && version.minor < minimum->minor))) {
    runtime_check = runtime_item(CheckStatus::warn,
                                 fmt::format("{} {}.{}.{} is installed; this task needs {}.", name_shown, version.major,
                                             version.minor, version.patch, runtime_label),
                                 fix);
  } else if (word_is_candidate && word != found_name) {
    // The command's own name was tried first, so a different winner means that name was absent or
    // gave no version. With only python3 installed, "python -m unittest" ends here, whereas "npm
    // test" does not, since npm is no candidate.
    runtime_check = runtime_item(
        CheckStatus::warn,
        fmt::format("{} {}.{}.{} is installed as `{}`, but the task's commands use `{}`, which is not available here.",
                    name_shown, version.major, version.minor, version.patch, found_name, word),
        fmt::format("Type `{}` wherever the task's commands say `{}`.", found_name, word));
  } else {
    runtime_check = runtime_item(CheckStatus::pass,
                                 fmt::format("{} {}.{}.{} (`{}`)", name_shown, version.major, version.minor,
                                             version.patch, found_name),
                                 std::nullopt);
  }

  const bool is_node = runtime == "node";
  const std::string_view library = is_node ? "node:test" : "unittest";
  const std::vector<std::string> load_args =
      is_node ? std::vector<std::string>{"-e", "require('node:test')"} : std::vector<std::string>{"-c", "import unittest"};
  // Loading the library in the program found above tests that very installation. This also runs
  // for a version that is too old, so the two items can differ.
  const auto loaded = run_probe_command(*found_path, load_args, settings.limit, settings.stop);
  EnvironmentCheck runner_check =
      loaded && loaded->exited_zero
          ? test_runner_item(CheckStatus::pass,
                             fmt::format("{} is available, so `{}` can run here.", library, test_command), std::nullopt)
          : test_runner_item(CheckStatus::warn,
                             fmt::format("{} could not load {}, so the tests cannot run on this computer.", name_shown,
                                         library),
                             fix);
  return {std::move(runtime_check), std::move(runner_check)};
}

}  // namespace varnex::computer_checks
