// The package hash against a stream built by hand and digested by sha256sum.
#include <gtest/gtest.h>

#include "submission/submit_fixture.hpp"

namespace varnex::submission {
namespace {

using testing_support::TempDir;

// The time and the "pe" id are the same for each event and appear in none of the expected streams:
// the hash leaves them out.
Event event(std::uint64_t seq, std::string kind, nlohmann::json payload) {
  return Event{seq, "2026-12-15T10:00:00+00:00", std::move(kind), std::move(payload), "pe"};
}

TEST(PackageHash, IsTheDigestOfPathsTextsAndEventsSeparatedByZeroBytes) {
  TempDir dir;
  struct Case {
    const char* name;
    sync::FilePairs files;
    std::vector<Event> events;
    std::string stream;
  };
  // Lengths are given because a plain C string would end at its first zero byte. "a\0001\0" is a,
  // zero, 1, zero, since an octal escape takes three digits at most; "\0" "12" is split so that it
  // is not read as the single escape \012.
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, ""},
      {"files only", {{"a.txt", ""}, {"b/c.md", "x\n"}}, {}, std::string("a.txt\0\0b/c.md\0x\n\0", 17)},
      {"events with nested keys out of order, seq 0 as a digit",
       {{"a", "1"}},
       {event(0, "k", nlohmann::json::parse(R"({"z":{"y":[{"b":1,"a":2}]},"a":"\u00e9"})")), event(12, "e", nullptr)},
       std::string("a\0001\0", 4) + std::string("0\0k\0", 4) + R"({"a":"é","z":{"y":[{"a":2,"b":1}]}})" +
           std::string("\0" "12\0e\0null\0", 11)},
      {"a payload that cannot be written is empty",
       {},
       {event(1, "k", std::string("\xFF"))},
       std::string("1\0k\0\0", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hash = compute_package_hash(c.files, c.events);
    EXPECT_EQ(hash, testing_support::sha256sum(dir.path(), c.stream));
    // Hashing the same input again has to give the same digest, so no state carries over between
    // calls.
    EXPECT_EQ(compute_package_hash(c.files, c.events), hash);
  }
}

}  // namespace
}  // namespace varnex::submission
