/*
 * Checks sha256_hex against fixed digests, then uses it as the reference for the incremental
 * Sha256. Random identifiers are checked by shape and by validate_attempt_id, which must hand each
 * one back unchanged.
 */
#include <gtest/gtest.h>

#include <set>

#include "task/standard/attempt_id.hpp"
#include "util/sha256.hpp"
#include "util/uuid.hpp"

namespace varnex {
namespace {

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Hex, PiecesGiveTheDigestOfTheWhole) {
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 256);
  Sha256 h;
  // Piece sizes run 1, 4, 13, 40, 121 and on, kept within 1 to 65521 by the modulo; the + 1 means
  // a step is never zero, which would loop forever. substr shortens the last piece.
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 65521 + 1) {
    h.update(std::string_view(data).substr(at, step));
  }
  EXPECT_EQ(h.finish_hex(), sha256_hex(data));
  // The hasher starts over after finishing.
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
}

TEST(RandomUuidV4, CanonicalLowerCaseVersion4AndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string id = random_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4') << id;
    // Index 19 opens the fourth group, whose top two bits are fixed at 10, leaving 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    const auto valid = validate_attempt_id(id);
    ASSERT_TRUE(valid) << id;
    EXPECT_EQ(*valid, id) << "not already in normal form";
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
}  // namespace varnex
