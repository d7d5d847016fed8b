// The download of a package, and its hand-over to the system once verified.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"
#include "updater/updater.hpp"
#include "files/atomic_file.hpp"
#include "files/file_read.hpp"
#include "files/fresh_file.hpp"
#include "files/tree_remove.hpp"
#include "files/unique_fd.hpp"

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
      // The root the package is written below, opened once it is made.
      folder_.reset(::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder_) error_ = errno;
    } else {
      error_ = errno;
    }
  }
  ~TempDir() {
    if (!path_.empty()) (void)remove_tree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The open folder; -1 when it could not be made or opened.
  int folder() const { return folder_.get(); }
  int error() const { return error_; }

 private:
  std::filesystem::path path_;
  UniqueFd folder_;
  int error_ = 0;
};

AppError download_error(std::string_view reason) {
  return AppError::platform(fmt::format("could not download the update: {}", reason));
}

// A package comes over https; plain http only from this computer (tests).
bool allowed_package_address(std::string_view text) {
  const auto url = platform::parse_url(text);
  if (!url || !url->host) return false;
  return url->scheme == "https" || (url->scheme == "http" && platform::is_loopback_host(*url->host));
}

// The package as the new file `name` of the open download folder, never
// written through an entry already there.
Result<void> download(const UpdaterConfig& config, const std::string& url, int folder_fd, const char* name,
                      const DownloadEvents& events) {
  if (!allowed_package_address(url)) return fail(download_error("the package address is not an https address"));
  UniqueFd out(::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return fail(AppError::io(os_error("could not store the update", errno)));
  std::uint64_t received = 0;
  bool too_large = false;
  const platform::HttpClient client({.user_agent = std::string(platform::kUserAgent)});
  const platform::BodySink sink{
      .started =
          [&](std::optional<std::uint64_t> length) {
            if (length && *length > config.max_package_bytes) too_large = true;
            if (events.started) events.started(length);
          },
      .chunk =
          [&](std::string_view chunk) {
            received += chunk.size();
            if (too_large || received > config.max_package_bytes) {
              too_large = true;
              return false;
            }
            if (!write_all_bytes(out.get(), chunk)) return false;
            if (events.progress) events.progress(chunk.size());
            return true;
          },
  };
  const platform::HttpRequest request{
      .url = url,
      .timeout = config.download_deadline,
      .max_redirects = 5,
      // Never from https down to http, nor to any other scheme.
      .redirect_schemes = "https",
      .connect_timeout = std::chrono::seconds(30),
      // A stalled transfer ends; a slow but moving one may take its time.
      .low_speed = platform::HttpRequest::LowSpeed{.bytes_per_second = 1, .seconds = 60},
      .fail_on_error_status = true,
  };
  const auto reply = client.stream(request, sink);
  if (too_large) {
    return fail(download_error(fmt::format("the package is larger than {} bytes", config.max_package_bytes)));
  }
  if (!reply) return fail(download_error(reply.error().detail));
  if (out.close() != 0) return fail(AppError::io("could not store the update"));
  if (events.finished) events.finished();
  return {};
}

// The version a Debian package declares of itself.
Result<std::string> package_version(const std::filesystem::path& package) {
  const char* search = std::getenv("PATH");
  const auto dpkg_deb = os::find_executable_on_path("dpkg-deb", search != nullptr ? search : "");
  const AppError unknown = AppError::integrity("the update's version could not be confirmed");
  if (!dpkg_deb) return fail(unknown);
  const os::RunLimits limits{.out = {.max_bytes = 256}, .err = {.max_bytes = 4096}, .timeout = std::chrono::seconds(30)};
  auto ran = os::run_process({.program = *dpkg_deb, .args = {"--field", package.string(), "Version"}}, limits);
  if (!ran || !ran->exit || ran->exit->code != 0) return fail(unknown);
  std::string version = ran->out.bytes;
  while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) version.pop_back();
  if (version.empty()) return fail(unknown);
  return version;
}

// The signed (or declared) version must be the feed's, and newer than the
// running one: a replayed older build is no update. A Debian package is
// installed as the version its own control data declares, so that must be
// the signed one too.
Result<void> check_version(const UpdaterConfig& config, const UpdateInfo& update, const std::filesystem::path& package,
                           std::string_view trusted_comment) {
  auto signed_as = signed_version(trusted_comment);
  if (!signed_as) return fail(signed_as.error());
  std::optional<std::string> version = std::move(*signed_as);
  if (config.bundle_type == "deb") {
    auto declared = package_version(package);
    if (!declared) return fail(declared.error());
    if (version && *version != *declared) {
      return fail(AppError::integrity(
          fmt::format("the update package declares version {}, not the version {} it was signed as", *declared,
                      *version)));
    }
    version = std::move(*declared);
  }
  if (!version) return fail(AppError::integrity("the update's version could not be confirmed"));
  if (compare_versions(*version, update.version) != 0) {
    return fail(AppError::integrity(
        fmt::format("the update package is version {}, not the version {} the feed named", *version, update.version)));
  }
  const auto newer = compare_versions(*version, config.current_version);
  if (!newer || *newer <= 0) {
    return fail(AppError::integrity(
        fmt::format("the update package's version {} is not newer than {}", *version, config.current_version)));
  }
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
  // Read without blocking and only as a regular file, at most what a
  // download may bring, and copied block by block.
  std::optional<AppError> unreadable;
  const auto copy = [&](int fd) -> Result<void> {
    bool write_failed = false;
    auto read = read_package_in_blocks(package, [&](std::string_view block) -> Result<void> {
      auto written = write_all_to_fd(fd, block);
      write_failed = !written;
      return written;
    });
    if (!read && !write_failed) unreadable = read.error();
    return read;
  };
  const AtomicWriteOptions options{.exact_mode = 0755, .create_folders = false};
  // A failed replace takes its own temporary with it.
  if (auto replaced = write_file_atomic_with(target, copy, options); !replaced) {
    if (unreadable) return fail(AppError::io(fmt::format("could not read the update package: {}", unreadable->text())));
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
    if (current == nullptr || *current == '\0') return fail(AppError::execution("Varnex cannot tell which program file it runs from, so it cannot update itself; download the new version from the Varnex website"));
    return replace_file_atomically(package, current);
  }
  return fail(AppError::execution(fmt::format(
      "this kind of installation of Varnex ({}) cannot update itself; download the new version from the Varnex website",
      bundle_type)));
}

Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                  const DownloadEvents& events, Installer& installer) {
  TempDir dir;
  if (dir.folder() < 0) return fail(AppError::io(os_error("could not store the update", dir.error())));
  const std::string name = config.bundle_type == "appimage" ? "varnex-update.AppImage" : "varnex-update.deb";
  const auto package = dir.path() / name;
  if (auto d = download(config, update.url, dir.folder(), name.c_str(), events); !d) return d;
  auto comment = verify_minisign(config.public_key, update.signature, package);
  if (!comment) return fail(comment.error());
  if (auto v = check_version(config, update, package, *comment); !v) return v;
  return installer.install(package, config.bundle_type);
}

}  // namespace varnex::updater
