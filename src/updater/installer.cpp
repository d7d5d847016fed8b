// The download of a package, and its hand-over to the system once verified.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "updater/updater.hpp"
#include "util/atomic_file.hpp"

namespace varnex::updater {
namespace {

std::string os_error(std::string_view what, int err) {
  return fmt::format("{}: {} (os error {})", what, std::strerror(err), err);
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "varnex-update-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) {
      path_ = tmpl;
    } else {
      error_ = errno;
    }
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::filesystem::path path_;
  int error_ = 0;
};

Result<void> download(const std::string& url, const std::filesystem::path& to, const DownloadEvents& events) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return fail(AppError::io(os_error("could not store the update", errno)));
  const platform::HttpClient client({.user_agent = std::string(platform::kUserAgent)});
  const platform::BodySink sink{
      .started =
          [&](std::optional<std::uint64_t> length) {
            if (events.started) events.started(length);
          },
      .chunk =
          [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out) return false;
            if (events.progress) events.progress(chunk.size());
            return true;
          },
  };
  const platform::HttpRequest request{
      .url = url,
      .max_redirects = 5,
      .connect_timeout = std::chrono::seconds(30),
      // A stalled transfer ends; a slow but moving one may take its time.
      .low_speed = platform::HttpRequest::LowSpeed{.bytes_per_second = 1, .seconds = 60},
      .fail_on_error_status = true,
  };
  const auto reply = client.stream(request, sink);
  if (!reply) return fail(AppError::platform(fmt::format("could not download the update: {}", reply.error().detail)));
  out.close();
  if (!out) return fail(AppError::io("could not store the update"));
  if (events.finished) events.finished();
  return {};
}

// The exit code of a program found on PATH, run to its end.
Result<int> run_and_wait(const std::string& name, std::vector<std::string> args) {
  const char* search = std::getenv("PATH");
  const auto program = os::find_executable_on_path(name, search != nullptr ? search : "");
  if (!program) return fail(AppError::execution(os_error(fmt::format("could not start {}", name), ENOENT)));
  // The installer's output is read and dropped past a small prefix.
  constexpr std::size_t kKeptOutput = 64 * 1024;
  const os::RunLimits limits{.out = {.max_bytes = kKeptOutput}, .err = {.max_bytes = kKeptOutput}};
  auto ran = os::run_process({.program = *program, .args = std::move(args)}, limits);
  if (!ran) return fail(AppError::execution(fmt::format("could not start {}: {}", name, ran.error().text())));
  if (!ran->exit) return fail(AppError::execution("could not wait for the installer"));
  return ran->exit->code;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& package, const std::filesystem::path& target) {
  std::ifstream in(package, std::ios::binary);
  if (!in) return fail(AppError::io(os_error("could not read the update package", errno)));
  const auto copy = [&in](int fd) -> Result<void> {
    std::vector<char> buf(1 << 16);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      if (auto written = write_all_to_fd(fd, std::string_view(buf.data(), n)); !written) return written;
    }
    if (in.bad()) return fail(io_error_from_errno(EIO));
    return {};
  };
  const AtomicWriteOptions options{.exact_mode = 0755, .create_folders = false};
  if (auto replaced = write_file_atomic_with(target, copy, options); !replaced) {
    std::error_code ec;
    std::filesystem::remove(atomic_temp_path(target), ec);
    return fail(AppError::io(fmt::format("could not replace the application: {}", replaced.error().text())));
  }
  return {};
}

Result<void> SystemInstaller::install(const std::filesystem::path& package, std::string_view bundle_type) {
  if (bundle_type == "deb") {
    auto status = run_and_wait("pkexec", {"apt-get", "install", "-y", package.string()});
    if (!status) return fail(status.error());
    // pkexec answers 126 when the candidate dismisses its prompt.
    if (*status == 126 || *status == 127) return fail(AppError::execution("the installation was not confirmed"));
    if (*status != 0) {
      return fail(AppError::execution(fmt::format("the package installer failed (exit status {})", *status)));
    }
    return {};
  }
  if (bundle_type == "appimage") {
    const char* current = std::getenv("APPIMAGE");
    if (current == nullptr || *current == '\0') return fail(AppError::execution("the running AppImage is not known"));
    return replace_file_atomically(package, current);
  }
  return fail(AppError::execution(fmt::format("updates cannot be installed for the bundle type {}", bundle_type)));
}

Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                  const DownloadEvents& events, Installer& installer) {
  TempDir dir;
  if (dir.path().empty()) return fail(AppError::io(os_error("could not store the update", dir.error())));
  const auto package = dir.path() / (config.bundle_type == "appimage" ? "varnex-update.AppImage" : "varnex-update.deb");
  if (auto d = download(update.url, package, events); !d) return d;
  if (auto v = verify_minisign(config.public_key, update.signature, package); !v) return v;
  return installer.install(package, config.bundle_type);
}

}  // namespace varnex::updater
