/*
 * Tests the path from raw telemetry bytes to sample values: bytes go into a ring queue, the
 * scanner looks for a start byte and lifts out a frame whose check value fits, and the decoders
 * turn a frame into pressure, position or ozone values. Scanner tests share a fixture whose queue,
 * output buffer and counters live for one test, so the counters add up over repeated scans.
 * Decoder tests skip the queue and patch ready-made frames at fixed byte offsets, which spell out
 * the frame layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FrameBuilders.h"
#include "Frames.h"

namespace oz {

namespace {

using frames::Bytes;
using frames::frameOfKind;
using frames::ozoneFrameOfLength;
using frames::putFloat;
using frames::sealed;

void append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The ASSERT_ macros return from the function they stand in, so this must return void, and a
// failed put ends only this helper, not the calling test.
void putAll(bQueue& q, const Bytes& bytes)
{
    for (auto b : bytes)
        ASSERT_EQ(q.put(b), 0);
}

// Decoders get an exact-size heap copy, so a read past the frame shows under the sanitizers.
template <typename F> auto onHeap(const Bytes& frame, F decode)
{
    // An empty frame still gets one byte of storage, but the decoder is told the true size, 0. The
    // copy is freed on return, so the result of decode must not point into it.
    auto copy = std::make_unique<std::uint8_t[]>(frame.size() ? frame.size() : 1);
    std::copy(frame.begin(), frame.end(), copy.get());
    return decode(copy.get(), frame.size());
}

class FrameScanTest : public ::testing::Test {
protected:
    ScanOutcome scan() { return scanFrame(queue, frame.data(), length, &stats); }

    bQueue queue{kQueueCapacity};
    std::array<std::uint8_t, kFrameBufferSize> frame{};
    std::size_t length = 0;
    ScanStats stats;
};

} // namespace

// A length of 0 has two meanings: kind 3, ozone, takes its length from a byte of its own, while
// the other kinds listed with 0 are undefined. The kind itself has to tell them apart.
TEST(FramesTest, FixedFrameLengths)
{
    const std::pair<std::uint8_t, std::size_t> cases[] = {{0, 0},  {1, 14}, {2, 18}, {3, 0},
                                                          {4, 20}, {5, 30}, {6, 0},  {255, 0}};
    for (const auto& [kind, n] : cases)
        EXPECT_EQ(fixedFrameLength(kind), n) << int(kind);
}

// Ozone frames are L + 5 bytes long, so the cases reach from 5 bytes (L = 0) to 260 (L = 255). The
// queue is cleared for each case but the counters are not, so the totals after the loop cover the
// whole table.
TEST_F(FrameScanTest, AcceptsEveryKindWhole)
{
    const std::pair<const char*, Bytes> cases[] = {
        {"PTU", frameOfKind(1, 14)},
        {"GPS", frameOfKind(2, 18)},
        {"ozone sub-type 1", ozoneFrameOfLength(1, 8)},
        {"ozone sub-type 2", ozoneFrameOfLength(2, 12)},
        {"ozone L = 0", ozoneFrameOfLength(0, 0)},
        {"ozone L = 255", ozoneFrameOfLength(1, 255)},
        {"extended PTU", frameOfKind(4, 20)},
        {"extended GPS", frameOfKind(5, 30)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        queue.clear();
        putAll(queue, bytes);
        ASSERT_EQ(scan(), ScanOutcome::Accepted);
        ASSERT_EQ(length, bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), frame.begin()));
        EXPECT_EQ(queue.size(), 0);
    }
    EXPECT_EQ(stats.framesAccepted, std::size(cases));
    EXPECT_EQ(stats.bytesDiscarded, 0u);
}

// A scan that finds too few bytes must leave them queued: after byte i the queue still holds i +
// 1, and the 14th byte completes the frame.
TEST_F(FrameScanTest, PartialFrameWaitsAtTheHead)
{
    const Bytes ptu = frameOfKind(1, 14);
    for (std::size_t i = 0; i + 1 < ptu.size(); ++i) {
        ASSERT_EQ(queue.put(ptu[i]), 0);
        ASSERT_EQ(scan(), ScanOutcome::Waiting) << i;
        ASSERT_EQ(queue.size(), static_cast<long>(i + 1));
    }
    ASSERT_EQ(queue.put(ptu.back()), 0);
    EXPECT_EQ(scan(), ScanOutcome::Accepted);
    EXPECT_EQ(length, 14u);
}

TEST_F(FrameScanTest, QueueWithoutStartByteIsEmptied)
{
    putAll(queue, {0x55, 0x02, 0xFF});
    EXPECT_EQ(scan(), ScanOutcome::Waiting);
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(stats.bytesDiscarded, 3u);
    EXPECT_EQ(scan(), ScanOutcome::Waiting); // empty queue
}

// Once 0x55 is gone, 16 bytes remain for the first false start and 15 for the second. Both are
// followed by 0x01, read as kind 1 with length 14, so the check value can be tested at once. One
// byte lost to each, plus 0x55, makes 3 discarded.
TEST_F(FrameScanTest, FalseStartBytesBeforeARealFrame)
{
    Bytes stream = {0x55, 0x01, 0x01};
    const Bytes ptu = frameOfKind(1, 14);
    append(stream, ptu);
    putAll(queue, stream);

    // 0x55 goes with the first look; each false 0x01 then claims a PTU frame and fails its check.
    EXPECT_EQ(scan(), ScanOutcome::Dropped);
    EXPECT_EQ(scan(), ScanOutcome::Dropped);
    ASSERT_EQ(scan(), ScanOutcome::Accepted);
    EXPECT_TRUE(std::equal(ptu.begin(), ptu.end(), frame.begin()));
    EXPECT_EQ(stats.checkFailures, 2u);
    EXPECT_EQ(stats.bytesDiscarded, 3u);
    EXPECT_EQ(stats.framesAccepted, 1u);
}

TEST_F(FrameScanTest, WrongLastCheckByteCostsOnlyTheStartByte)
{
    Bytes stream = frameOfKind(1, 14);
    stream.back() ^= 0x01;
    const Bytes good = frameOfKind(2, 18);
    append(stream, good);
    putAll(queue, stream);
    EXPECT_EQ(scan(), ScanOutcome::Dropped);
    // Only the start byte has gone: 13 bytes of the damaged frame and the 18 of the next remain.
    // Dropping the whole claimed length could lose a real frame that begins inside it.
    EXPECT_EQ(queue.size(), 13 + 18);
    EXPECT_EQ(stats.checkFailures, 1u);

    // The other 13 bytes are scanned again, and the frame behind them is found.
    ScanOutcome outcome;
    int looks = 0;
    // Each Dropped look removes at least one byte and 31 are left, so only a scanner that makes no
    // progress can reach 40 looks.
    while ((outcome = scan()) == ScanOutcome::Dropped && ++looks < 40) {
    }
    ASSERT_EQ(outcome, ScanOutcome::Accepted);
    ASSERT_EQ(length, good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), frame.begin()));
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(stats.bytesDiscarded, 14u);
}

// The kind is judged as soon as five bytes are queued. An undefined one costs the start byte
// alone, so 4 of the 5 bytes stay for a later scan.
TEST_F(FrameScanTest, UndefinedKindsDropTheStartByte)
{
    for (std::uint8_t kind : {0, 6, 7, 0x80, 0xFF}) {
        SCOPED_TRACE(int(kind));
        queue.clear();
        putAll(queue, {0x01, kind, 0x22, 0x33, 0x44});
        EXPECT_EQ(scan(), ScanOutcome::Dropped);
        EXPECT_EQ(queue.size(), 4);
    }
    EXPECT_EQ(stats.unknownKinds, 5u);
    EXPECT_EQ(stats.bytesDiscarded, 5u);
}

// Dropping 0x07 leaves 4 bytes, one short of the smallest frame (ozone with L = 0), so the kind
// 0x09 is not rejected yet.
TEST_F(FrameScanTest, FewerThanFiveBytesWait)
{
    putAll(queue, {0x07, 0x01, 0x09, 0x00, 0x00}); // undefined kind, but only 4 bytes from the start byte
    EXPECT_EQ(scan(), ScanOutcome::Waiting);
    EXPECT_EQ(queue.size(), 4);
}

// A false header can claim up to 255 + 5 = 260 bytes and holds up the scan until that many have
// arrived. At 259 the scanner waits; the 260th byte lets it test the check value, which fails, and
// only the start byte is dropped.
TEST_F(FrameScanTest, OzoneHeaderWithLength255WaitsFor260Bytes)
{
    Bytes header(259, 0x00);
    header[0] = 0x01;
    header[1] = 0x03;
    header[2] = 0xFF;
    putAll(queue, header);
    EXPECT_EQ(scan(), ScanOutcome::Waiting);
    EXPECT_EQ(queue.size(), 259);
    ASSERT_EQ(queue.put(0x00), 0);
    EXPECT_EQ(scan(), ScanOutcome::Dropped);
    EXPECT_EQ(queue.size(), 259);
    EXPECT_EQ(stats.checkFailures, 1u);
}

// Five frames of 14 bytes pass through a queue of 32. Counted along the stream, the third takes
// bytes 28 to 41, so the ring has to wrap in the middle of a frame.
TEST_F(FrameScanTest, FrameSplitAcrossTheRingEnd)
{
    bQueue small(32);
    const Bytes ptu = frameOfKind(1, 14);
    for (int round = 0; round < 5; ++round) {
        putAll(small, ptu);
        ASSERT_EQ(scanFrame(small, frame.data(), length), ScanOutcome::Accepted) << round;
        EXPECT_TRUE(std::equal(ptu.begin(), ptu.end(), frame.begin()));
    }
}

// PTU values are little-endian from byte 4: 40 8D 01 is 0x018D40 = 101696, in hundredths 1016.96;
// 38 FF is the signed value -200, giving -2.00; 10 27 is 10000, giving 100.00; 5A is 90, in tenths
// 9.0.
TEST(FrameDecodeTest, PtuFields)
{
    Bytes b = frameOfKind(1, 14);
    const Bytes fields = {0x40, 0x8D, 0x01, 0x38, 0xFF, 0x10, 0x27, 0x5A};
    // The old check bytes stay in place after this. That does no harm here, since the decoder
    // reads the fields without testing the check value.
    std::copy(fields.begin(), fields.end(), b.begin() + 4);
    const PtuSample s = onHeap(b, decodePtu);
    EXPECT_DOUBLE_EQ(s.pressure, 1016.96);
    EXPECT_DOUBLE_EQ(s.temperature, -2.00);
    EXPECT_DOUBLE_EQ(s.humidity, 100.00);
    EXPECT_DOUBLE_EQ(s.battery, 9.0);
    EXPECT_FALSE(s.extended);
    EXPECT_EQ(s.tInternal, 0.0);

    Bytes e = frameOfKind(4, 20);
    std::copy(fields.begin(), fields.end(), e.begin() + 4);
    // The extended frame adds three signed values at bytes 12 to 17: 0x09C4 = 2500 gives 25.00,
    // and 0x8000 is the lowest 16-bit value, -32768, giving -327.68.
    const Bytes extra = {0xC4, 0x09, 0x38, 0xFF, 0x00, 0x80};
    std::copy(extra.begin(), extra.end(), e.begin() + 12);
    const PtuSample x = onHeap(e, decodePtu);
    EXPECT_TRUE(x.extended);
    EXPECT_DOUBLE_EQ(x.pressure, 1016.96);
    EXPECT_DOUBLE_EQ(x.tInternal, 25.00);
    EXPECT_DOUBLE_EQ(x.tPressure, -2.00);
    EXPECT_DOUBLE_EQ(x.tHumidity, -327.68);
}

TEST(FrameDecodeTest, GpsFields)
{
    Bytes b = frameOfKind(2, 18);
    putFloat(b, 2, 52.5f);
    putFloat(b, 6, -13.25f);
    b[10] = 0x10; // 5000 + 5000
    b[11] = 0x27;
    b[12] = 9;
    b[13] = 12;
    b[14] = 34;
    b[15] = 56;
    const GpsSample s = onHeap(b, decodeGps);
    EXPECT_EQ(s.latitude, 52.5f);
    EXPECT_EQ(s.longitude, -13.25f);
    EXPECT_EQ(s.altitude, 5000.0f);
    EXPECT_EQ(s.satellites, 9);
    EXPECT_EQ(s.gpsHour, 12);
    EXPECT_EQ(s.gpsMinute, 34);
    EXPECT_EQ(s.gpsSecond, 56);
    EXPECT_DOUBLE_EQ(s.gpsTime, 12 / 24.0 + 34 / 1440.0 + 56 / 86400.0);
    EXPECT_FALSE(s.extended);
}

// The raw altitude is unsigned, low byte first, with 5000 added: 0xFFFF is 65535 - 5000 = 60535.
// Read as a signed number it would come out as -5001.
TEST(FrameDecodeTest, GpsAltitudeOffset)
{
    const std::pair<std::uint16_t, float> cases[] = {{0, -5000.0f}, {5000, 0.0f}, {0xFFFF, 60535.0f}};
    for (const auto& [raw, metres] : cases) {
        Bytes b = frameOfKind(5, 30);
        b[10] = static_cast<std::uint8_t>(raw & 0xFF);
        b[11] = static_cast<std::uint8_t>(raw >> 8);
        EXPECT_EQ(onHeap(b, decodeGps).altitude, metres) << raw;
    }
}

// The extended layout puts three velocity floats at bytes 13, 17 and 21, after the satellite
// count, which moves the time to bytes 25 to 27. One velocity is too large, one too small and one
// NaN, to show that the decoder applies the limits.
TEST(FrameDecodeTest, ExtendedGpsFieldsAndVelocityLimits)
{
    Bytes b = frameOfKind(5, 30);
    putFloat(b, 2, -33.5f);
    putFloat(b, 6, 151.25f);
    b[12] = 11;
    putFloat(b, 13, 1500.0f);
    putFloat(b, 17, -2000.0f);
    putFloat(b, 21, std::numeric_limits<float>::quiet_NaN());
    b[25] = 23;
    b[26] = 59;
    b[27] = 59;
    const GpsSample s = onHeap(b, decodeGps);
    EXPECT_TRUE(s.extended);
    EXPECT_EQ(s.latitude, -33.5f);
    EXPECT_EQ(s.longitude, 151.25f);
    EXPECT_EQ(s.satellites, 11);
    EXPECT_EQ(s.velocityEast, 999.999f);
    EXPECT_EQ(s.velocityNorth, -999.999f);
    EXPECT_EQ(s.velocityUp, -999.999f);
    EXPECT_EQ(s.gpsHour, 23);
    EXPECT_EQ(s.gpsMinute, 59);
    EXPECT_EQ(s.gpsSecond, 59);
    EXPECT_DOUBLE_EQ(s.gpsTime, 86399.0 / 86400.0);
}

// NaN compares false with any number, so it needs a defined outcome of its own: the lower limit,
// whatever its sign. Infinities go to the limit on their side.
TEST(FrameDecodeTest, LimitVelocity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        {0.0f, 0.0f},
        {12.5f, 12.5f},
        {-12.5f, -12.5f},
        {999.999f, 999.999f},
        {-999.999f, -999.999f},
        {1000.0f, 999.999f},
        {-1000.0f, -999.999f},
        {inf, 999.999f},
        {-inf, -999.999f},
        {std::nanf(""), -999.999f},
        {-std::nanf(""), -999.999f},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(limitVelocity(in), out) << in;
}

// Ozone values are high byte first, unlike PTU: 01 2C is 300, giving a cell current of 0.300, and
// FF 38 is -200, giving -2.00. 5A is 90 in whole units for the pump current, and 8C is 140 in
// tenths, 14.0, for the battery.
TEST(FrameDecodeTest, OzoneSubtypes)
{
    Bytes one = ozoneFrameOfLength(1, 8);
    const Bytes fields = {0x02, 0x01, 0x2C, 0xFF, 0x38, 0x5A, 0x8C};
    std::copy(fields.begin(), fields.end(), one.begin() + 4);
    OzoneSample s;
    ASSERT_TRUE(onHeap(one, [&](const std::uint8_t* f, std::size_t n) { return decodeOzone(f, n, s); }));
    EXPECT_EQ(s.subtype, 1);
    EXPECT_EQ(s.ozonesonde, 2);
    EXPECT_DOUBLE_EQ(s.cellCurrent, 0.300);
    EXPECT_DOUBLE_EQ(s.pumpTemperature, -2.00);
    EXPECT_DOUBLE_EQ(s.pumpCurrent, 90.0);
    EXPECT_DOUBLE_EQ(s.battery, 14.0);
    EXPECT_EQ(s.extra1, 0.0); // bytes 11 and 12 are the check value here
    EXPECT_EQ(s.extra2, 0.0);

    Bytes two = ozoneFrameOfLength(2, 12);
    std::copy(fields.begin(), fields.end(), two.begin() + 4);
    const Bytes extras = {0xFF, 0x38, 0x27, 0x10};
    std::copy(extras.begin(), extras.end(), two.begin() + 11);
    two = sealed(Bytes(two.begin(), two.end() - 2));
    OzoneSample t;
    ASSERT_TRUE(onHeap(two, [&](const std::uint8_t* f, std::size_t n) { return decodeOzone(f, n, t); }));
    EXPECT_EQ(t.subtype, 2);
    EXPECT_DOUBLE_EQ(t.cellCurrent, 0.300);
    EXPECT_DOUBLE_EQ(t.extra1, -2.00);
    EXPECT_DOUBLE_EQ(t.extra2, 100.00);
}

// A false return must also leave the caller's sample alone, hence the 7 set beforehand.
TEST(FrameDecodeTest, OzoneSubtypeWithoutFieldsYieldsNoSample)
{
    for (std::uint8_t subtype : {0, 3, 0xFF}) {
        OzoneSample s;
        s.ozonesonde = 7;
        EXPECT_FALSE(onHeap(ozoneFrameOfLength(subtype, 8), [&](const std::uint8_t* f, std::size_t n) {
            return decodeOzone(f, n, s);
        })) << int(subtype);
        EXPECT_EQ(s.ozonesonde, 7);
    }
}

TEST(FrameDecodeTest, ShortFramesReadZerosForMissingFields)
{
    // Sub-type 2 that carries only the sub-type 1 payload: no extras, and not its check bytes either.
    Bytes two = ozoneFrameOfLength(2, 8);
    std::fill(two.begin() + 4, two.end() - 2, 0x11);
    OzoneSample s;
    ASSERT_TRUE(onHeap(two, [&](const std::uint8_t* f, std::size_t n) { return decodeOzone(f, n, s); }));
    EXPECT_EQ(s.extra1, 0.0);
    EXPECT_EQ(s.extra2, 0.0);
    EXPECT_DOUBLE_EQ(s.battery, 1.7);

    // Sub-type 2 with L = 10: extra1 is in the payload, extra2 is not.
    Bytes ten = ozoneFrameOfLength(2, 10);
    std::fill(ten.begin() + 4, ten.end() - 2, 0x01);
    ten = sealed(Bytes(ten.begin(), ten.end() - 2));
    ASSERT_TRUE(onHeap(ten, [&](const std::uint8_t* f, std::size_t n) { return decodeOzone(f, n, s); }));
    // With L = 10 the payload ends at byte 12, so bytes 11 and 12 give 0x0101 = 257, or 2.57.
    // Bytes 13 and 14 are the check value and must not be taken for extra2.
    EXPECT_DOUBLE_EQ(s.extra1, 2.57);
    EXPECT_EQ(s.extra2, 0.0);

    // Sub-type 1 with L = 5: payload ends at byte 7.
    Bytes five = ozoneFrameOfLength(1, 5);
    std::fill(five.begin() + 4, five.end() - 2, 0x22);
    ASSERT_TRUE(onHeap(five, [&](const std::uint8_t* f, std::size_t n) { return decodeOzone(f, n, s); }));
    EXPECT_EQ(s.ozonesonde, 0x22);
    EXPECT_DOUBLE_EQ(s.cellCurrent, 0x2222 * 0.001);
    // Of this value only the high byte, byte 7, is payload. The missing low byte counts as 0, so
    // the result is 0x2200 = 8704 hundredths, or 87.04.
    EXPECT_DOUBLE_EQ(s.pumpTemperature, 0x2200 * 0.01);
    EXPECT_EQ(s.pumpCurrent, 0.0);
    EXPECT_EQ(s.battery, 0.0);

    // Truncated buffers of every kind never read past their length.
    const Bytes ptu = frameOfKind(4, 20);
    const Bytes gps = frameOfKind(5, 30);
    const Bytes ozone = ozoneFrameOfLength(2, 12);
    for (std::size_t n = 0; n <= gps.size(); ++n) {
        SCOPED_TRACE(n);
        const PtuSample p = onHeap(Bytes(ptu.begin(), ptu.begin() + std::min(n, ptu.size())), decodePtu);
        EXPECT_EQ(p.pressure == 0.0, n <= 4);
        const GpsSample g = onHeap(Bytes(gps.begin(), gps.begin() + n), decodeGps);
        // The seconds sit at byte 27, the last before the check value, so they first appear at n =
        // 28. In the same way the pressure above starts at byte 4 and appears at n = 5.
        EXPECT_EQ(g.gpsSecond == 0, n <= 27);
        (void)onHeap(Bytes(ozone.begin(), ozone.begin() + std::min(n, ozone.size())),
                     [&](const std::uint8_t* f, std::size_t len) { return decodeOzone(f, len, s); });
    }
}

TEST(FrameDecodeTest, GpsTimeOfDay)
{
    EXPECT_EQ(gpsTimeOfDay(0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(gpsTimeOfDay(12, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(gpsTimeOfDay(6, 30, 0), 6.5 / 24.0);
    EXPECT_DOUBLE_EQ(gpsTimeOfDay(0, 0, 1) * 86400.0, 1.0);
}

// One decode by kind: the sample type each kind gives, nothing for an ozone
// sub-type without values, no sample at all for an undefined kind or a record
// too short to carry a kind.
TEST(FrameDecodeTest, DecodeFrameByKind)
{
    // Nothing stands for an empty optional, given for an undefined kind or a record too short;
    // NoValues is a filled optional holding std::monostate, given for an ozone frame whose
    // sub-type has no values. A caller can thus tell an unusable record from a known kind without
    // data.
    enum class Gives { Nothing, NoValues, Ptu, Gps, Ozone };
    struct Case {
        const char* name;
        Bytes frame;
        Gives gives;
        bool extended;
    };
    const Case cases[] = {
        {"PTU", frameOfKind(1, kPtuFrameLength), Gives::Ptu, false},
        {"extended PTU", frameOfKind(4, kPtuExtendedFrameLength), Gives::Ptu, true},
        {"GPS", frameOfKind(2, kGpsFrameLength), Gives::Gps, false},
        {"extended GPS", frameOfKind(5, kGpsExtendedFrameLength), Gives::Gps, true},
        {"ozone sub-type 1", ozoneFrameOfLength(1, 8), Gives::Ozone, false},
        {"ozone sub-type 2", ozoneFrameOfLength(2, 12), Gives::Ozone, false},
        {"ozone sub-type 3", ozoneFrameOfLength(3, 8), Gives::NoValues, false},
        {"undefined kind", Bytes{kStartByte, 6, 0, 0, 0}, Gives::Nothing, false},
        {"kind 0", Bytes{kStartByte, 0, 0, 0, 0}, Gives::Nothing, false},
        {"one byte", Bytes{kStartByte}, Gives::Nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FrameSample> sample = decodeFrame(c.frame.data(), c.frame.size());
        switch (c.gives) {
        case Gives::Nothing:
            EXPECT_FALSE(sample.has_value());
            break;
        case Gives::NoValues:
            // ASSERT, not EXPECT: the next line dereferences the optional, which is undefined
            // behaviour when it is empty.
            ASSERT_TRUE(sample.has_value());
            EXPECT_TRUE(std::holds_alternative<std::monostate>(*sample));
            break;
        case Gives::Ptu:
            ASSERT_TRUE(sample.has_value());
            ASSERT_TRUE(std::holds_alternative<PtuSample>(*sample));
            EXPECT_EQ(std::get<PtuSample>(*sample).extended, c.extended);
            break;
        case Gives::Gps:
            ASSERT_TRUE(sample.has_value());
            ASSERT_TRUE(std::holds_alternative<GpsSample>(*sample));
            EXPECT_EQ(std::get<GpsSample>(*sample).extended, c.extended);
            break;
        case Gives::Ozone:
            ASSERT_TRUE(sample.has_value());
            ASSERT_TRUE(std::holds_alternative<OzoneSample>(*sample));
            EXPECT_EQ(std::get<OzoneSample>(*sample).subtype, c.frame[3]);
            break;
        }
    }
}

} // namespace oz
