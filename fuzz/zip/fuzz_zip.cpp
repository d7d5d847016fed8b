// Fuzz target for the ZIP reader: any bytes may be opened and every entry
// read (within a budget) without a crash, a hang or an unbounded
// allocation. What was read is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zip/zip.hpp"

namespace {

constexpr std::size_t kEntryLimit = 1 << 20;
constexpr std::size_t kBudget = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnex::zip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto archive = Archive::open(bytes);
  if (!archive) return 0;

  Writer writer(WriterOptions{});
  std::vector<std::pair<std::string, std::string>> kept;
  std::size_t budget = kBudget;
  for (std::size_t i = 0; i < archive->entry_count() && budget > 0; ++i) {
    const EntryInfo& e = archive->entry(i);
    auto reader = archive->open_entry(i);
    if (!reader) continue;
    const std::size_t limit = std::min<std::uint64_t>({e.uncompressed_size, kEntryLimit, budget}) + 1;
    auto content = reader->read_up_to(limit);
    if (!content) continue;
    if (content->size() > limit) __builtin_trap();
    budget -= std::min(budget, content->size());
    if (reader->at_end() && writer.add(e.name, *content)) kept.emplace_back(e.name, std::move(*content));
  }

  auto written = writer.finish();
  if (!written) __builtin_trap();
  auto again = Archive::open(*written);
  if (!again || again->entry_count() != kept.size()) __builtin_trap();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto reader = again->open_entry(i);
    if (!reader || again->entry(i).name != kept[i].first) __builtin_trap();
    auto content = reader->read_up_to(kept[i].second.size() + 1);
    if (!content || *content != kept[i].second || !reader->at_end()) __builtin_trap();
  }
  return 0;
}
