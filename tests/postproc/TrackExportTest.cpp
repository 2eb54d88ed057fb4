// The kml and gpx exports of a processed flight through the batch, byte for
// byte against the expected files in data/ (regenerate them with
// OZ_UPDATE_EXPECTED=1 and read the diff).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ExportRegistry.h"
#include "FlightFixture.h"
#include "K4.h"
#include "TrackExport.h"

namespace oz {

using namespace fixture;

namespace {

const std::string kDataDir = std::string(OZ_SOURCE_DIR_POSTPROC_TESTS) + "/data";

// Surface, launch, ascent, burst and a short descent; one flight fix without
// enough satellites, which the track leaves out.
RawLog trackFlight(bool anyFix = true)
{
    RawLog raw;
    const double t0 = at(9, 0, 0);
    for (int i = 0; i < 15; ++i) {
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 20.0, 50.0));
        raw.add(plusSeconds(t0, i + 0.5), ozoneFrame(1, 1.0));
    }
    raw.mark(plusSeconds(t0, 20));
    for (int i = 0; i < 30; ++i) {
        const double t = plusSeconds(t0, 30 + 5 * i);
        const double p = i < 25 ? 1005.0 - 30.0 * i : 300.0 + 20.0 * i;
        raw.add(t, ptuFrame(p, 15.0 - i, 50.0));
        Gps g{.lat = 40.0 + 0.0005 * i, .lon = -105.0 + 0.001 * i, .alt = 1650.0 + 250.0 * (i < 25 ? i : 50 - i)};
        g.sats = i == 7 || !anyFix ? 3 : 8;
        g.hour = 9;
        g.minute = (30 + 5 * i) / 60;
        g.second = (30 + 5 * i) % 60;
        raw.add(plusSeconds(t, 1), gpsFrame(g));
        raw.add(plusSeconds(t, 2), ozoneFrame(1, 1.5 + 0.1 * i));
    }
    return raw;
}

} // namespace

TEST(TrackExport, BatchWritesKmlAndGpxAsExpected)
{
    const bool update = std::getenv("OZ_UPDATE_EXPECTED") != nullptr;
    ScratchDir dir("TrackExport");
    dir.write("T1.cfg", Config{}.text());
    const std::string raw = dir.write("T1.raw", trackFlight().text);
    const BatchRun r = batch({"--settings", dir.file("ozproc.ini"), "--export", "kml,gpx", raw});
    ASSERT_EQ(r.status, 0) << r.err;
    // Their own names: T1.kml is o3's live track with the predicted landing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("T1.kml")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("T1.gpx")));
    for (const char* ext : {".kml", ".gpx"}) {
        SCOPED_TRACE(ext);
        const std::string text = readFile(dir.file(std::string("T1.track") + ext));
        ASSERT_FALSE(text.empty());
        const std::string expectedPath = kDataDir + "/track" + ext;
        if (update) {
            std::ofstream(expectedPath, std::ios::binary) << text;
            continue;
        }
        EXPECT_EQ(text, readFile(expectedPath));
    }
}

TEST(TrackExport, TrackHoldsTheFixedRecordsAndTheMarks)
{
    ScratchDir dir("TrackExportMarks");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, trackFlight()));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const FlightTrack track = flightTrack(k4, "T1");
    EXPECT_EQ(track.fixes.size(), 29u); // 30 fixes, one without enough satellites
    ASSERT_TRUE(track.launch);
    ASSERT_TRUE(track.burst);
    EXPECT_LT(track.launch->where.time, track.burst->where.time);
    EXPECT_GT(track.burst->where.alt, track.launch->where.alt);
    EXPECT_GT(track.launch->pressure, track.burst->pressure);
    EXPECT_FALSE(track.landing);
}

// A flight that never had a fix: the launch is the station's, the burst has
// no position; neither is placed at latitude and longitude 0.
TEST(TrackExport, FlightWithoutAFixMarksTheLaunchAtTheStation)
{
    ScratchDir dir("TrackExportNoFix");
    K4 k4;
    Config config;
    ASSERT_TRUE(load(k4, dir, config, trackFlight(false)));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const FlightTrack track = flightTrack(k4, "T1");
    EXPECT_TRUE(track.fixes.empty());
    ASSERT_TRUE(track.launch);
    EXPECT_DOUBLE_EQ(track.launch->where.lat, k4.config.stationLat);
    EXPECT_DOUBLE_EQ(track.launch->where.lon, k4.config.stationLon);
    EXPECT_NE(track.launch->where.lat, 0.0);
    EXPECT_FALSE(track.burst);
}

TEST(TrackExport, UnwritableFolderIsReported)
{
    ScratchDir dir("TrackExportUnwritable");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, trackFlight()));
    ExportRequest request;
    request.rawPath = dir.file("T1.raw");
    request.folder = dir.file("missing");
    for (const char* name : {"kml", "gpx"}) {
        SCOPED_TRACE(name);
        const ExportOutcome outcome = exportFiles(*findExportFormat(name), k4, request);
        EXPECT_EQ(outcome.result, ExportResult::CannotOpen);
        EXPECT_NE(outcome.message.find("Unable to open file to export data."), std::string::npos);
    }
}

} // namespace oz
