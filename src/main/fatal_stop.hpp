// Fatal stops: the only failures that end the process, all at start-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace varnex {

inline constexpr std::string_view kConfigThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailed = "failed to run Varnex desktop";
inline constexpr std::string_view kAppDataUnresolved = "app data dir must resolve";

// A fatal stop's message, handed up to the program's entry.
struct FatalStop {
  std::string message;
  bool operator==(const FatalStop&) const = default;
};

// Writes the message as one line to standard error and ends the process with
// exit code 1.
[[noreturn]] void fatal_stop(const FatalStop& stop);

// "failed to run Varnex desktop: {error}", for the shell when its run fails.
FatalStop run_failed(std::string_view error);

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it;
// the application configuration is built there. A thread that cannot start
// is a fatal stop; a `build` that throws writes one line to standard error and
// ends the process with exit code 101.
void run_on_configuration_thread(const std::function<void()>& build);

}  // namespace varnex
