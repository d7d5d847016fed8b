/*
 * Asks a release feed whether a newer version exists, then fetches that package, checks its
 * minisign signature and hands it to an installer. check() fills the feed address, sends the
 * request and lets read_feed_reply() turn the answer into an UpdateInfo, an empty optional or an
 * error. download_and_install() takes that UpdateInfo through download(), verify_minisign() and
 * Installer::install(), in that order, and the first failure ends the run. The package lives in a
 * TempDir for the length of that call. Failures travel as error values carrying a readable
 * message.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <chrono>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"

// POSIX leaves this declaration to the program; run_and_wait() passes it on so the child inherits
// this process's environment.
extern char** environ;

namespace varnex::updater {
namespace {

// Key id F18D57D1E0AC4BBE; the secret half is kept off the repository by
// whoever signs releases.
constexpr std::string_view kBuiltinPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjE4RDU3RDFFMEFDNEJCRQpSV1MrUzZ6ZzBWZU44"
    "UzF6VE1NMU5SSW1Ba0JkOXdBWTRZbkRFdDhjcXlEdUtkUExaZWVRNEZ1dgo=";

// On the platform website's own origin; unlike the platform's base URL, no
// environment variable moves it.
constexpr std::string_view kFeedPath =
    "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty string matches everywhere and the loop would
// not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The error number is a parameter, not read from errno here, because posix_spawnp() returns its
// error and other callers must save errno before cleaning up.
std::string os_error(std::string_view what, int err) {
  return fmt::format("{}: {} (os error {})", what, std::strerror(err), err);
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Returns a null handle when libcurl cannot start, so callers test it before use. The caller owns
// the handle and adds its own transfer options.
CurlHandle new_curl(const std::string& url) {
  // A function-local static runs the global initialisation once, even with several threads
  // arriving together; a failure is remembered and every later call returns null.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  CurlHandle c(curl_easy_init());
  if (!c) return nullptr;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  // libcurl copies string options, so the temporary string may die at the end of this statement.
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, std::string(platform::kUserAgent).c_str());
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  return c;
}

// A missing key and an explicit null give the same "not set" error; a value of another type gets
// its own message.
Outcome<std::string> required_text(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || it->is_null()) {
    return std::unexpected(fmt::format("the `{}` field was not set on the updater response", key));
  }
  if (!it->is_string()) {
    return std::unexpected(fmt::format("the update feed's answer could not be read: `{}` is not a string", key));
  }
  return it->get<std::string>();
}

// Unlike required_text(), a value of the wrong type counts as absent, so a malformed note or date
// does not stop an update.
std::optional<std::string> optional_text(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// --- semantic versions ------------------------------------------------------

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // Views into the text given to parse_version(); that text must outlive the Version. Empty means
  // a release, not a pre-release.
  std::vector<std::string_view> pre;
};

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Eighteen digits stay below 2^64, so the sum below cannot overflow. Leading zeros are refused:
  // "0" passes, "01" does not.
  if (!is_digits(s) || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Yields one more piece than there are separators, empty ones included: "1.2." gives "1", "2" and
// "", and an empty text gives one empty piece. Callers rely on this to notice stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Peels the text from the outside in: "v1.4.0-beta.2+77" loses the "v", then "+77", then yields
// the identifiers "beta" and "2", leaving "1.4.0" for the three numbers. "1.4" is refused, since
// all three must be present.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes first because it may hold a dash: in "1.0.0+a-b" the dash must not start a
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    for (std::string_view id : v.pre) {
      // Refuses "1.0.0-" and "1.0.0-a..b", where split() leaves an empty identifier.
      if (id.empty()) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

// Numeric identifiers rank below those with other characters, which compare byte by byte.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Comparing lengths before digits orders numbers without converting them, so their size has no
    // limit: "9" is below "10", although plain text order would say the opposite.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// --- minisign ---------------------------------------------------------------

std::optional<std::string> base64_decode(std::string_view text) {
  // Three bytes for each full group of four characters, plus three for an incomplete one: 56
  // characters get room for 45 bytes and need at most 42. The surplus is cut off by the resize
  // below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Line ends are skipped. With no end pointer requested, libsodium fails on trailing characters
  // it cannot decode, so a partly valid text is not accepted.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Accepts both line endings and drops blank lines at the end only, so a final newline does not
// change the count its callers check. The views point into `text`, which must stay alive.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The key id follows a two-byte algorithm tag in both the key and the signature, hence the offsets
// of 2 and 2 + kKeyIdBytes below.
constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::string key_id;
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
};

// Decodes twice: the outer base64 wraps the whole key file, and that file's second line is base64
// again, holding tag, key id and key.
std::optional<PublicKey> read_public_key(std::string_view b64) {
  const auto file = base64_decode(b64);
  if (!file) return std::nullopt;
  const auto lines = text_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
  const auto raw = base64_decode(lines[1]);
  // The exact length, 2 + 8 + 32 = 42 bytes, is settled before anything is cut out, so the copy
  // below cannot run past the end.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed") {
    return std::nullopt;
  }
  PublicKey pk;
  pk.key_id = raw->substr(2, kKeyIdBytes);
  std::memcpy(pk.key, raw->data() + 2 + kKeyIdBytes, sizeof pk.key);
  return pk;
}

// The file's bytes, or for the pre-hashed form their BLAKE2b-512 digest.
Outcome<std::string> signed_message(const std::filesystem::path& file, bool prehashed) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(os_error("could not read the update package", errno));
  std::string content;
  crypto_generichash_state state;
  // No key is passed, which makes this a plain hash; the maximum output size is 64 bytes.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and sets the fail state, yet its bytes still count. A
    // file of 100,000 bytes arrives as 65,536 and then 34,464, and the loop ends only after the
    // second part is used.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (prehashed) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), n);
    } else {
      content.append(buf.data(), n);
    }
  }
  // Reaching the end sets the fail bit too, so only the bad bit tells a real read error from a
  // normal finish.
  if (in.bad()) return std::unexpected("could not read the update package");
  if (!prehashed) return content;
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

// The length is tested first because libsodium takes a bare pointer and reads a full 64 bytes from
// it.
bool ed25519_verify(std::string_view signature, std::string_view message, const unsigned char* key) {
  return signature.size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key) == 0;
}

// --- processes and files ----------------------------------------------------

Outcome<int> run_and_wait(const std::vector<std::string>& argv) {
  // The pointers borrow from `argv`, which outlives the child's start. `argv` needs at least one
  // entry, the program, which is looked up in PATH.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end with a null pointer; that is how the new process finds its end.
  args.push_back(nullptr);
  pid_t pid = 0;
  if (int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); err != 0) {
    return std::unexpected(os_error(fmt::format("could not start {}", argv[0]), err));
  }
  int status = 0;
  // A signal arriving in this process can interrupt the wait; giving up then would leave the child
  // running and its result unread.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error("could not wait for the installer", errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by a signal has no exit status, so it is reported the way shells do: signal 9
  // becomes 137.
  return 128 + WTERMSIG(status);
}

// Owns a fresh directory and deletes it with its contents on destruction. An empty path() means
// creation failed, and error() then holds the reason.
class TempDir {
 public:
  TempDir() {
    // mkdtemp() overwrites the six X characters in place and creates the directory for the current
    // user alone, so the string must be a writable local.
    std::string tmpl = (std::filesystem::temp_directory_path() / "varnex-update-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    else error_ = errno;
  }
  ~TempDir() {
    if (!path_.empty()) {
      // The error code overload reports failure without throwing, which matters inside a
      // destructor.
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  // Two copies would both delete the same directory, the first while the other was still in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::filesystem::path path_;
  int error_ = 0;
};

// Links libcurl's C callback to download(). The pointers are borrowed from that function's locals
// and callers, so the state is valid only while it runs.
struct DownloadState {
  std::ofstream* out;
  const DownloadEvents* events;
  CURL* curl;
  bool started = false;
};

// Runs on the first body bytes, when the response headers are already known, and again after the
// transfer so that an empty body is announced too. The flag keeps the event to one call.
void announce_start(DownloadState& s) {
  if (s.started) return;
  s.started = true;
  // libcurl reports -1 for an unknown length, which reaches the listener as an empty optional.
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (s.events->started) {
    s.events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
}

std::size_t write_download(char* data, std::size_t size, std::size_t n, void* user) {
  auto& s = *static_cast<DownloadState*>(user);
  announce_start(s);
  s.out->write(data, static_cast<std::streamsize>(size * n));
  // Returning fewer bytes than were delivered makes libcurl abort the transfer, so a full disk
  // ends the download with an error.
  if (!*s.out) return 0;
  // Listeners get the size of this chunk, not a running total.
  if (s.events->progress) s.events->progress(size * n);
  return size * n;
}

Outcome<void> download(const std::string& url, const std::filesystem::path& to, const DownloadEvents& events) {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(os_error("could not store the update", errno));
  CurlHandle c = new_curl(url);
  if (!c) return std::unexpected("could not download the update: the HTTP client did not start");
  DownloadState state{&out, &events, c.get()};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_download);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, error);
  // Turns HTTP statuses of 400 and above into a failed transfer; otherwise an error page would be
  // stored as the package.
  curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
  // A stalled transfer ends; a slow but moving one may take its time.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  const CURLcode rc = curl_easy_perform(c.get());
  if (rc != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to add; the generic text for the code then
    // stands in.
    return std::unexpected(fmt::format("could not download the update: {}", error[0] ? error : curl_easy_strerror(rc)));
  }
  announce_start(state);
  // Closing flushes what the stream still buffers, so a write error can surface only here. The
  // state is tested afterwards, and `finished` fires only once the file is complete.
  out.close();
  if (!out) return std::unexpected("could not store the update");
  if (events.finished) events.finished();
  return {};
}

}  // namespace

UpdaterConfig builtin_config() {
  return UpdaterConfig{
      .endpoint = std::string(platform::kBuiltInPlatformUrl) + std::string(kFeedPath),
      .public_key = std::string(kBuiltinPublicKey),
      .current_version = VARNEX_VERSION,
      .target = "linux",
      .arch = machine_arch(),
      .bundle_type = detect_bundle_type(),
  };
}

std::string detect_bundle_type() {
  // A variable that is set but empty counts as unset, matching the test in
  // SystemInstaller::install().
  const char* appimage = std::getenv("APPIMAGE");
  return appimage != nullptr && *appimage != '\0' ? "appimage" : "deb";
}

std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

// With target "linux", arch "x86_64", version "1.2.0" and bundle "deb", the built-in path becomes
// /api/desktop/update/linux/x86_64/1.2.0?bundle=deb.
Outcome<std::string> feed_url(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  replace_all(url, "{{bundle_type}}", config.bundle_type);
  if (url.find("{{") != std::string::npos) {
    return std::unexpected(fmt::format("the update feed address has an unknown placeholder: {}", url));
  }
  return url;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  // Compares instead of subtracting, since unsigned subtraction would wrap around for a smaller
  // left side.
  const auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(va->major, vb->major)) return c;
  if (int c = cmp(va->minor, vb->minor)) return c;
  if (int c = cmp(va->patch, vb->patch)) return c;
  // A release outranks its pre-releases.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
  // The first differing identifier decides: for 1.0.0-beta.2 against 1.0.0-beta.11, "beta" ties
  // and 2 is below 11, giving -1.
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    if (int c = compare_identifier(va->pre[i], vb->pre[i])) return c;
  }
  // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha is older than
  // 1.0.0-alpha.1.
  return cmp(va->pre.size(), vb->pre.size());
}

Outcome<std::optional<UpdateInfo>> read_feed_reply(long status, std::string_view body,
                                                   std::string_view current_version) {
  // An empty optional is a success without an update; callers must keep it apart from the error
  // case.
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected(fmt::format("the update feed answered with status {}", status));
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("the update feed's answer could not be read: {}", e.what()));
  }
  if (!reply.is_object()) return std::unexpected("the update feed's answer could not be read: not an object");
  auto version = required_text(reply, "version");
  if (!version) return std::unexpected(version.error());
  // The version is judged before `url` and `signature` are required, so a feed that names the
  // current version may leave both out.
  const auto newer = compare_versions(*version, current_version);
  if (!newer) return std::unexpected(fmt::format("the update feed named an invalid version: {}", *version));
  if (*newer <= 0) return std::nullopt;
  auto url = required_text(reply, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(reply, "signature");
  if (!signature) return std::unexpected(signature.error());
  return UpdateInfo{
      .version = std::move(*version),
      .current_version = std::string(current_version),
      .notes = optional_text(reply, "notes"),
      .date = optional_text(reply, "pub_date"),
      .url = std::move(*url),
      .signature = std::move(*signature),
  };
}

Outcome<std::optional<UpdateInfo>> check(const UpdaterConfig& config) {
  auto url = feed_url(config);
  if (!url) return std::unexpected(url.error());
  const platform::HttpClient client(
      {.user_agent = std::string(platform::kUserAgent), .timeout = std::chrono::seconds(60)});
  auto reply = client.send({.url = *url});
  if (!reply) return std::unexpected(fmt::format("could not check for updates: {}", reply.error().description));
  // A reply can carry a status and still have failed while its body was read, so this is tested
  // before the body is parsed.
  if (reply->body_error) return std::unexpected(fmt::format("could not check for updates: {}", *reply->body_error));
  return read_feed_reply(reply->status, reply->body, config.current_version);
}

// Two signatures must hold under the same key: one over the package, one over the first signature
// together with the trusted comment.
Outcome<void> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                              const std::filesystem::path& file) {
  // libsodium returns 1 when it is already initialised, so only a negative value is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected("the signature check could not start");
  const auto key = read_public_key(public_key_b64);
  if (!key) return std::unexpected("the update key is unreadable");
  const auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected("the update signature is unreadable");
  const auto lines = text_lines(*sig_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are untrusted comment, signature, trusted comment and global signature. The
  // first is only checked for its prefix, as no signature covers it.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the update signature is unreadable");
  }
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // Tag, key id and signature make 2 + 8 + 64 = 74 bytes. The global signature is bare, and
  // ed25519_verify() checks its length.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global) {
    return std::unexpected("the update signature is unreadable");
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  // "Ed" signs the file's bytes, "ED" their BLAKE2b-512 digest; signed_message() prepares
  // whichever is needed.
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected("the update signature is unreadable");
  if (sig->substr(2, kKeyIdBytes) != key->key_id) {
    return std::unexpected("the update was signed with another key");
  }
  auto message = signed_message(file, algorithm == "ED");
  if (!message) return std::unexpected(message.error());
  const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdBytes);
  if (!ed25519_verify(signature, *message, key->key)) {
    return std::unexpected("the update package's signature does not match");
  }
  // The comment is appended without its prefix, because the signed data is the 64 signature bytes
  // followed directly by the comment text. This ties the comment to this one package signature.
  std::string comment_message(signature);
  comment_message.append(lines[2].substr(kTrusted.size()));
  if (!ed25519_verify(*global, comment_message, key->key)) {
    return std::unexpected("the update signature's trusted comment does not match");
  }
  return {};
}

Outcome<void> replace_file_atomically(const std::filesystem::path& package, const std::filesystem::path& target) {
  std::ifstream in(package, std::ios::binary);
  if (!in) return std::unexpected(os_error("could not read the update package", errno));
  // The temporary sits beside the target because rename() works only within one file system. For
  // "App.AppImage" the name starts with ".App.AppImage.update-".
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(os_error("could not replace the application", errno));
  // Takes the error number by value, so close() and unlink() cannot overwrite errno before the
  // message is built.
  const auto fail_with = [&](int err) {
    close(fd);
    unlink(tmpl.c_str());
    return std::unexpected(os_error("could not replace the application", err));
  };
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    for (std::size_t off = 0, n = static_cast<std::size_t>(in.gcount()); off < n;) {
      // write() may accept only part of the block, so the offset moves by what was taken; an
      // interrupted call retries the same range.
      const ssize_t w = write(fd, buf.data() + off, n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail_with(errno);
      }
      off += static_cast<std::size_t>(w);
    }
  }
  if (in.bad()) return fail_with(EIO);
  // mkstemp() creates the file without execute permission, so the mode is set here. The fsync()
  // comes before the rename so a crash cannot leave the target's name on unwritten data.
  if (fchmod(fd, 0755) != 0 || fsync(fd) != 0) return fail_with(errno);
  // fail_with() is not used from here on, since it would close the descriptor a second time, and
  // that number may already belong to another thread's file.
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tmpl.c_str());
    return std::unexpected(os_error("could not replace the application", err));
  }
  if (rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(tmpl.c_str());
    return std::unexpected(os_error("could not replace the application", err));
  }
  // Syncing the directory makes the rename itself survive a power loss. Its failure is ignored, as
  // the new file is already in place.
  if (const int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

Outcome<void> SystemInstaller::install(const std::filesystem::path& package, std::string_view bundle_type) {
  if (bundle_type == "deb") {
    // The arguments go straight to the program with no shell, so the path needs no quoting.
    // apt-get treats a name containing a slash as a local file, and -y answers its own question,
    // as no terminal is assumed.
    auto status = run_and_wait({"pkexec", "apt-get", "install", "-y", package.string()});
    if (!status) return std::unexpected(status.error());
    // pkexec answers 126 when the candidate dismisses its prompt.
    if (*status == 126 || *status == 127) return std::unexpected("the installation was not confirmed");
    if (*status != 0) return std::unexpected(fmt::format("the package installer failed (exit status {})", *status));
    return {};
  }
  if (bundle_type == "appimage") {
    const char* current = std::getenv("APPIMAGE");
    if (current == nullptr || *current == '\0') return std::unexpected("the running AppImage is not known");
    return replace_file_atomically(package, current);
  }
  return std::unexpected(fmt::format("updates cannot be installed for the bundle type {}", bundle_type));
}

Outcome<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                   const DownloadEvents& events, Installer& installer) {
  // Declared first so that it outlives every step below; the installer must be done with the
  // package when install() returns, because the directory is then removed.
  TempDir dir;
  if (dir.path().empty()) return std::unexpected(os_error("could not store the update", dir.error()));
  const auto package = dir.path() / (config.bundle_type == "appimage" ? "varnex-update.AppImage" : "varnex-update.deb");
  if (auto d = download(update.url, package, events); !d) return d;
  // Must stay between download and install: the installer is handed the file only after both
  // signatures have matched.
  if (auto v = verify_minisign(config.public_key, update.signature, package); !v) return v;
  return installer.install(package, config.bundle_type);
}

}  // namespace varnex::updater
