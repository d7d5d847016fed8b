/*
 * Checks the table of brotli-compressed page files and the function that answers a request from
 * it. The fixture table is compared with the files of the fixture folder, read from the source
 * tree while the test runs, so table and folder must hold the same content. A request goes from
 * path to table key, then to the decompressed body, the content type and, for pages, the content
 * security policy. Small tables built by hand cover damaged streams, a missing entry page and the
 * key index.
 */
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/assets/asset_serving.hpp"
#include "shell/assets/asset_table.hpp"

namespace varnex::shell {
// Declared here by hand, so the signature has to stay the same as that of the definition linked
// into the test.
const AssetTable& fixture_assets();
}

namespace {

using varnex::shell::AssetEntry;
using varnex::shell::AssetTable;
using varnex::shell::fixture_assets;
using varnex::shell::serve_asset;

const std::filesystem::path kFixture = std::filesystem::path(VARNEX_SOURCE_DIR) / "tests/shell/fixture_page";

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons depend on.
std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the quoted form in which a content security policy names a script by its hash. The 32
// digest bytes become 44 base64 characters, which fit the buffer with their closing zero;
// EVP_EncodeBlock returns the length without that zero.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// `key` is the entry expected to answer, which may differ from the requested path, and `policy`
// tells whether a content security policy must come with it.
struct LookupCase {
  const char* request;
  const char* key;
  const char* content_type;
  bool policy;
};

// GoogleTest finds this by argument lookup and prints the request in place of the struct's raw
// bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, AnswersWithTheEntryTypeAndPolicy) {
  const LookupCase& c = GetParam();
  const auto served = serve_asset(fixture_assets(), c.request);
  ASSERT_TRUE(served) << c.request;
  EXPECT_EQ(served->key, c.key) << c.request;
  EXPECT_EQ(served->content_type, c.content_type) << c.request;
  EXPECT_EQ(served->content_security_policy.has_value(), c.policy) << c.request;
  // The leading slash is cut because joining a path with an absolute one would discard kFixture.
  EXPECT_EQ(served->body, read_bytes(kFixture / std::string(c.key).substr(1))) << c.request;
}

// The policy follows the entry served, the type mostly the path asked for. `/assets/missing.js`
// shows both at once: it gets the entry page with its policy, but is labelled text/javascript.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetLookup,
    testing::Values(
        LookupCase{"/", "/index.html", "text/html", true},
        LookupCase{"", "/index.html", "text/html", true},
        LookupCase{"/index.html", "/index.html", "text/html", true},
        LookupCase{"/assets/index-AbCd1234.js?v=3", "/assets/index-AbCd1234.js", "text/javascript", false},
        LookupCase{"/assets/index-AbCd1234.js#top", "/assets/index-AbCd1234.js", "text/javascript", false},
        LookupCase{"assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript", false},
        // Paths that name no file get the entry page.
        LookupCase{"/settings", "/index.html", "text/html", true},
        LookupCase{"/settings?tab=privacy", "/index.html", "text/html", true},
        // Keys keep their letter case; the type follows the requested path.
        LookupCase{"/ASSETS/INDEX-ABCD1234.JS", "/index.html", "text/html", true},
        LookupCase{"/assets/missing.js", "/index.html", "text/javascript", true},
        // The ".html" and "/index.html" fallbacks, with or without a slash.
        LookupCase{"/about", "/about.html", "text/html", true},
        LookupCase{"/about/", "/about.html", "text/html", true},
        LookupCase{"/docs", "/docs/index.html", "text/html", true},
        LookupCase{"/docs/", "/docs/index.html", "text/html", true},
        // Types from the bytes, then from the extension.
        LookupCase{"/assets/varnex-mark-Qw3rTy12.png", "/assets/varnex-mark-Qw3rTy12.png", "image/png", false},
        LookupCase{"/assets/codicon-Ab12Cd34.ttf", "/assets/codicon-Ab12Cd34.ttf", "application/font-sfnt", false},
        LookupCase{"/assets/logo.svg", "/assets/logo.svg", "image/svg+xml", false},
        LookupCase{"/assets/index-Ef567890.css", "/assets/index-Ef567890.css", "text/css", false},
        LookupCase{"/data.json", "/data.json", "application/json", false}));

TEST(AssetTableTest, EveryFileComesBackByteForByte) {
  const AssetTable& table = fixture_assets();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys start with a slash and use forward slashes, which `generic_string` gives on any
    // platform.
    const std::string key = "/" + std::filesystem::relative(entry.path(), kFixture).generic_string();
    const AssetEntry* found = table.find(key);
    ASSERT_NE(found, nullptr) << key;
    const auto body = varnex::shell::brotli_decompress(table.compressed(*found), found->raw_size);
    ASSERT_TRUE(body) << key;
    EXPECT_EQ(*body, read_bytes(entry.path())) << key;
  }
  // The loop proves that each file is in the table; the equal count proves that the table holds
  // nothing more.
  EXPECT_EQ(table.entries.size(), files);
}

// The expected hashes are computed from the script files themselves, so a table built from older
// copies fails here.
TEST(AssetTableTest, PolicyCarriesTheHashOfEveryScript) {
  const AssetTable& table = fixture_assets();
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixture)) {
    if (entry.path().extension() == ".js") expected.push_back(sha256_source(read_bytes(entry.path())));
  }
  std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  // The directory walk and the table need not agree on an order, so both lists are sorted first.
  std::sort(expected.begin(), expected.end());
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(hashes, expected);

  const auto served = serve_asset(table, "/");
  ASSERT_TRUE(served && served->content_security_policy);
  const std::string& policy = *served->content_security_policy;
  EXPECT_TRUE(policy.starts_with("default-src 'self'; connect-src 'none'; script-src 'self' ")) << policy;
  for (const auto& h : expected) EXPECT_NE(policy.find(h), std::string::npos) << h;
  EXPECT_TRUE(policy.ends_with("; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'"))
      << policy;
}

struct TypeCase {
  const char* path;
  // A std::string rather than a C string, because the font signatures contain zero bytes and are
  // built with an explicit length.
  std::string bytes;
  const char* type;
};

TEST(ContentTypeTest, BytesFirstThenExtension) {
  const std::string png = "\x89PNG\r\n\x1a\n rest";
  // Extensions are matched with their letter case, so `.JS` is unknown. An unknown or missing
  // extension gives text/html, while `.bin` has its own entry as application/octet-stream.
  const std::vector<TypeCase> cases = {
      {"/a.css", "a{}", "text/css"},           {"/a.less", "a{}", "text/css"},
      {"/a.sass", "a", "text/css"},            {"/a.styl", "a", "text/css"},
      {"/a.csv", "1,2", "text/csv"},           {"/a.html", "<p>", "text/html"},
      {"/a.ico", "x", "image/vnd.microsoft.icon"},
      {"/a.js", "x", "text/javascript"},       {"/a.mjs", "x", "text/javascript"},
      {"/a.json", "{}", "application/json"},   {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.mp4", "x", "video/mp4"},            {"/a.bin", "x", "application/octet-stream"},
      {"/a.rtf", "x", "application/rtf"},      {"/a.svg", "<svg/>", "image/svg+xml"},
      {"/a.txt", "x", "text/plain"},           {"/noextension", "x", "text/html"},
      {"/a.map", "{}", "text/html"},           {"/a.JS", "x", "text/html"},
      // A signature wins over the extension, except for SVG.
      {"/a.js", png, "image/png"},             {"/a.svg", png, "image/svg+xml"},
      {"/font", std::string("wOF2\0\0", 6), "font/woff2"},
      {"/font", std::string("\0\1\0\0\0\x0c", 6), "application/font-sfnt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnex::shell::content_type_for(c.path, c.bytes), c.type) << c.path;
  }
}

// `size` goes into the encoder as the room available and comes back as the bytes written, so the
// buffer is cut to it afterwards.
std::string brotli(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(AssetTableTest, DamagedStreamOrMissingEntryPageAnswersNothing) {
  const std::string good = brotli("<!doctype html>");
  // A whole stream followed by the first half of the same stream. `/broken.js` points at that half
  // and so ends too early.
  std::string blob = good + good.substr(0, good.size() / 2);
  // The page text is 15 bytes long. `/short.js` uses the intact stream but claims 14, and that
  // difference alone must make it unanswerable.
  const std::vector<AssetEntry> entries = {
      {"/index.html", 0, good.size(), 15},
      {"/broken.js", good.size(), good.size() / 2, 15},
      {"/short.js", 0, good.size(), 14},  // size differs from the stream's
  };
  std::vector<std::string_view> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  // The slots are computed from the keys alone and then used with `entries`, so both must be in
  // the same order.
  const auto slots = varnex::shell::build_asset_slots(keys);
  const AssetTable table{reinterpret_cast<const unsigned char*>(blob.data()), entries, slots, {}};

  EXPECT_TRUE(serve_asset(table, "/"));
  EXPECT_FALSE(serve_asset(table, "/broken.js"));
  EXPECT_FALSE(serve_asset(table, "/short.js"));

  // With no /index.html there is nothing to fall back on: a known key is still served, but an
  // unknown path gets no answer.
  const std::vector<AssetEntry> no_entry_page = {{"/app.js", 0, good.size(), 15}};
  const std::vector<std::string_view> one_key = {"/app.js"};
  const auto one_slot = varnex::shell::build_asset_slots(one_key);
  const AssetTable without{reinterpret_cast<const unsigned char*>(blob.data()), no_entry_page, one_slot, {}};
  EXPECT_TRUE(serve_asset(without, "/app.js"));
  EXPECT_FALSE(serve_asset(without, "/settings"));
}

TEST(AssetTableTest, IndexFindsEveryKeyAndNoOther) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back(fmt::format("/assets/chunk-{}.js", i));
  // The views point into `names`, which must not change while the keys, entries and table are in
  // use.
  std::vector<std::string_view> keys(names.begin(), names.end());
  const auto slots = varnex::shell::build_asset_slots(keys);
  EXPECT_GE(slots.size(), 2 * keys.size());
  // A power of two shares no bit with the number below it. For 500 keys the two checks together
  // require at least 1024 slots.
  EXPECT_EQ(slots.size() & (slots.size() - 1), 0u);
  std::vector<AssetEntry> entries;
  for (auto k : keys) entries.push_back({k, 0, 0, 0});
  // The data pointer can be null because only `find` is called here, and it compares keys without
  // touching compressed bytes.
  const AssetTable table{nullptr, entries, slots, {}};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.find(keys[i]), &entries[i]) << keys[i];
  // The keys run from 0 to 499, so this is the first number past the end.
  EXPECT_EQ(table.find("/assets/chunk-500.js"), nullptr);
  EXPECT_EQ(table.find("/assets/CHUNK-1.js"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

}  // namespace
