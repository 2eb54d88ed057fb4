#include "Crc.h"

namespace oz {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
        table[i] = static_cast<std::uint16_t>(reg);
    }
    return table;
}

} // namespace

const std::array<std::uint16_t, 256> kCrcTable = makeTable();

std::uint16_t crc16Step(std::uint16_t reg, std::uint8_t byte)
{
    // Augmented form: the byte is shifted into the register and the bits that
    // leave it select the table entry.
    return static_cast<std::uint16_t>(((reg << 8) | byte) ^ kCrcTable[reg >> 8]);
}

std::uint16_t crc16(const std::uint8_t* bytes, std::uint16_t length)
{
    std::uint16_t reg = 0xFFFF;
    if (bytes == nullptr)
        return reg;
    for (std::uint16_t i = 0; i < length; ++i)
        reg = crc16Step(reg, bytes[i]);
    return reg;
}

std::uint16_t frameCheckValue(const std::uint8_t* bytes, std::size_t length)
{
    std::uint16_t crc = 0x1D0F;
    if (bytes == nullptr)
        return crc;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

} // namespace oz
