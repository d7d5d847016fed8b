// The session event log `.varnex/events.jsonl` of the active workspace: one
// compact JSON object and a line feed per event, only ever appended to; the
// process-wide sequence counter; the reading back of the log a line at a
// time, however long it has grown; and the mapping of local kinds to the
// platform's event types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "files/unique_fd.hpp"
#include "records/session_forms.hpp"
#include "session/event_seq.hpp"
#include "session/session_state.hpp"

namespace varnex::events {

// The counter lives with the session state; the log numbers with it.
using session::EventSeqCounter;

// The log opened for appending and locked against every other appender
// (of this process, of another client on this workspace), until it goes.
struct HeldEventLog {
  UniqueFd fd;
};
// Opens and locks the active workspace's log; the `.varnex` folder must
// exist. Another holder is waited for at most `state.event_log_wait`, then
// Io naming the log, so a program stopped mid-append holds no later one for
// longer. A save takes it before the journal's lock, so it never waits for
// another process's appender while it holds that lock.
Result<HeldEventLog> hold_event_log(const session::SessionState& state);

// One line with one write. A last line left unfinished by a crash is cut off
// first (or, when it is a whole event that lacks only its line feed, closed),
// so the new event starts a line of its own and no damaged line stays.
// The event's number is taken from `counter` under the file's lock, so the
// lines of two concurrent appenders are in the order of their numbers; the
// number given to the event is returned.
Result<std::uint64_t> append_event_line(HeldEventLog& log, EventSeqCounter& counter, Event event);
// The same with the log held for this one line.
Result<std::uint64_t> append_event_line(const session::SessionState& state, EventSeqCounter& counter, Event event);

// Numbers, time-stamps and appends a local event; without a workspace nothing
// is recorded and the call succeeds.
Result<void> record_local_event(const session::SessionState& state, EventSeqCounter& counter,
                                std::string_view kind, const nlohmann::json& payload);
// The same into a log the caller holds.
Result<void> record_local_event(HeldEventLog& log, const session::SessionState& state, EventSeqCounter& counter,
                                std::string_view kind, const nlohmann::json& payload);

// The platform post of a local kind, or none for a kind it does not take.
std::optional<EventPost> map_event_kind(std::string_view kind, const nlohmann::json& payload);

// One line of the log as it is read back: none for a blank line (white space
// only, a carriage return before the line feed included), the event
// otherwise. A line that is not an Event, or not UTF-8, is Io; the
// unterminated last line a crash mid-append leaves is passed over instead.
Result<std::optional<Event>> read_log_line(std::string_view line, bool unterminated);

// Every event of the log in file order to `take`, one line in memory at a
// time, with no limit on the log's size; an absent log has none. While it
// reads, the counter is raised past every number it meets. A damaged line or
// a failure of `take` stops the read with that error. The number of events.
using EventSink = std::function<Result<void>(Event&& event)>;
Result<std::uint64_t> for_each_event(const session::SessionState& state, EventSeqCounter& counter,
                                     const EventSink& take);

// The command get_events: the whole log in file order as the JSON array the
// page reads, each element the compact form of its event. Built straight into
// one text the size of the log; the events are never all held as records.
// Main thread (synchronous command), or any.
Result<std::string> get_events(const session::SessionState& state, EventSeqCounter& counter);

}  // namespace varnex::events
