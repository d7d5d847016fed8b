/*
 * Finds assets through an open-addressed hash table and unpacks their Brotli streams.
 * build_asset_slots and AssetTable::find must agree on hash, mask and step of one, or stored keys
 * become unreachable. A slot holds the key's index plus one, leaving zero to mean empty, so
 * entries must stand in the order of the keys.
 */
#include "shell/assets/asset_table.hpp"

#include <brotli/decode.h>

namespace varnex::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = asset_key_hash(key) & mask, probes = 0; probes < slots.size();
       i = (i + 1) & mask, ++probes) {
    const std::uint32_t slot = slots[i];
    if (slot == 0) return nullptr;
    const AssetEntry& entry = entries[slot - 1];
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::vector<std::uint32_t> build_asset_slots(std::span<const std::string_view> keys) {
  // At most half the slots fill, so a probe for an absent key soon ends: 5 keys need 10, which
  // gives 16.
  std::size_t capacity = 8;
  while (capacity < keys.size() * 2) capacity *= 2;
  std::vector<std::uint32_t> slots(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::size_t i = asset_key_hash(keys[k]) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<std::uint32_t>(k + 1);
  }
  return slots;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                             std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Holds the available room going in and the bytes written coming out, which is how a short
  // result is noticed.
  std::size_t out_size = expected_size;
  // A stream that would grow past the expected size fails for want of room.
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      stream.size(), stream.data(), &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) return std::nullopt;
  return out;
}

}  // namespace varnex::shell
