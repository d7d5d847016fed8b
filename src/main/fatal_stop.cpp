/*
 * Ends the process on start-up failures and runs the configuration build on a thread with a larger
 * stack, blocking the caller until it finishes.
 */
#include "main/fatal_stop.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

namespace varnex {
namespace {

// 8,388,608 bytes; the text of kConfigThreadFailed states the same size, so change both together.
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

[[noreturn]] void configuration_panicked(const char* what) {
  std::fputs(fmt::format("the generated configuration panicked during creation: {}\n", what).c_str(), stderr);
  std::fflush(stderr);
  // Not std::exit: the main thread is still waiting in join, and static
  // destructors must not run under it.
  std::_Exit(101);
}

void* configuration_thread(void* arg) {
  // Points at the caller's function, which stays alive because the caller joins this thread.
  const auto& build = *static_cast<const std::function<void()>*>(arg);
  try {
    build();
  } catch (const std::exception& e) {
    configuration_panicked(e.what());
  } catch (...) {
    configuration_panicked("unknown failure");
  }
  return nullptr;
}

}  // namespace

void fatal_stop(const FatalStop& stop) {
  std::fputs((stop.message + "\n").c_str(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

FatalStop run_failed(std::string_view error) { return {fmt::format("{}: {}", kRunFailed, error)}; }

void run_on_configuration_thread(const std::function<void()>& build) {
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    // Stops at the first failure; the attributes are destroyed either way once initialised.
    started = pthread_attr_setstacksize(&attr, kConfigStackBytes) == 0 &&
              pthread_create(&thread, &attr, configuration_thread,
                             const_cast<std::function<void()>*>(&build)) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) fatal_stop({std::string(kConfigThreadFailed)});
  // Linux allows 15 characters in a thread name; this one has 13.
  pthread_setname_np(thread, "varnex-config");
  pthread_join(thread, nullptr);
}

}  // namespace varnex
