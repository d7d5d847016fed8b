// A number of bytes as the candidate reads it.
#pragma once

#include <cstdint>
#include <string>

namespace varnex {

// "500 MB" below 1 GiB, else "1.5 GB": rounded as printf rounds.
std::string size_text(std::uint64_t bytes);

}  // namespace varnex
