#pragma once
// The floor every post-processing figure is measured against: read a raw log
// and hex-decode the bytes field of every line, nothing else.

#include <cstdint>
#include <string>

namespace oz {

namespace bench {

struct FloorResult {
    bool ok = false;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;    // decoded bytes
    std::uint64_t checksum = 0; // keeps the decoding from being optimised away
};

[[nodiscard]] FloorResult readAndDecode(const std::string& rawPath);

} // namespace bench

} // namespace oz
