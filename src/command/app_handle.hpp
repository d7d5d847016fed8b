// The application handle (`app`): what command bodies reach of the shell.
// The desktop shell implements it over its window; the headless runner
// prints what it would open; tests record.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/event_sink.hpp"

namespace varnex {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Events to the page. Any thread.
  virtual runtime::EventSink& events() = 0;

  // Opens a web address in the default browser. Any thread; does not wait for
  // the browser. The error is the opener's own text.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Opens a file or folder with the system's default handler (a folder in the
  // file manager). Any thread; does not wait.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // Shows the native folder picker with `title` (no start folder, no filters)
  // and waits for the candidate: none when cancelled, otherwise the chosen
  // entry, a local path when it is one (else the entry's URI). The error is
  // the dialog's text. Blocks: call it from the blocking pool, never from the
  // main thread.
  virtual std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) = 0;

  // Makes links of the `varnex` scheme open this program for the current
  // user. Any thread. The error is the registration's text.
  virtual std::expected<void, std::string> register_link_scheme() = 0;
};

}  // namespace varnex
