// The session event log `.varnex/events.jsonl` of the active workspace: one
// compact JSON object and a line feed per event, only ever appended to; the
// process-wide sequence counter; the reading back of the whole log; and the
// mapping of local kinds to the platform's event types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "records/session_forms.hpp"
#include "session/event_seq.hpp"
#include "session/session_state.hpp"

namespace varnex::events {

// The counter lives with the session state; the log numbers with it.
using session::EventSeqCounter;

Result<std::filesystem::path> events_log_path(const session::SessionState& state);

// One line with one write. A last line left unfinished by a crash is cut off
// first (or, when it is a whole event that lacks only its line feed, closed),
// so the new event starts a line of its own and no damaged line stays.
// The event's number is taken from `counter` under the file's lock, so the
// lines of two concurrent appenders are in the order of their numbers; the
// number given to the event is returned.
Result<std::uint64_t> append_event_line(const session::SessionState& state, EventSeqCounter& counter, Event event);

// Numbers, time-stamps and appends a local event; without a workspace nothing
// is recorded and the call succeeds.
Result<void> record_local_event(const session::SessionState& state, EventSeqCounter& counter,
                                std::string_view kind, const nlohmann::json& payload);

// The platform post of a local kind, or none for a kind it does not take.
std::optional<EventPost> map_event_kind(std::string_view kind, const nlohmann::json& payload);

// The whole log in file order (the command get_events). A torn last line from
// a crash mid-append is passed over; any other bad line fails the read.
Result<std::vector<Event>> get_events(const session::SessionState& state, EventSeqCounter& counter);

// The events of a log text, as get_events reads them.
Result<std::vector<Event>> parse_event_log(std::string_view text);

}  // namespace varnex::events
