// Self-update: the feed check (feed.cpp), the minisign signature check
// against the built-in public key (signature.cpp), and the download and
// hand-over to the installer (installer.cpp).
// Failures are AppErrors whose text the page shows as it is: Platform for
// the feed and the download, Integrity for the signature, Execution for the
// installer, Io for the files.
//
// Threads: check() and download_and_install() block on the network and on
// the installer; call them from a worker, never from the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error/app_error.hpp"

namespace varnex::updater {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
// The feed answers with a small JSON object; anything larger is refused
// unread.
inline constexpr std::size_t kMaxFeedBytes = 1u << 20;

struct UpdaterConfig {
  // With the placeholders {{target}}, {{arch}}, {{current_version}} and
  // {{bundle_type}}.
  std::string endpoint;
  // Base64 of a minisign public-key file (comment line, key line).
  std::string public_key;
  std::string current_version;
  std::string target;
  std::string arch;
  std::string bundle_type;  // "deb" or "appimage"
  // A package may not be larger, whatever length its server declares.
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // The whole download, however steadily bytes arrive.
  std::chrono::milliseconds download_deadline = std::chrono::minutes(30);
};

// The fixed feed and key, the running version and this machine's target,
// architecture and bundle type. No environment variable changes the feed.
UpdaterConfig builtin_config();

// "deb", or "appimage" when the program runs from an AppImage.
std::string detect_bundle_type();
// The processor architecture as the kernel names it ("x86_64", "aarch64").
std::string machine_arch();

// The endpoint with its four placeholders filled; a failure when any "{{"
// is left, so such an address is never requested.
Result<std::string> feed_url(const UpdaterConfig& config);

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// The feed's answer: 204 (or a version that is not newer) means none.
Result<std::optional<UpdateInfo>> read_feed_reply(long status, std::string_view body,
                                                   std::string_view current_version);

// Requests the feed and reads its answer.
Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config);

// Semantic versions: negative, zero or positive as a is older, equal, newer.
// None when either text is no version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Checks a file against a minisign signature (both the legacy and the
// pre-hashed form, the file streamed or mapped, never read into memory) and
// its trusted comment, which it returns once verified.
Result<std::string> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                              const std::filesystem::path& file);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Hands a verified package to the system.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual Result<void> install(const std::filesystem::path& package, std::string_view bundle_type) = 0;
};

// A Debian package goes to the package manager through pkexec, whose
// authentication prompt is the candidate's confirmation; an AppImage
// replaces the running one ($APPIMAGE) atomically.
class SystemInstaller final : public Installer {
 public:
  Result<void> install(const std::filesystem::path& package, std::string_view bundle_type) override;
};

// The downloaded package read block by block, at most what a download may
// bring: its folder (the download folder, a root) opened by its path and the
// package, a regular file and never a link, read below it.
Result<void> read_package_in_blocks(const std::filesystem::path& package,
                                    const std::function<Result<void>(std::string_view block)>& take);

// Replaces target with package: a sibling temporary, fsync, mode 0755,
// rename. The target is untouched on any failure; no folder is created.
Result<void> replace_file_atomically(const std::filesystem::path& package,
                                      const std::filesystem::path& target);

// The "version:" field of a trusted comment (fields apart by tabs or
// spaces); none when it has none (or an empty one). Integrity when it has
// two.
Result<std::optional<std::string>> signed_version(std::string_view trusted_comment);

// At most one download-and-install at a time. A claim ends with its holder
// on every path: the install's end, a failure, a throw, or a task dropped
// before it ran; one failed update never blocks the next.
class InstallGate {
 public:
  class Claim {
   public:
    Claim(Claim&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (gate_ != nullptr) gate_->busy_ = false;
    }

   private:
    friend class InstallGate;
    explicit Claim(InstallGate* gate) : gate_(gate) {}
    InstallGate* gate_;
  };

  // None while another claim is held. Any thread.
  std::optional<Claim> try_claim() {
    if (busy_.exchange(true)) return std::nullopt;
    return Claim(this);
  }

 private:
  std::atomic<bool> busy_{false};
};

// Downloads the package (https only, plain http only from this computer;
// redirects only to https; at most the ceiling and within the deadline)
// into a private temporary folder, verifies it, checks that the version it
// was signed as is the one the feed named and newer than the running one,
// and that a Debian package's own control data declares that same version
// (without a signed version, its own version counts), and installs it; the
// download is removed afterwards whatever happened.
Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                   const DownloadEvents& events, Installer& installer);

}  // namespace varnex::updater
