// The scan of the tool's capture folders into the session list, and the
// link state that counts by the same scan. Everything is read afresh, once
// per call; a session caught half-written is left out of this answer and
// shows up settled at the next call. A session's files are read relative to
// its folder opened from the listing's descriptor, so a session folder
// swapped for a link after the listing is left out rather than followed.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "capture_sessions/capture_sessions.hpp"
#include "capture_sessions/detail/folder_listing.hpp"
#include "util/display_path.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"

namespace varnex::capture_sessions {
namespace {

namespace fs = std::filesystem;
using detail::is_folder;
using detail::list_folder_at;

// A FIFO, a device or a huge file would hang or exhaust the main thread:
// only a regular file of at most 4 MiB is read, anything else is missing.
std::optional<std::string> read_tool_file(int folder_fd, const char* name) {
  BoundedRead read = read_bounded_file_at(folder_fd, name, kToolFileMaxBytes, FinalLink::Follow);
  if (read.status != BoundedReadStatus::Read) return std::nullopt;
  return std::move(read.bytes);
}

void count_one(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

// Entries named with the extension "json": the text after the last "." when
// that "." does not start the name (".json" has none, "d.JSON" another).
std::uint32_t count_outbox(int session_fd) {
  auto listed = list_folder_at(session_fd, "outbox");
  std::uint32_t events = 0;
  if (!listed) return events;
  for (const auto& entry : *listed) {
    const std::size_t dot = entry.text.rfind('.');
    if (dot != std::string::npos && dot != 0 && std::string_view(entry.text).substr(dot + 1) == "json") {
      count_one(events);
    }
  }
  return events;
}

// Entries counted by the name up to the first "."; a name that begins with
// "." has no prefix and is not counted.
std::map<std::string, std::uint32_t> count_drops(int session_fd) {
  std::map<std::string, std::uint32_t> counts;
  auto listed = list_folder_at(session_fd, "drops");
  if (!listed) return counts;
  for (const auto& entry : *listed) {
    std::string prefix = entry.text.substr(0, entry.text.find('.'));
    if (!prefix.empty()) count_one(counts[std::move(prefix)]);
  }
  return counts;
}

struct SendState {
  bool pending = false;
  std::string text;
};

// The first row that holds.
SendState send_state(std::uint32_t in_outbox, const LocalSession& session, const std::optional<SyncRecord>& sync) {
  if (in_outbox > 0) return {true, std::to_string(in_outbox) + " event(s) waiting to send"};
  if (session.status == "stopped" && !session.serverStopped) {
    return {true, "Stopped locally; stop not confirmed on Varnex yet"};
  }
  if (!sync) return {false, "Nothing waiting to send"};
  if (sync->lastError && !sync->lastError->empty()) return {false, "Last send failed: " + *sync->lastError};
  if (!sync->lastSuccessAt) return {false, "Nothing waiting to send"};
  return {false, "Up to date on Varnex"};
}

std::vector<std::string> adapter_signals(const std::vector<CaptureAdapterView>& adapters) {
  std::vector<std::string> signals;
  for (const auto& adapter : adapters) {
    for (auto& text : describe_adapter_coverage(adapter.adapter)) signals.push_back(std::move(text));
  }
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

// None for a folder that is not a readable version 1 session of this name.
std::optional<CaptureSessionSummary> read_session_folder(int folder, const std::string& name) {
  auto bytes = read_tool_file(folder, "session.json");
  if (!bytes) return std::nullopt;
  auto session = read_local_session(*bytes);
  if (!session || session->version != 1 || session->clientSessionId != name) return std::nullopt;

  std::optional<SyncRecord> sync;
  if (auto sync_bytes = read_tool_file(folder, "sync.json")) {
    if (auto read = read_sync_record(*sync_bytes)) sync = std::move(*read);
  }
  const std::uint32_t in_outbox = count_outbox(folder);
  SendState state = send_state(in_outbox, *session, sync);

  CaptureSessionSummary summary{
      .clientSessionId = std::move(session->clientSessionId),
      .serverSessionId = std::move(session->serverSessionId),
      .status = std::move(session->status),
      .label = std::move(session->label),
      .rootDisplay = display_path(fs::path(session->root)),
      .startedAt = std::move(session->startedAt),
      .stoppedAt = std::move(session->stoppedAt),
      .adapters = {},
      .consent = session->consent,
      .eventsInOutbox = in_outbox,
      .eventsSentTotal = sync && sync->sent ? *sync->sent : 0,
      .droppedOnClient = count_drops(folder),
      .pendingUpload = state.pending,
      .uploadStatus = std::move(state.text),
      .serverStopped = session->serverStopped,
      .coverage = session_coverage(read_tool_file(folder, "coverage-manifest.json"),
                                   adapter_signals(session->adapters)),
  };
  summary.adapters = std::move(session->adapters);
  return summary;
}

std::optional<std::string> shown_state_root(const fs::path& state_root) {
  if (!is_folder(state_root)) return std::nullopt;
  return display_path(state_root);
}

}  // namespace

namespace detail {

Result<CaptureSessionList> list_capture_sessions_in(const fs::path& state_root,
                                                    const BeforeOpeningSession& before_opening) {
  CaptureSessionList out{.cliStateRoot = shown_state_root(state_root),
                         .sessions = {},
                         .disclosureNote = std::string(kDisclosureNote)};
  const fs::path sessions = state_root / "capture" / "sessions";
  if (!is_folder(sessions)) return out;
  const auto unreadable = [](int error) {
    return fail(AppError::execution("could not read CLI capture folder: " + io_error_from_errno(error).text()));
  };
  const UniqueFd sessions_fd(::open(sessions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!sessions_fd) return unreadable(errno);
  auto listed = list_folder_at(sessions_fd.get(), ".");
  if (!listed) return unreadable(listed.error());
  std::vector<detail::ListedEntry> candidates;
  for (auto& entry : *listed) {
    if (entry.real_folder) candidates.push_back(std::move(entry));
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.text > b.text; });
  for (const auto& candidate : candidates) {
    if (before_opening) before_opening(candidate.name);
    // Listed as a real folder: one that is a link by now is left out.
    auto folder = open_folder_at(sessions_fd.get(), candidate.name.c_str());
    if (!folder) continue;
    if (auto summary = read_session_folder(folder->get(), candidate.text)) out.sessions.push_back(std::move(*summary));
  }
  // Stable: equal start times keep the descending order of folder names.
  std::stable_sort(out.sessions.begin(), out.sessions.end(),
                   [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
  return out;
}

}  // namespace detail

Result<CaptureSessionList> list_capture_sessions(const fs::path& state_root) {
  return detail::list_capture_sessions_in(state_root, {});
}

Result<CliLinkStateView> capture_link_state(const fs::path& state_root) {
  auto listed = list_capture_sessions(state_root);
  if (!listed) return fail(listed.error());
  return CliLinkStateView{
      .cliStateRoot = std::move(listed->cliStateRoot),
      .captureFolderPresent = is_folder(state_root / "capture"),
      .sessionCount = static_cast<std::uint32_t>(
          std::min<std::size_t>(listed->sessions.size(), std::numeric_limits<std::uint32_t>::max())),
      .note = std::string(kLinkNote),
  };
}

Result<CaptureSessionList> capture_list_sessions() { return list_capture_sessions(cli_state_root()); }

Result<CliLinkStateView> cli_link_state() { return capture_link_state(cli_state_root()); }

}  // namespace varnex::capture_sessions
