// KML and GPX of a flight's track: well-formed XML with the expected
// placemarks and points, escaping, and the file replaced whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DateTime.h"
#include "TempFolder.h"
#include "TrackFiles.h"
#include "XmlCheck.h"

namespace oz {

using xmlcheck::parseXml;
using xmlcheck::textsAt;
using xmlcheck::XmlElement;

namespace {

FlightTrack sampleTrack(bool marks)
{
    FlightTrack t;
    t.name = "Boulder <test> & \"co\"";
    const double t0 = encodeDate(2026, 12, 16) + encodeTime(10, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        t.fixes.push_back({t0 + i * 10.0 / kSecondsPerDay, 40.0 + 0.001 * i, -105.0 + 0.002 * i, 1650.0 + 50.0 * i});
    if (marks) {
        t.launch = TrackMark{t.fixes[0], 840.2};
        t.burst = TrackMark{t.fixes[4], 8.1};
        t.landing = TrackFix{t0, 40.01, -104.9, 1650.0};
    }
    return t;
}

} // namespace

// XML takes UTF-8 and no control character but tab and line ends: a file
// name from any disk must still give a file every XML reader accepts.
TEST(TrackFiles, XmlEscapeCoversTheFiveSpecialCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<x>", "&lt;x&gt;"},
        {"\"q\"", "&quot;q&quot;"},
        {"it's", "it&apos;s"},
        {"&amp;", "&amp;amp;"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"latin1 caf\xE9", "latin1 caf\xEF\xBF\xBD"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"bell\x07", "bell\xEF\xBF\xBD"},
        {"tab\tok", "tab\tok"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(xmlEscape(in), out);
    }
}

TEST(TrackFiles, KmlIsWellFormedWithItsPlacemarks)
{
    struct Case {
        bool marks;
        std::vector<std::string> placemarks;
    };
    const Case cases[] = {{true, {"Track", "Launch", "Burst", "Predicted landing"}}, {false, {"Track"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks);
        const std::string kml = kmlText(sampleTrack(c.marks));
        std::vector<XmlElement> elements;
        ASSERT_TRUE(parseXml(kml, elements)) << kml;
        EXPECT_EQ(textsAt(elements, "kml/Document/Placemark/name"), c.placemarks);
        EXPECT_EQ(textsAt(elements, "kml/Document/name"),
                  std::vector<std::string>{"Boulder &lt;test&gt; &amp; &quot;co&quot;"});
        const std::vector<std::string> line = textsAt(elements, "kml/Document/Placemark/LineString/coordinates");
        ASSERT_EQ(line.size(), 1u);
        std::istringstream points(line[0]);
        std::vector<std::string> tuples{std::istream_iterator<std::string>(points), {}};
        ASSERT_EQ(tuples.size(), 5u);
        // Longitude first, then latitude and altitude.
        EXPECT_EQ(tuples[1], "-104.998000,40.001000,1700.0");
    }
    const std::string kml = kmlText(sampleTrack(true));
    std::vector<XmlElement> elements;
    ASSERT_TRUE(parseXml(kml, elements));
    EXPECT_EQ(textsAt(elements, "kml/Document/Placemark/description")[1],
              "Burst 2026-12-16T10:00:40Z, 8.1 hPa, 1850 m");
}

TEST(TrackFiles, GpxHasTheTrackAndTheWaypoints)
{
    const std::string gpx = gpxText(sampleTrack(true));
    std::vector<XmlElement> elements;
    ASSERT_TRUE(parseXml(gpx, elements)) << gpx;
    EXPECT_EQ(textsAt(elements, "gpx/wpt/name"), (std::vector<std::string>{"Launch", "Burst"}));
    EXPECT_EQ(textsAt(elements, "gpx/trk/trkseg/trkpt/ele").size(), 5u);
    EXPECT_EQ(textsAt(elements, "gpx/trk/trkseg/trkpt/time")[2], "2026-12-16T10:00:20Z");
    EXPECT_NE(gpx.find("<trkpt lat=\"40.002000\" lon=\"-104.996000\">"), std::string::npos);
}

// A flight across the antimeridian: each line stays on one side, the pieces
// meeting on the meridian at the crossing, so no line goes the long way round
// the globe. GPX gets one segment per side.
TEST(TrackFiles, TrackSplitAtTheAntimeridian)
{
    const struct {
        const char* name;
        std::vector<double> lons;
        std::size_t pieces;
        double crossingLat; // of the first crossing
    } cases[] = {
        {"eastward over +180", {179.0, 179.5, -179.5, -179.0}, 2, 40.0075},
        {"westward over -180", {-179.6, -179.9, 179.9, 179.6}, 2, 40.0075},
        {"there and back", {179.8, -179.8, -179.9, 179.7}, 3, 40.0025},
        {"near Greenwich", {-0.5, 0.5, 1.0, 1.5}, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlightTrack t;
        t.name = "dateline";
        for (std::size_t i = 0; i < c.lons.size(); ++i)
            t.fixes.push_back({45000.0 + i / 8640.0, 40.0 + 0.005 * static_cast<double>(i), c.lons[i], 1000.0});
        std::vector<XmlElement> kml;
        ASSERT_TRUE(parseXml(kmlText(t), kml));
        std::vector<std::string> lines = textsAt(kml, "kml/Document/Placemark/MultiGeometry/LineString/coordinates");
        if (c.pieces == 1)
            lines = textsAt(kml, "kml/Document/Placemark/LineString/coordinates");
        ASSERT_EQ(lines.size(), c.pieces);
        std::size_t points = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            std::vector<std::pair<double, double>> lonLat;
            for (std::string tuple; in >> tuple;) {
                double lon = 0.0;
                double lat = 0.0;
                ASSERT_EQ(std::sscanf(tuple.c_str(), "%lf,%lf", &lon, &lat), 2) << tuple;
                lonLat.emplace_back(lon, lat);
            }
            ASSERT_GE(lonLat.size(), 2u);
            points += lonLat.size();
            for (std::size_t i = 1; i < lonLat.size(); ++i)
                EXPECT_LE(std::abs(lonLat[i].first - lonLat[i - 1].first), 180.0) << "piece " << k;
            if (c.pieces > 1 && k == 0) {
                EXPECT_EQ(std::abs(lonLat.back().first), 180.0);
                EXPECT_NEAR(lonLat.back().second, c.crossingLat, 1e-6);
            }
        }
        // Every fix, plus one point on each side of each crossing.
        EXPECT_EQ(points, c.lons.size() + 2 * (c.pieces - 1));
        std::vector<XmlElement> gpx;
        ASSERT_TRUE(parseXml(gpxText(t), gpx));
        EXPECT_EQ(textsAt(gpx, "gpx/trk/trkseg/trkpt/ele").size(), c.lons.size());
        std::size_t segments = 0;
        for (const XmlElement& e : gpx)
            segments += e.path == "gpx/trk/trkseg" ? 1 : 0;
        EXPECT_EQ(segments, c.pieces);
    }
}

// No line of fewer than two points: a flight without a fix has its marks
// and no track, in both files; KML draws no line through a single fix.
TEST(TrackFiles, NoEmptyGeometry)
{
    for (const std::size_t fixes : {0u, 1u}) {
        SCOPED_TRACE(fixes);
        FlightTrack t = sampleTrack(true);
        t.fixes.resize(fixes);
        const std::string kml = kmlText(t);
        std::vector<XmlElement> elements;
        ASSERT_TRUE(parseXml(kml, elements)) << kml;
        EXPECT_EQ(kml.find("<LineString>"), std::string::npos);
        EXPECT_EQ(textsAt(elements, "kml/Document/Placemark/name"),
                  (std::vector<std::string>{"Launch", "Burst", "Predicted landing"}));
        const std::string gpx = gpxText(t);
        ASSERT_TRUE(parseXml(gpx, elements)) << gpx;
        // One fix is a one-point track, which GPX allows.
        EXPECT_EQ(gpx.find("<trk>") == std::string::npos, fixes == 0);
        EXPECT_EQ(textsAt(elements, "gpx/wpt/name"), (std::vector<std::string>{"Launch", "Burst"}));
    }
}

TEST(TrackFiles, ReplaceFileLeavesNoTemporaryBehind)
{
    TempFolder dir;
    const std::string path = dir.file("f.kml");
    ASSERT_TRUE(replaceFile(path, "one"));
    ASSERT_TRUE(replaceFile(path, "two"));
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "two");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(replaceFile(dir.file("missing/f.kml"), "x"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing/f.kml.tmp")));
    // A link planted where a temporary name could be guessed is never written through.
    const std::string victim = dir.write("victim.raw", "raw");
    std::filesystem::create_symlink(victim, path + ".tmp");
    ASSERT_TRUE(replaceFile(path, "three"));
    EXPECT_EQ(TempFolder::read(victim), "raw");
    EXPECT_EQ(TempFolder::read(path), "three");
}

} // namespace oz
