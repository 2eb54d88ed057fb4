// The data-available handler: frames to logs, raw records, LEDs and the
// processing of each instrument.

#include <gtest/gtest.h>

#include <random>

#include "AcqTestSupport.h"
#include "RawLog.h"
#include "RawLogReader.h"
#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace acqtest;

namespace {

// The extension includes its dot; "flt" is the base name that startSurface gives the files.
std::vector<std::string> logLines(const Harness& h, const char* ext)
{
    return lines(readFile(h.dir.file(std::string("flt") + ext)));
}

} // namespace

TEST(DataHandler, LogLinesHaveTheExactFormats)
{
    struct Case {
        const char* name;
        Bytes frame;
        const char* ext;
        const char* line;
    };
    GpsFix fix;
    fix.lat = 40.12345f;
    fix.lon = -105.5f;
    fix.alt = 1650;
    fix.sats = 7;
    fix.hour = 11;
    fix.minute = 2;
    fix.second = 3;
    // Widths, padding and decimals are all part of the expected text. The last ozone case expects
    // 2.25 to print as 2.2, so a change in rounding shows up here too.
    const Case cases[] = {
        {"ptu", ptuFrame(1016.96, -2.00, 45.10, 6.2), ".ptu", "12:03:04.056, 1016.96,  -2.00, 45.10, 6.2"},
        {"ptu extended", ptuExtendedFrame(1016.96, 21.5, 45.10, 6.2, 20.1, 19.9, -40.5), ".ptu",
         "12:03:04.056, 1016.96,  21.50, 45.10, 6.2,  20.1,  19.9,  -40.5"},
        {"gps", gpsFrame(fix), ".gps", "12:03:04.056,  40.12345, -105.500000,   1650, 07, 11:02:03"},
        {"gps extended", gpsExtendedFrame(fix, 1.5f, -2.25f, 5.0f), ".gps",
         "12:03:04.056,  40.12345, -105.500000,   1650,    1.500,   -2.250,    5.000, 07, 11:02:03"},
        {"ozone", ozoneFrame(2, 0.3, -2.0, 95, 16.2), ".o3", "12:03:04.056, 2,  0.30,  -2.0,  95, 16.2"},
        {"ozone sub-type 2", ozoneFrame(1, 4.25, 25.0, 100, 15.0, 2, -1.5, 2.25), ".o3",
         "12:03:04.056, 1,  4.25,  25.0, 100, 15.0,  -1.5,   2.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so that the log holds exactly the one line under test.
        Harness h;
        h.startSurface();
        // 56 milliseconds must come out as .056, padded with a zero.
        h.feed(c.frame, at(12, 3, 4, 56));
        const auto log = logLines(h, c.ext);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], c.line);
        const std::string text = readFile(h.dir.file(std::string("flt") + c.ext));
        // lines also accepts a last line without its ending, so the CRLF is checked separately.
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(lines(readFile(h.dir.file("flt.raw"))).size(), 1u);
    }
}

TEST(DataHandler, OzoneSubtypeThreeGoesOnlyToTheRawLog)
{
    Harness h;
    h.startSurface();
    Bytes f = ozoneFrame(1, 1.0, 20.0, 90, 15.0);
    // Makes the sub-type 3. The change spoils the check value of the finished frame, so it is
    // sealed again; otherwise the frame would be dropped as damaged and never reach the raw log.
    f[3] = 3;
    seal(f);
    h.feed(f, at(12, 1, 0));
    EXPECT_TRUE(readFile(h.dir.file("flt.o3")).empty());
    EXPECT_EQ(lines(readFile(h.dir.file("flt.raw"))).size(), 1u);
    // The bare prefix covers the rows of every monitor, not just the ozone one.
    EXPECT_EQ(h.view.count("row"), 0u);
    EXPECT_EQ(h.view.count("leds"), 0u);
}

TEST(DataHandler, EveryFrameOfABatchIsHandledWithTheBatchTime)
{
    Harness h;
    h.startSurface();
    Bytes batch = {0x55, 0x01, 0x01}; // a false start before the frames
    for (int i = 0; i < 3; ++i) {
        const Bytes f = ptuFrame(1000.0 - i, 20, 50, 6);
        batch.insert(batch.end(), f.begin(), f.end());
    }
    const Bytes partial = ozoneFrame(1, 1, 20, 90, 15);
    // Only the first six bytes of the ozone frame; the engine has to hold them until the next
    // batch.
    batch.insert(batch.end(), partial.begin(), partial.begin() + 6);
    h.feed(batch, at(12, 0, 5, 250));
    const auto ptu = logLines(h, ".ptu");
    ASSERT_EQ(ptu.size(), 3u);
    // The third frame has 1000 - 2 = 998 and still carries the time of the whole batch.
    EXPECT_EQ(ptu[2], "12:00:05.250,  998.00,  20.00, 50.00, 6.0");
    EXPECT_EQ(h.s().ptuIndex, 3u);
    // The rest of the partial frame completes it with the next batch.
    h.feed(Bytes(partial.begin() + 6, partial.end()), at(12, 0, 6));
    EXPECT_EQ(logLines(h, ".o3").size(), 1u);
    // Three PTU frames from the first batch and the ozone frame put together from both.
    EXPECT_EQ(h.s().link.framesAccepted, 4u);
    // Both false start bytes were taken for PTU frames and failed the check.
    EXPECT_EQ(h.s().link.checkFailures, 2u);
    // Just the three bytes ahead of the frames. The six bytes held over belong to a good frame and
    // must not be counted.
    EXPECT_EQ(h.s().link.bytesDiscarded, 3u);
}

TEST(DataHandler, ABatchLargerThanTheQueueLosesNothing)
{
    Harness h;
    h.startSurface();
    Bytes batch;
    for (int i = 0; i < 700; ++i) { // 9800 bytes
        const Bytes f = ptuFrame(900.0, 20, 50, 6);
        batch.insert(batch.end(), f.begin(), f.end());
    }
    h.feed(batch, at(12, 0, 1));
    EXPECT_EQ(h.s().link.framesAccepted, 700u);
    // Tells a queue overflow apart from frames rejected for other reasons.
    EXPECT_EQ(h.s().link.bytesLost, 0u);
    EXPECT_EQ(logLines(h, ".ptu").size(), 700u);
}

TEST(DataHandler, DisabledAsciiLogsStillRecordEveryFrame)
{
    Harness h;
    h.startSurface(false);
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    h.feed(gpsFrame({.alt = 1720.0}), at(12, 0, 2));
    h.engine->MarkFlightStart();
    for (const char* ext : {".ptu", ".gps", ".o3", ".wnd"}) {
        EXPECT_FALSE(std::filesystem::exists(h.dir.file(std::string("flt") + ext))) << ext;
    }
    const auto raw = lines(readFile(h.dir.file("flt.raw")));
    // The PTU frame, the GPS frame and the flight mark, which is a record with the single byte 00.
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[2].substr(raw[2].size() - 4), ", 00");
}

TEST(DataHandler, FlightMarkLeavesAnEmptyLineInThreeLogs)
{
    Harness h;
    h.startSurface();
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    h.clock.set(at(12, 5, 0));
    h.engine->MarkFlightStart();
    // The PTU line has 41 characters and its CRLF makes 43, so what follows is the mark's empty
    // line alone.
    EXPECT_EQ(readFile(h.dir.file("flt.ptu")).substr(43), "\r\n");
    EXPECT_EQ(readFile(h.dir.file("flt.gps")), "\r\n");
    EXPECT_EQ(readFile(h.dir.file("flt.o3")), "\r\n");
    EXPECT_EQ(readFile(h.dir.file("flt.wnd")), "");
    const auto raw = lines(readFile(h.dir.file("flt.raw")));
    // The mark carries the clock's time, 12:05, and not that of the last frame at 12:00:01.
    EXPECT_EQ(raw.back(), "2024/06/01, 12:05:00.000, 00");
}

TEST(DataHandler, RawWriteFailureWarnsOnceAndAcquisitionGoesOn)
{
    Harness h;
    h.startSurface();
    // On Linux /dev/full opens normally but every write to it fails for lack of space, so the
    // failure comes at the record and not at the open.
    h.s().files.raw.reset(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(h.s().files.raw);
    for (int i = 0; i < 3; ++i) {
        h.feed(ptuFrame(900 - i, 20, 50, 6), at(12, 0, 1 + i));
    }
    EXPECT_EQ(h.view.count("warning"), 1u);
    // All three frames were still processed, although none of them reached the raw log.
    EXPECT_EQ(h.s().ptuIndex, 3u);
    EXPECT_EQ(logLines(h, ".ptu").size(), 3u);
}

// The .cfg is replaced through a temporary file beside it, so a full device
// stands for nothing there; a folder that does not exist fails the same way.
TEST(DataHandler, ConfigWriteFailureWarnsOnceAndTheFlightGoesOn)
{
    Harness h;
    h.startSurface();
    // The folder "gone" is never created, so each attempt to write the configuration must fail.
    h.s().configFile = h.dir.file("gone/flt.cfg");
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    h.engine->SurfaceMeans();
    h.startFlight(900.0);
    // One warning for the surface and flight steps together, however many of them tried to write.
    EXPECT_EQ(h.view.count("warning"), 1u);
    EXPECT_TRUE(h.view.has("warning " + formatC(AcqTexts::kConfigWriteFailed, h.s().configFile.c_str())));
    EXPECT_EQ(h.s().phase, kPhaseFlight);
    // Counted after the phase change, so that anything it wrote to the log is not taken for the
    // next frame.
    const std::size_t logged = logLines(h, ".ptu").size();
    h.feed(ptuFrame(890, 20, 50, 6), at(12, 10, 1));
    EXPECT_EQ(logLines(h, ".ptu").size(), logged + 1);
}

TEST(DataHandler, LedTimerStartsOnceUntilItFires)
{
    Harness h;
    h.startSurface();
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 1));
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 2));
    EXPECT_EQ(h.view.count("ledtimer 0"), 1u);
    EXPECT_EQ(h.view.count("leds 0 1"), 2u);
    // No real timer runs here; the test fires it by hand. Until then further frames switch the LED
    // on again without starting a second timer.
    h.engine->onLedTimer(Instrument::Ptu);
    EXPECT_TRUE(h.view.has("leds 0 0"));
    h.feed(ptuFrame(900, 20, 50, 6), at(12, 0, 3));
    EXPECT_EQ(h.view.count("ledtimer 0"), 2u);
}

namespace {

// A short flight of every frame kind with noise between frames.
struct TimedFrame {
    // Empty bytes are not a frame: they mark the place in the stream where the flight phase
    // starts.
    Bytes bytes;
    double time;
};

// Yields 400 seconds with one PTU, one GPS and one ozone frame each, 1200 in all, some followed by
// noise.
std::vector<TimedFrame> syntheticFlight(std::mt19937& rng)
{
    std::vector<TimedFrame> out;
    std::uniform_int_distribution<int> noise(0, 255);
    double p = 840;
    double alt = 1720;
    for (int second = 0; second < 400; ++second) {
        const double t = at(12, 0, 0) + second / 86400.0;
        const bool flying = second > 100;
        if (flying) {
            // The pressure falls from 840 to about 310 over seconds 101 to 299, then climbs back
            // to about 838, which gives the engine both a launch and a burst to find. The altitude
            // goes from 1720 up to 2715 and down to 1715.
            p *= second < 300 ? 0.995 : 1.01;
            alt += second < 300 ? 5 : -10;
        }
        GpsFix fix;
        fix.lat = 40.0f + second * 1e-4f;
        fix.lon = -105.0f + second * 2e-4f;
        fix.alt = alt;
        fix.sats = 3 + second % 7;
        fix.hour = 23;
        fix.minute = 59;
        fix.second = 0;
        // Starts at 23:59:00, so the GPS time passes midnight at second 60: 86400 / 3600 is 24,
        // and % 24 makes it 0.
        const int gs = 23 * 3600 + 59 * 60 + second;
        fix.hour = (gs / 3600) % 24;
        fix.minute = gs / 60 % 60;
        fix.second = gs % 60;
        out.push_back({second % 2 ? ptuFrame(p, 20 - second * 0.1, 50, 6)
                                  : ptuExtendedFrame(p, 20 - second * 0.1, 50, 6, 10, 11, 12),
                       t});
        out.push_back({second % 3 ? gpsFrame(fix) : gpsExtendedFrame(fix, 1, 2, 3), t});
        out.push_back({ozoneFrame(1 + second % 3, 3.5, 25, 95, 15, 1 + second % 2, 1, 2), t});
        // From 0 to 6 random bytes, which may happen to look like the start of a frame.
        Bytes junk(static_cast<std::size_t>(noise(rng) % 7));
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(noise(rng));
        }
        // An empty entry would be read as the mark for the flight phase, so empty noise must not
        // be added.
        if (!junk.empty()) {
            out.push_back({junk, t});
        }
        if (second == 60) {
            out.push_back({Bytes{}, t}); // the flight phase begins here
        }
    }
    return out;
}

// Feeds the stream cut into the given batches; each batch carries the time of
// its last byte's frame.
void runBatches(Harness& h, const std::vector<TimedFrame>& flight, const std::vector<std::size_t>& cuts)
{
    h.cfg().pressureInstalled = true;
    h.cfg().gpsInstalled = false;
    h.startSurface();
    Bytes stream;
    std::vector<double> timeOf;
    std::vector<std::size_t> markAt;
    for (const auto& f : flight) {
        if (f.bytes.empty()) {
            // The mark adds no bytes, so its place is the number of bytes before it.
            markAt.push_back(stream.size());
        }
        stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
        // One time per byte, so that a position in the stream also finds its time.
        timeOf.insert(timeOf.end(), f.bytes.size(), f.time);
    }
    std::size_t pos = 0;
    for (std::size_t cut : cuts) {
        // The flight phase starts only if a batch ends exactly at the mark, so the cuts must
        // include that position, and some bytes must follow it for timeOf[pos] to exist.
        if (!markAt.empty() && pos == markAt.front()) {
            h.clock.set(timeOf[pos]);
            h.engine->SurfaceMeans();
            h.engine->startFlightPhase();
            markAt.clear();
        }
        // Cuts are end positions in rising order, the first above 0: each batch runs from the
        // previous cut up to, but not including, this one.
        h.feed(Bytes(stream.begin() + pos, stream.begin() + cut), timeOf[cut - 1]);
        pos = cut;
    }
}

} // namespace

namespace {

// Feeds the flight byte by byte and in random batches of up to 5000 bytes;
// every byte carries the time of the batch it came in, so both runs see the
// same times and must agree in everything.
LinkQuality expectBatchingChangesNothing(const std::vector<TimedFrame>& flight, std::mt19937& rng)
{
    std::size_t total = 0;
    std::size_t mark = 0;
    for (const auto& f : flight) {
        if (f.bytes.empty()) {
            mark = total;
        }
        total += f.bytes.size();
    }
    std::vector<std::size_t> batchCuts;
    std::uniform_int_distribution<std::size_t> size(1, 5000);
    for (std::size_t p = 0; p < total;) {
        std::size_t next = std::min(total, p + size(rng));
        // A batch that would run across the mark is shortened to end there: with the mark at 3000,
        // a batch from 2500 to 3500 stops at 3000. Without this the batched run would never enter
        // the flight phase.
        if (p < mark && next > mark) {
            next = mark;
        }
        batchCuts.push_back(next);
        p = next;
    }
    std::vector<std::size_t> byteCuts;
    for (std::size_t p = 1; p <= total; ++p) {
        byteCuts.push_back(p);
    }
    std::vector<TimedFrame> retimed;
    {
        std::vector<double> batchTime(total);
        std::vector<double> timeOf;
        for (const auto& f : flight) {
            timeOf.insert(timeOf.end(), f.bytes.size(), f.time);
        }
        std::size_t p = 0;
        for (std::size_t cut : batchCuts) {
            for (std::size_t i = p; i < cut; ++i) {
                // Every byte takes the time of the last byte in its batch, the same one runBatches
                // passes to feed.
                batchTime[i] = timeOf[cut - 1];
            }
            p = cut;
        }
        std::size_t i = 0;
        for (const auto& f : flight) {
            // The mark stays in its place and does not advance i, which counts stream bytes only.
            if (f.bytes.empty()) {
                retimed.push_back(f);
                continue;
            }
            for (std::uint8_t b : f.bytes) {
                retimed.push_back({Bytes{b}, batchTime[i++]});
            }
        }
    }
    Harness bytewise;
    runBatches(bytewise, retimed, byteCuts);
    Harness batched;
    // Also gets the retimed flight, not the original: the clock at the mark is set from the first
    // byte after it, and the original time of that byte can be earlier than its batch's.
    runBatches(batched, retimed, batchCuts);

    // These three guard against two runs that agree only because little happened in either.
    EXPECT_GT(batched.s().link.framesAccepted, 1000u);
    EXPECT_TRUE(batched.s().launched);
    EXPECT_TRUE(batched.s().burst);
    EXPECT_EQ(bytewise.view.calls.size(), batched.view.calls.size());
    // Compared as a plain condition, so a difference does not print both complete lists of calls.
    EXPECT_TRUE(bytewise.view.calls == batched.view.calls);
    for (const char* ext : {".raw", ".ptu", ".gps", ".o3", ".wnd"}) {
        SCOPED_TRACE(ext);
        const std::string a = readFile(bytewise.dir.file(std::string("flt") + ext));
        // Two missing files would both read as empty and pass as equal.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == readFile(batched.dir.file(std::string("flt") + ext)));
    }
    const AcquisitionState& a = bytewise.s();
    const AcquisitionState& b = batched.s();
    // Exact comparison of doubles is intended: the same frames at the same times must go through
    // the same arithmetic in the same order.
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.ascentRate, b.ascentRate);
    EXPECT_EQ(a.flightPressure, b.flightPressure);
    EXPECT_EQ(a.descentCount, b.descentCount);
    EXPECT_EQ(a.ozonePressure, b.ozonePressure);
    EXPECT_EQ(a.windPoints, b.windPoints);
    EXPECT_EQ(a.windSpeed, b.windSpeed);
    EXPECT_EQ(a.launchTime, b.launchTime);
    EXPECT_EQ(a.burstTime, b.burstTime);
    EXPECT_EQ(a.link.framesAccepted, b.link.framesAccepted);
    EXPECT_EQ(a.link.bytesDiscarded, b.link.bytesDiscarded);
    EXPECT_EQ(a.link.checkFailures, b.link.checkFailures);
    return b.link;
}

} // namespace

TEST(DataHandler, ByteByByteAndRandomBatchesGiveTheSameResult)
{
    // The fixed seed makes a failure repeatable. Noise and batch sizes come from the same
    // generator; the cuts are drawn inside the call, after the flight has been built.
    std::mt19937 rng(20240601);
    (void)expectBatchingChangesNothing(syntheticFlight(rng), rng);
}

#ifdef OZ_HAVE_SONDESIM
TEST(DataHandler, SondesimFlightWithLineFaultsIsTheSameInAnyBatches)
{
    TempDir dir;
    sondesim::Options o;
    o.burstHpa = 300;
    // Higher than the burst pressure, so the flight goes on into the descent until the pressure is
    // back at 500.
    o.endHpa = 500;
    o.surfaceMinutes = 2;
    o.sondes = 2;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("sim"), error)) << error;
    std::vector<TimedFrame> flight;
    FilePtr raw(std::fopen(dir.file("sim.raw").c_str(), "rb"));
    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    sondesim::LineFaults faults(0.002, 7);
    double t = 0;
    std::size_t n = 0;
    RawLogReader reader(raw.get(), RawLogDialect::Strict);
    RawLogRecord record;
    while (reader.next(buffer, record) == RawLogStep::Record) {
        t = record.time;
        n = record.bytes.size();
        // A record of fewer than two bytes is the flight mark and no frame, so it becomes the
        // empty entry that runBatches looks for.
        if (n < 2) {
            flight.push_back({Bytes{}, t});
            continue;
        }
        Bytes damaged;
        // The damage is done once, before the flight is cut up, so both runs receive the same
        // faulty bytes.
        faults.apply(buffer.data(), n, damaged);
        flight.push_back({damaged, t});
    }
    std::mt19937 rng(5);
    const LinkQuality link = expectBatchingChangesNothing(flight, rng);
    // Shows that the faults really spoiled frames; on an undamaged stream the comparison would say
    // nothing about recovery from errors.
    EXPECT_GT(link.checkFailures, 10u);
    EXPECT_GT(link.bytesDiscarded, 100u);
}
#endif

} // namespace oz
