#pragma once
// CRC-16 of the telemetry frames: polynomial 0x1021, run in augmented form
// from 0xFFFF over the whole frame (check bytes included); 0 means intact.

#include <array>
#include <cstddef>
#include <cstdint>

namespace oz {

extern const std::array<std::uint16_t, 256> kCrcTable;

[[nodiscard]] std::uint16_t crc16Step(std::uint16_t reg, std::uint8_t byte);
[[nodiscard]] std::uint16_t crc16(const std::uint8_t* bytes, std::uint16_t length);

// The check value a sender appends (high byte first): CRC-16/AUG-CCITT,
// initial 0x1D0F, over the `length` bytes given. For an n-byte frame pass
// its first n - 2 bytes (0..n-3), then store the value at n-2 (high) and n-1.
[[nodiscard]] std::uint16_t frameCheckValue(const std::uint8_t* bytes, std::size_t length);

} // namespace oz
