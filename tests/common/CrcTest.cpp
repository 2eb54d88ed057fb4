#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crc.h"

namespace oz {

TEST(CrcTest, TableIsThePolynomial0x1021Table)
{
    EXPECT_EQ(kCrcTable[0], 0x0000);
    EXPECT_EQ(kCrcTable[1], 0x1021);
    EXPECT_EQ(kCrcTable[2], 0x2042);
    EXPECT_EQ(kCrcTable[3], 0x3063);
    EXPECT_EQ(kCrcTable[128], 0x9188);
    EXPECT_EQ(kCrcTable[255], 0x1EF0);
}

struct CheckCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint16_t check;
};

// Each sender check value, appended high byte first, must make the receiver's crc16 come out 0.
TEST(CrcTest, SenderCheckValueAndReceiverAgree)
{
    const std::string digits = "123456789";
    const CheckCase cases[] = {
        {"published check of 123456789", {digits.begin(), digits.end()}, 0xE5CC},
        {"empty", {}, 0x1D0F},
        {"one byte", {'A'}, 0x9479},
        {"twelve frame bytes", {0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22}, 0x3C1E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameCheckValue(c.bytes.data(), c.bytes.size()), c.check);

        std::vector<std::uint8_t> frame = c.bytes;
        frame.push_back(static_cast<std::uint8_t>(c.check >> 8));
        frame.push_back(static_cast<std::uint8_t>(c.check & 0xFF));
        EXPECT_EQ(crc16(frame.data(), static_cast<std::uint16_t>(frame.size())), 0);

        // Any single flipped bit is caught.
        for (std::size_t i = 0; i < frame.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                frame[i] ^= static_cast<std::uint8_t>(1 << bit);
                EXPECT_NE(crc16(frame.data(), static_cast<std::uint16_t>(frame.size())), 0) << i << ":" << bit;
                frame[i] ^= static_cast<std::uint8_t>(1 << bit);
            }
        }
    }
}

TEST(CrcTest, ReceiverStartsAt0xFFFF)
{
    EXPECT_EQ(crc16(nullptr, 0), 0xFFFF);
    const std::uint8_t one = 0x00;
    EXPECT_EQ(crc16(&one, 0), 0xFFFF);
    // One step from 0xFFFF: the byte enters the low half, table[0xFF] is folded in.
    EXPECT_EQ(crc16(&one, 1), 0xFF00 ^ 0x1EF0);
    EXPECT_EQ(crc16Step(0x1234, 0x56), static_cast<std::uint16_t>(0x3456 ^ kCrcTable[0x12]));
}

} // namespace oz
