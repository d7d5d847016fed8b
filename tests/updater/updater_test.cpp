/*
 * Takes the updater through its whole path on loopback servers: asking the feed, judging the
 * answer, downloading, checking the minisign signature and the version, and handing the package to
 * an installer. Keys, signatures and packages are made by the real minisign and dpkg-deb tools,
 * which must be installed. Most tests sign some bytes, serve them, and pass config() and update()
 * to download_and_install with an installer that only records. The keys are shared by the suite,
 * while the fake platform belongs to one test. Some tests change TMPDIR or APPIMAGE for the whole
 * process, so tests must not run side by side in one process.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "diagnostics/recent_errors.hpp"
#include "fake_platform/fake_platform.hpp"
#include "raw_http_server.hpp"
#include "runtime/task_pool.hpp"
#include "support/fifo.hpp"
#include "support/hang.hpp"
#include "support/temp_dir.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex::updater;
using varnex::fake::FakePlatform;
using varnex::fake::Reply;
using varnex::testing_support::TempDir;

// The wildcard lets one reply serve any target, architecture and version; what was really asked
// for is checked through feed_requests().
constexpr const char* kFeedPath = "/api/desktop/update/*";

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream closes on return, so the bytes are in the file before a tool or another reader opens
// it.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string base64(const std::string& bytes) {
  // The length libsodium gives includes the terminating NUL: three bytes need 5, four characters
  // and the NUL, and the resize below leaves 4. Empty input needs 1 and ends as an empty string.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A fatal assertion returns only from the function it stands in. After a failed command the test
// is marked as failed, but the caller goes on and reads the file that was not made as empty.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A throwaway minisign key pair made by the minisign tool itself.
struct KeyPair {
  fs::path secret;
  // The whole .pub file in base64, its comment line included, not just the key line.
  std::string public_b64;
};

KeyPair make_key(const fs::path& dir, const std::string& name) {
  const fs::path pub = dir / (name + ".pub"), sec = dir / (name + ".key");
  // -W makes a key without a password; otherwise minisign would ask for one, here and at every
  // signature.
  run(fmt::format("minisign -G -W -p '{}' -s '{}' >/dev/null 2>&1", pub.string(), sec.string()));
  return {sec, base64(read_bytes(pub))};
}

// Signs as a release would: the version in the trusted comment.
std::string sign(const KeyPair& key, const fs::path& file, const std::string& extra = "",
                 const std::string& version = "0.3.0") {
  const fs::path sig = file.string() + ".minisig";
  // The version goes into the trusted comment as it stands. "0.3.0 version:0.1.0" therefore gives
  // a comment with two version fields, and an empty one leaves a bare "version:"; later tests rely
  // on both.
  run(fmt::format("minisign -S {} -t 'file:{} version:{}' -s '{}' -m '{}' -x '{}' >/dev/null 2>&1", extra,
                  file.filename().string(), version, key.secret.string(), file.string(), sig.string()));
  return base64(read_bytes(sig));
}

// A real Debian package whose control data declares `version`, holding
// `payload` bytes uncompressed (so its size stays near the payload's).
std::string make_deb(const fs::path& dir, const std::string& version, std::size_t payload) {
  // Numbers the folders across the whole process, so packages built by different tests in the
  // shared folder never mix their contents.
  static int made = 0;
  const fs::path root = dir / fmt::format("deb-{}", ++made);
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "opt/varnex");
  write_bytes(root / "DEBIAN/control", fmt::format("Package: varnex-desktop\nVersion: {}\nArchitecture: all\n"
                                                   "Maintainer: Varnex <desktop@varnex.ai>\n"
                                                   "Description: Varnex simulation client\n",
                                                   version));
  write_bytes(root / "opt/varnex/payload", std::string(payload, 'p'));
  const fs::path deb = root.string() + ".deb";
  // --root-owner-group records root as the owner of the files, so the build needs no root rights.
  run(fmt::format("dpkg-deb --root-owner-group -Znone --build '{}' '{}' >/dev/null 2>&1", root.string(),
                  deb.string()));
  return read_bytes(deb);
}

class RecordingInstaller final : public Installer {
 public:
  struct Call {
    fs::path package;
    std::string bytes;
    std::string bundle_type;
  };
  varnex::Result<void> install(const fs::path& package, std::string_view bundle_type) override {
    // The bytes are read during the call because the package is gone by the time
    // download_and_install returns.
    calls.push_back({package, read_bytes(package), std::string(bundle_type)});
    return {};
  }
  std::vector<Call> calls;
};

class UpdaterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, so
    // anything from 0 up will do.
    ASSERT_GE(sodium_init(), 0);
    // Held by pointer so that the folder lives from here to TearDownTestSuite, across all tests of
    // the suite. The secret keys lie in it, so nothing can be signed after it is deleted.
    keys_dir_ = new TempDir;
    release_key_ = make_key(keys_dir_->path(), "release");
    other_key_ = make_key(keys_dir_->path(), "other");
  }
  static void TearDownTestSuite() { delete keys_dir_; }

  void answer(Reply reply) { fake_.on("GET", kFeedPath).reply(std::move(reply)); }
  void serve_package(const std::string& bytes) {
    // Empty bytes stand for a package that is not there and give a 404, not an empty 200.
    fake_.on("GET", "/package").reply(bytes.empty() ? Reply::status_only(404) : Reply::bytes(200, bytes));
  }
  std::vector<std::string> feed_requests() const {
    std::vector<std::string> targets;
    for (const auto& r : fake_.requests()) {
      // The path picks the feed requests out, but the target is what is kept, since it also
      // carries the query with the bundle type.
      if (r.path.starts_with("/api/desktop/update/")) targets.push_back(r.target);
    }
    return targets;
  }

  // Aims the updater at this test's fake platform, as version 0.2.1 and trusting the release key
  // only. Tests that need another endpoint or limit change the copy they get.
  UpdaterConfig config() const {
    return UpdaterConfig{
        .endpoint = fake_.base_url() +
                    "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}",
        .public_key = release_key_.public_b64,
        .current_version = "0.2.1",
        .target = "linux",
        .arch = "x86_64",
        .bundle_type = "deb",
    };
  }

  // What the feed would have named, built directly so that a test can skip check(). Version 0.3.0
  // is newer than the 0.2.1 of config(), so the version alone does not stop the install.
  UpdateInfo update(std::string signature) const {
    UpdateInfo info;
    info.version = "0.3.0";
    info.current_version = "0.2.1";
    info.url = fake_.base_url() + "/package";
    info.signature = std::move(signature);
    return info;
  }

  static std::string deb(const std::string& version, std::size_t payload = 1000) {
    return make_deb(keys_dir_->path(), version, payload);
  }

  // A package of its own for each test, signed by `key`.
  std::string signed_package(const KeyPair& key, const std::string& bytes, const std::string& extra = "",
                             const std::string& version = "0.3.0") {
    // The number starts again at 1 with each test's fixture, so a name is unique within one test,
    // and a later test writes over the files of an earlier one.
    const fs::path file = keys_dir_->path() / fmt::format("package-{}.deb", ++packages_);
    write_bytes(file, bytes);
    return sign(key, file, extra, version);
  }

  static inline TempDir* keys_dir_ = nullptr;
  static inline KeyPair release_key_;
  static inline KeyPair other_key_;
  FakePlatform fake_;
  int packages_ = 0;
};

TEST_F(UpdaterTest, FeedAddressHasEveryPlaceholderFilled) {
  answer(Reply::status_only(204));
  // A 204 is a successful check that found no update, which is enough here, as only the requested
  // address matters.
  ASSERT_TRUE(check(config()));
  EXPECT_EQ(feed_requests(), std::vector<std::string>{"/api/desktop/update/linux/x86_64/0.2.1?bundle=deb"});

  const UpdaterConfig builtin = builtin_config();
  const auto url = feed_url(builtin);
  ASSERT_TRUE(url);
  // The architecture comes from machine_arch(), so the test does not depend on the machine it runs
  // on. The literal 0.2.1 has to follow the version that the built-in configuration carries.
  EXPECT_EQ(*url, fmt::format("https://varnex.ai/api/desktop/update/linux/{}/0.2.1?bundle=deb", machine_arch()));
}

TEST_F(UpdaterTest, AddressWithAPlaceholderLeftIsNeverRequested) {
  UpdaterConfig c = config();
  // No value exists for {{channel}}, so it is still there after the known placeholders are filled,
  // and the check has to fail before it sends anything.
  c.endpoint += "&channel={{channel}}";
  const auto result = check(c);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text().find("unknown placeholder"), std::string::npos) << result.error().text();
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(UpdaterTest, AnswersWithoutUrlOrSignatureAreRefused) {
  struct Case {
    const char* body;
    const char* error;
  };
  // A null member is treated just like an absent one and gives the same text. Each row lacks only
  // one of the two fields, so the error can name just that one.
  const std::vector<Case> cases = {
      {R"({"version":"0.3.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.3.0","url":null,"signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.3.0","url":"https://x/p.deb"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.3.0","url":"https://x/p.deb","signature":null})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    answer(Reply::json(200, c.body));
    const auto result = check(config());
    ASSERT_FALSE(result) << c.body;
    EXPECT_EQ(result.error().text(), c.error);
  }
}

TEST_F(UpdaterTest, NoUpdateUnlessTheFeedNamesANewerVersion) {
  struct Case {
    int status;
    std::string body;
    bool available;
  };
  // The tail of the JSON object that each row below opens. URL and signature are always there, so
  // the version alone decides.
  const std::string rest = R"(,"url":"https://x/p.deb","signature":"c2ln"})";
  // 0.2.1 is the running version. Equal and older versions give no update, and 0.2.1-rc.1 counts
  // as older because a pre-release comes before its release. A leading "v" is accepted.
  const std::vector<Case> cases = {
      {204, "", false},
      {200, R"({"version":"0.2.1")" + rest, false},
      {200, R"({"version":"0.2.0")" + rest, false},
      {200, R"({"version":"0.2.1-rc.1")" + rest, false},
      {200, R"({"version":"0.2.2")" + rest, true},
      {200, R"({"version":"v1.0.0")" + rest, true},
  };
  for (const auto& c : cases) {
    answer(c.status == 204 ? Reply::status_only(204) : Reply::json(c.status, c.body));
    const auto result = check(config());
    ASSERT_TRUE(result) << c.body << ": " << result.error().text();
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether it found an update. "No update" is a success with nothing inside.
    EXPECT_EQ(result->has_value(), c.available) << c.body;
  }

  answer(Reply::json(200, R"({"version":"0.3.0","notes":"Fixes","pub_date":"2025-01-02T03:04:05Z")" + rest));
  const auto found = check(config());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->current_version, "0.2.1");
  EXPECT_EQ((*found)->notes, "Fixes");
  EXPECT_EQ((*found)->date, "2025-01-02T03:04:05Z");
  EXPECT_EQ((*found)->url, "https://x/p.deb");
}

TEST_F(UpdaterTest, FeedFailuresAreTexts) {
  answer(Reply::text(500, "oops"));
  EXPECT_EQ(check(config()).error().text(), "the update feed answered with status 500");
  answer(Reply::text(200, "{not json"));
  // Only the beginning is compared, since the rest gives the details of the reading error.
  EXPECT_TRUE(check(config()).error().text().starts_with("the update feed's answer could not be read: "));
  // URL and signature are both present here, so it is the version, which does not parse, that gets
  // refused.
  answer(Reply::json(200, R"({"version":"soon","url":"u","signature":"s"})"));
  EXPECT_EQ(check(config()).error().text(), "the update feed named an invalid version: soon");
}

TEST_F(UpdaterTest, VerifiedPackageReachesTheInstallerAndTheDownloadIsRemoved) {
  const std::string bytes = deb("0.3.0", 300000);
  const std::string signature = signed_package(release_key_, bytes);
  serve_package(bytes);

  std::vector<std::string> events;
  std::uint64_t received = 0;
  DownloadEvents on{
      .started = [&](std::optional<std::uint64_t> length) {
        events.push_back(fmt::format("started {}", length ? std::to_string(*length) : "?"));
      },
      .progress = [&](std::uint64_t n) { received += n; },
      .finished = [&] { events.push_back("finished"); },
  };
  RecordingInstaller installer;
  const auto result = download_and_install(config(), update(signature), on, installer);
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(installer.calls.size(), 1u);
  EXPECT_EQ(installer.calls[0].bytes, bytes);
  EXPECT_EQ(installer.calls[0].bundle_type, "deb");
  // The package lies in a folder of its own, and the whole folder must be gone after the install,
  // not just the file.
  EXPECT_FALSE(fs::exists(installer.calls[0].package.parent_path()));
  // Comparing the whole list shows that each of the two events came exactly once and in this
  // order. Progress is only summed, because the number of pieces depends on the transfer.
  EXPECT_EQ(events, (std::vector<std::string>{fmt::format("started {}", bytes.size()), "finished"}));
  EXPECT_EQ(received, bytes.size());
}

TEST_F(UpdaterTest, LegacySignatureVerifiesToo) {
  const std::string bytes = deb("0.3.0");
  // With -l minisign signs the file's own bytes; by default it signs a hash of them. The updater
  // has to accept both forms.
  const std::string signature = signed_package(release_key_, bytes, "-l");
  serve_package(bytes);
  RecordingInstaller installer;
  ASSERT_TRUE(download_and_install(config(), update(signature), {}, installer));
  EXPECT_EQ(installer.calls.size(), 1u);
}

TEST_F(UpdaterTest, PackageWithABadSignatureIsNotInstalled) {
  // Not a Debian package, and it need not be one: the signature is judged before the version is
  // read from the package, so each row ends with a signature error.
  const std::string bytes = "the real package";
  const std::string good = signed_package(release_key_, bytes);
  // packages_ still holds the number of the package just signed. This has to be read before the
  // next signed_package() call moves the number on.
  const std::string good_file = read_bytes(keys_dir_->path() / fmt::format("package-{}.deb.minisig", packages_));

  // The same signature with its trusted comment changed.
  std::string altered = good_file;
  // The leading line break matters: the first line of the file is an "untrusted comment: ", which
  // would match without it.
  const std::size_t comment = altered.find("\ntrusted comment: ");
  ASSERT_NE(comment, std::string::npos);
  // 18 is the length of the text searched for, line break and last space included, so the "x"
  // becomes the first character of the comment itself.
  altered.insert(comment + 18, "x");

  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    std::string error;
  };
  // The first three rows each spoil one thing: who signed, the package's bytes, or the signed
  // comment. The last three cannot be read as a signature at all and share one text.
  const std::vector<Case> cases = {
      {"other key", bytes, signed_package(other_key_, bytes), "the downloaded update does not come from Varnex, so it was not installed"},
      {"altered package", bytes + "!", good, "the downloaded update was changed on its way, so it was not installed; try the update again"},
      {"altered comment", bytes, base64(altered), "the description of the downloaded update was changed on its way, so it was not installed; try the update again"},
      {"not base64", bytes, "%%%", "the downloaded update could not be checked: the proof that it comes from Varnex is damaged, so it was not installed; try the update again later"},
      {"not a signature", bytes, base64("hello\nworld\n"), "the downloaded update could not be checked: the proof that it comes from Varnex is damaged, so it was not installed; try the update again later"},
      {"empty", bytes, "", "the downloaded update could not be checked: the proof that it comes from Varnex is damaged, so it was not installed; try the update again later"},
  };
  // Downloads go below TMPDIR: a private one shows that none is left.
  TempDir downloads;
  // Copied into a string because the pointer from getenv may not stay valid once setenv has
  // changed the variable.
  const std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", downloads.path().c_str(), 1);
  for (const auto& c : cases) {
    serve_package(c.served);
    RecordingInstaller installer;
    const auto result = download_and_install(config(), update(c.signature), {}, installer);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text(), c.error) << c.name;
    EXPECT_TRUE(installer.calls.empty()) << c.name;
    // Checked after each row, so a leftover can be traced to the refusal that caused it.
    EXPECT_TRUE(fs::is_empty(downloads.path())) << c.name;
  }
  // An empty value cannot be told from an unset one here, and both end as unset.
  if (saved_tmpdir.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

// The package is read as a regular file only: a FIFO in its place answers
// at once, for either signature form and for the AppImage copy.
TEST_F(UpdaterTest, AFifoInThePackagesPlaceIsNeverWaitedFor) {
  TempDir dir;
  const fs::path fifo = dir.path() / "varnex-update.deb";
  const fs::path target = dir.path() / "Varnex.AppImage";
  write_bytes(target, "old");
  // Both signatures are good ones for the bytes "package", so the kind of file is the only reason
  // left to refuse.
  const std::string prehashed = signed_package(release_key_, "package");
  const std::string legacy = signed_package(release_key_, "package", "-l");
  struct Case {
    const char* name;
    std::function<varnex::Result<void>()> read;
  };
  const auto verified = [&](const std::string& signature) {
    // The signature is captured by value, because the closure is called long after verified() has
    // returned. The path and the key are captured by reference and outlive the cases.
    return [&, signature]() -> varnex::Result<void> {
      // Success would give the trusted comment; it is dropped here so that all three cases have
      // the same result type.
      auto comment = verify_minisign(release_key_.public_b64, signature, fifo);
      if (!comment) return varnex::fail(comment.error());
      return {};
    };
  };
  const std::vector<Case> cases = {
      {"pre-hashed signature", verified(prehashed)},
      {"legacy signature", verified(legacy)},
      {"AppImage copy", [&] { return replace_file_atomically(fifo, target); }},
  };
  for (const auto& c : cases) {
    varnex::testing_support::plant_fifo(fifo);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The
    // deadline turns such a wait into a failed expectation instead of a test that hangs.
    const auto done = varnex::testing_support::within_deadline(fifo, c.read);
    EXPECT_TRUE(done.in_time) << c.name << ": the read blocked";
    ASSERT_FALSE(done.value) << c.name;
    EXPECT_EQ(done.value.error().text(),
              "could not read the update package: varnex-update.deb is a FIFO, not a regular file")
        << c.name;
  }
  // The refused copy must not have touched the program file already in place.
  EXPECT_EQ(read_bytes(target), "old");
}

// The package is read below its folder and never through a link: a link in
// its place, even to a package that would verify, is refused unread.
TEST_F(UpdaterTest, ALinkInThePackagesPlaceIsNeverRead) {
  TempDir dir;
  TempDir outside;
  const std::string signature = signed_package(release_key_, "package");
  // The very bytes that were signed, so a link that was followed would verify and the test would
  // notice.
  write_bytes(outside.path() / "real.deb", "package");
  const fs::path link = dir.path() / "varnex-update.deb";
  fs::create_symlink(outside.path() / "real.deb", link);
  const fs::path target = dir.path() / "Varnex.AppImage";
  write_bytes(target, "old");
  auto comment = verify_minisign(release_key_.public_b64, signature, link);
  ASSERT_FALSE(comment);
  EXPECT_NE(comment.error().text().find("could not read the update package"), std::string::npos)
      << comment.error().text();
  EXPECT_FALSE(replace_file_atomically(link, target));
  EXPECT_EQ(read_bytes(target), "old");
}

// The download's folder goes with what is in it, a link as a link.
TEST_F(UpdaterTest, TheDownloadFolderIsRemovedWithoutFollowingALinkInIt) {
  TempDir outside;
  write_bytes(outside.path() / "keep.txt", "theirs");
  const std::string bytes = deb("0.3.0");
  const std::string signature = signed_package(release_key_, bytes);
  serve_package(bytes);
  // Puts a link to a foreign folder beside the package during the install, the one moment when the
  // download folder exists and the test has control.
  class PlantingInstaller final : public Installer {
   public:
    explicit PlantingInstaller(fs::path outside) : outside_(std::move(outside)) {}
    varnex::Result<void> install(const fs::path& package, std::string_view) override {
      folder = package.parent_path();
      fs::create_directory_symlink(outside_, folder / "elsewhere");
      return {};
    }
    fs::path folder;

   private:
    fs::path outside_;
  } installer(outside.path());
  ASSERT_TRUE(download_and_install(config(), update(signature), {}, installer));
  // Shows that install() really ran; with an empty path the next check would prove nothing.
  ASSERT_FALSE(installer.folder.empty());
  // symlink_status looks at the path itself, so even a dangling link left there would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(installer.folder)));
  EXPECT_EQ(read_bytes(outside.path() / "keep.txt"), "theirs");
}

TEST_F(UpdaterTest, FailedDownloadInstallsNothing) {
  serve_package("");
  RecordingInstaller installer;
  // The signature does not matter: the 404 ends the update first, and the error has to be the one
  // about the download.
  const auto result = download_and_install(config(), update("c2ln"), {}, installer);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("could not download the update: ")) << result.error().text();
  EXPECT_TRUE(installer.calls.empty());
}

// What a peer on the network path, or a replayed old release, can do to an
// update; each case must end with nothing installed, except the good one.
TEST_F(UpdaterTest, HostileDownloadsInstallNothing) {
  using varnex::testing_support::RawHttpServer;
  // A body that never ends (no declared length), a declared length past
  // the ceiling, and a trickle of a byte at a time.
  RawHttpServer endless([](int fd, const std::string&) {
    if (!RawHttpServer::send_text(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    const std::string chunk(64 * 1024, 'x');
    // 256 chunks of 64 KiB make 16 MiB, well past the 1 MiB ceiling set below. The loop is
    // bounded, and it also stops as soon as the client hangs up.
    for (int i = 0; i < 256 && RawHttpServer::send_text(fd, chunk); ++i) {
    }
  });
  RawHttpServer declared([](int fd, const std::string&) {
    // Declares 8 MiB but sends four bytes, so the refusal has to come from the header and not from
    // counting what arrives.
    RawHttpServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\nConnection: close\r\n\r\nxxxx");
  });
  RawHttpServer trickle([](int fd, const std::string&) {
    if (!RawHttpServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")) return;
    // One byte each 100 ms for up to a minute. Bytes never stop coming, so only a limit on the
    // whole download, 1.5 s below, can end this after about 15 of them.
    for (int i = 0; i < 600 && RawHttpServer::send_text(fd, "x"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  struct Case {
    std::string name;
    std::string signed_as;  // the version in the trusted comment
    std::string named;      // the version the feed named
    std::function<std::string()> address;
    std::string error;  // empty: installs
  };
  const std::vector<Case> cases = {
      {"the good path", "0.3.0", "0.3.0", [&] { return fake_.url("/package"); }, ""},
      {"an older signed build named newer", "0.1.0", "0.3.0", [&] { return fake_.url("/package"); },
       "the update package is version 0.1.0, not the version 0.3.0 the feed named"},
      {"a build no newer than the running one", "0.2.1", "0.2.1", [&] { return fake_.url("/package"); },
       "the update package's version 0.2.1 is not newer than 0.2.1"},
      {"plain http from another host", "0.3.0", "0.3.0",
       [&] { return fmt::format("http://0.0.0.0:{}/package", fake_.port()); },
       "could not download the update: the package address is not an https address"},
      {"a redirect down to http", "0.3.0", "0.3.0", [&] { return fake_.url("/moved"); },
       "could not download the update: "},
      {"no declared length, past the ceiling", "0.3.0", "0.3.0", [&] { return endless.url("/package"); },
       "could not download the update: the package is larger than 1048576 bytes"},
      {"a declared length past the ceiling", "0.3.0", "0.3.0", [&] { return declared.url("/package"); },
       "could not download the update: the package is larger than 1048576 bytes"},
      {"a trickle past the deadline", "0.3.0", "0.3.0", [&] { return trickle.url("/package"); },
       "could not download the update: Operation timed out"},
  };
  // The redirect points at the same package that the good path installs, so only the redirect
  // itself can be the reason for the failure.
  fake_.on("GET", "/moved").reply(Reply::status_only(302).with_header("Location", fake_.url("/package")));
  TempDir downloads;
  const std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", downloads.path().c_str(), 1);
  for (const auto& c : cases) {
    UpdaterConfig cfg = config();
    // 1 << 20 is the 1048576 named in the expected errors; the packages of about 200000 bytes fit
    // under it.
    cfg.max_package_bytes = 1 << 20;
    cfg.download_deadline = std::chrono::milliseconds(1500);
    // The package declares the same version that it is signed as, so the two agree and only the
    // version named by the feed can differ.
    const std::string bytes = deb(c.signed_as, 200000);
    serve_package(bytes);
    UpdateInfo info = update(signed_package(release_key_, bytes, "", c.signed_as));
    // The version and address of the row replace the defaults from update(); the signature stays
    // valid for the served bytes.
    info.version = c.named;
    info.url = c.address();
    RecordingInstaller installer;
    const auto started = std::chrono::steady_clock::now();
    const auto result = download_and_install(cfg, info, {}, installer);
    // Every row must end by itself within this bound, whatever the server does.
    EXPECT_LT(std::chrono::steady_clock::now() - started, varnex::testing_support::kHangBound) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().text();
      EXPECT_EQ(installer.calls.size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      // A prefix is enough: for the redirect the table leaves open what follows the colon.
      EXPECT_TRUE(result.error().text().starts_with(c.error)) << c.name << ": " << result.error().text();
      EXPECT_TRUE(installer.calls.empty()) << c.name;
    }
    // Holds for the good path too: the download is removed after an install as well as after a
    // refusal.
    EXPECT_TRUE(fs::is_empty(downloads.path())) << c.name;
  }
  if (saved_tmpdir.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

// A Debian package is installed as the version its own control data
// declares: a signature over a package of another version, or one whose
// trusted comment names two versions, installs nothing.
TEST_F(UpdaterTest, APackageIsInstalledOnlyAsTheVersionItWasSignedAs) {
  struct Case {
    std::string name;
    std::string package;    // the package's bytes
    std::string signed_as;  // what follows "version:" in the trusted comment
    std::string error;      // empty: installs
  };
  // Three versions have to agree: the one the feed names, the one in the trusted comment and the
  // one in the package's control data. Two version fields are refused in either order, so neither
  // the first nor the last one can win. With an empty field the control data stands in, and 0.1.0
  // then fails against the feed's 0.3.0.
  const std::vector<Case> cases = {
      {"its own version is the signed one", deb("0.3.0"), "0.3.0", ""},
      {"an older package signed as the new version", deb("0.1.0"), "0.3.0",
       "the update package declares version 0.1.0, not the version 0.3.0 it was signed as"},
      {"a newer package signed as the named version", deb("0.4.0"), "0.3.0",
       "the update package declares version 0.4.0, not the version 0.3.0 it was signed as"},
      {"two version fields, the named one first", deb("0.1.0"), "0.3.0 version:0.1.0",
       "the downloaded update names more than one version, so it was not installed"},
      {"two version fields, the named one last", deb("0.3.0"), "0.1.0\tversion:0.3.0",
       "the downloaded update names more than one version, so it was not installed"},
      {"no signed version: the package's own counts", deb("0.3.0"), "", ""},
      {"no signed version, an older package", deb("0.1.0"), "",
       "the update package is version 0.1.0, not the version 0.3.0 the feed named"},
      {"not a Debian package", std::string(4000, 'p'), "0.3.0", "the update's version could not be confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_package(c.package);
    // Goes through check() rather than update(), so the version, address and signature reach the
    // download exactly as the feed gave them.
    answer(Reply::json_value(200, {{"version", "0.3.0"},
                                   {"url", fake_.url("/package")},
                                   {"signature", signed_package(release_key_, c.package, "", c.signed_as)}}));
    const auto found = check(config());
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(*found);
    // A new one for each row, so calls from an earlier row are not counted.
    RecordingInstaller installer;
    const auto result = download_and_install(config(), **found, {}, installer);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().text();
      ASSERT_EQ(installer.calls.size(), 1u);
      EXPECT_EQ(installer.calls[0].bytes, c.package);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
      EXPECT_TRUE(installer.calls.empty());
    }
  }
}

TEST_F(UpdaterTest, AnOversizedFeedAnswerIsRefusedUnread) {
  using varnex::testing_support::RawHttpServer;
  // Atomic because the server's thread adds to it while the test reads it. Declared before the
  // server, so it is still there when the server's destructor joins that thread.
  std::atomic<std::uint64_t> sent = 0;
  RawHttpServer endless([&](int fd, const std::string&) {
    if (!RawHttpServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")) return;
    // Blanks are allowed before a JSON value, so the body never becomes malformed and only its
    // size can end the reading.
    const std::string chunk(64 * 1024, ' ');
    for (int i = 0; i < 3200 && RawHttpServer::send_text(fd, chunk); ++i) sent += chunk.size();  // 200 MiB
  });
  RawHttpServer declared([](int fd, const std::string&) {
    // Declares the same 200 MiB but sends a single byte, so the length in the header must be
    // enough for the refusal.
    RawHttpServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\nConnection: close\r\n\r\n{");
  });
  // Both ways of being too large have to give the same text.
  for (const RawHttpServer* server : {&endless, &declared}) {
    UpdaterConfig cfg = config();
    cfg.endpoint = server->url("/feed/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}");
    const auto result = check(cfg);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "could not check for updates: the update feed's answer is larger than 1 MiB");
  }
  // Counts what the server could send, which is more than the client read, since socket buffers
  // take some of it. The bound is therefore 64 MiB instead of 1, still far below the 200 MiB on
  // offer.
  EXPECT_LT(sent.load(), 64u << 20) << "the client read on past its limit";
}

TEST(SignedVersionTest, TheVersionFieldOfATrustedComment) {
  // A field begins at the start of the comment or after white space, so "myversion:" does not
  // count. A field with nothing after the colon reads as no version, which is a success without a
  // value and not an error.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"timestamp:1700000000\tfile:varnex.deb\tversion:0.3.0", "0.3.0"},
      {"file:varnex.deb version:1.0.0-rc.1", "1.0.0-rc.1"},
      {"timestamp:1700000000\tfile:varnex.deb\thashed", std::nullopt},
      {"myversion:9.9.9", std::nullopt},
      {"version:", std::nullopt},
  };
  for (const auto& [comment, version] : cases) {
    const auto read = signed_version(comment);
    ASSERT_TRUE(read) << comment;
    EXPECT_EQ(*read, version) << comment;
  }
  // A second field is refused even when it repeats the same version, and also when the first one
  // is empty.
  for (const char* comment : {"version:0.3.0 version:0.1.0", "file:x\tversion:0.3.0\tversion:0.3.0", "version: version:1.0.0"}) {
    const auto read = signed_version(comment);
    ASSERT_FALSE(read) << comment;
    EXPECT_EQ(read.error().text(), "the downloaded update names more than one version, so it was not installed");
  }
}

TEST(VersionTest, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    // nullopt means that one of the two is not a valid version, so there is no order to give.
    std::optional<int> order;
  };
  // Numeric parts compare as numbers, so 0.2.10 is above 0.2.9 and rc.2 below rc.10. In a
  // pre-release a word ranks above a number, and a longer one above its own beginning. Build data
  // after "+" is ignored. Two-part versions, leading zeros and an empty pre-release are invalid.
  const std::vector<Case> cases = {
      {"0.2.1", "0.2.1", 0},       {"0.2.10", "0.2.9", 1},     {"1.0.0", "0.99.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0-rc", "1.0.0-rc.1", -1},
      {"1.0.0+build.5", "1.0.0", 0}, {"v0.3.0", "0.2.1", 1},
      {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt}, {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto order = compare_versions(c.a, c.b);
    ASSERT_EQ(order.has_value(), c.order.has_value()) << c.a << " vs " << c.b;
    if (order) {
      // Only the sign of the result counts, so it is brought down to -1, 0 or 1 before comparing.
      EXPECT_EQ(*order < 0 ? -1 : (*order > 0 ? 1 : 0), *c.order) << c.a << " vs " << c.b;
    }
  }
}

TEST(ReplaceFileTest, AppImageIsReplacedWholeOrNotAtAll) {
  TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path target = dir / "Varnex.AppImage", package = dir / "new.AppImage";
  write_bytes(target, "old");
  write_bytes(package, "new contents");

  ASSERT_TRUE(replace_file_atomically(package, target));
  EXPECT_EQ(read_bytes(target), "new contents");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // write_bytes creates files without the execute bit, so the 0755 has to come from the
  // replacement; an AppImage must be executable to start.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // One failure on each side: a source that is missing, then a destination folder that is missing.
  // Neither may change the target or leave a file behind.
  EXPECT_FALSE(replace_file_atomically(dir / "missing", target));
  EXPECT_FALSE(replace_file_atomically(package, dir / "no-such-folder" / "Varnex.AppImage"));
  EXPECT_EQ(read_bytes(target), "new contents");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  // The two are the target and the package, which is copied and not moved.
  EXPECT_EQ(files, 2u);  // no temporary left behind
}

}  // namespace

// One install at a time, and a failed one never blocks the next: the claim
// ends with the task that holds it, however that task ends.
TEST(InstallGateTest, OneInstallAtATimeAndEveryEndReleasesIt) {
  varnex::SystemClock clock;
  varnex::RecentErrorLog failures{clock};
  // A single thread, so a task that throws and took the thread with it would also hold up the rows
  // after it.
  varnex::runtime::TaskPool workers("workers", 1, failures);
  InstallGate gate;
  struct Case {
    std::string name;
    // Takes the claim by value: from the call on, the claim belongs to the function and to
    // whatever task it puts it in.
    std::function<void(InstallGate::Claim)> hold;
  };
  // In each row the claim lives inside the task's closure, and destroying the closure is what
  // frees the gate. The last row never runs its task. It uses move_only_function because
  // std::function accepts only callables that can be copied.
  const std::vector<Case> cases = {
      {"an install that fails",
       [&](InstallGate::Claim claim) {
         workers.post([claim = std::move(claim)] { (void)claim; });
       }},
      {"an install that throws",
       [&](InstallGate::Claim claim) {
         workers.post([claim = std::move(claim)] { throw std::runtime_error("the progress event failed"); });
       }},
      {"a task dropped before it ran",
       [&](InstallGate::Claim claim) { std::move_only_function<void()> dropped([c = std::move(claim)] {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto claim = gate.try_claim();
    ASSERT_TRUE(claim);
    // The claim in hand has to block a second one, or the final check of the row would prove
    // nothing.
    EXPECT_FALSE(gate.try_claim()) << "a second install while one runs";
    c.hold(std::move(*claim));
    // Drops the moved-from claim, so that the task's copy is the only one that can still hold the
    // gate.
    claim.reset();
    // The posted tasks end on the worker's thread; trying the gate before they are done would be a
    // race.
    workers.wait_idle();
    // The claim won here is a temporary that ends with the statement, so the next row starts with
    // a free gate.
    EXPECT_TRUE(gate.try_claim());
  }
}

// An installation that cannot update itself says so in the candidate's
// words and what to do instead; the package is never looked at.
TEST(SystemInstallerTest, AnInstallationThatCannotUpdateItselfSaysWhatToDo) {
  const char* had = std::getenv("APPIMAGE");
  // The value is copied before the variable is cleared, and the optional tells an unset variable
  // from an empty one.
  const std::optional<std::string> kept = had ? std::optional<std::string>(had) : std::nullopt;
  ::unsetenv("APPIMAGE");
  SystemInstaller installer;
  const struct {
    const char* bundle;
    std::string error;
  } cases[] = {
      {"appimage",
       "execution error: Varnex cannot tell which program file it runs from, so it cannot update itself; download the "
       "new version from the Varnex website"},
      {"snap",
       "execution error: this kind of installation of Varnex (snap) cannot update itself; download the new version "
       "from the Varnex website"},
  };
  for (const auto& c : cases) {
    // No such file exists, so an installer that tried to open the package would give an error
    // other than the expected one.
    auto installed = installer.install("/nonexistent/varnex-update", c.bundle);
    ASSERT_FALSE(installed) << c.bundle;
    // Compared through error_message() because the expected text includes the "execution error: "
    // in front.
    EXPECT_EQ(varnex::error_message(installed.error()), c.error);
  }
  // Put back only if it was set before; otherwise it simply stays unset.
  if (kept) ::setenv("APPIMAGE", kept->c_str(), 1);
}
