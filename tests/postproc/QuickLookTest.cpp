// The quick-look page's data: the flight's own values in its table, the
// station's band of the launch month (or of the year), the track only with
// GPS, the tropopauses only where the ascent has them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AscentProfile.h"
#include "Batch.h"
#include "Climatology.h"
#include "Export.h"
#include "FlightFixture.h"
#include "K4.h"
#include "Preferences.h"
#include "QuickLook.h"
#include "TextFormat.h"

#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"

namespace oz {

using namespace fixture;

namespace {

ClimatologyProfile flat(int month, double ozone, double temperature)
{
    ClimatologyProfile p;
    p.month = month;
    p.ozone.fill(ozone);
    p.temperature.fill(temperature);
    return p;
}

const std::string& valueOf(const QuickLook& q, const std::string& label)
{
    static const std::string none = "(no such row)";
    const auto it =
        std::find_if(q.table.begin(), q.table.end(), [&](const QuickLookRow& r) { return r.label == label; });
    return it == q.table.end() ? none : it->value;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(QuickLook, PageDataOfSimulatedFlights)
{
    struct Case {
        const char* name;
        int sondes;
        bool gps;
        double burstHpa;
        int juneFlights; // in the station climatology; the other six fly in March
        bool tropopause;
    };
    const Case cases[] = {
        {"two sondes, June band", 2, true, 8.0, 6, true},
        {"June has too few flights: the year's band", 1, true, 8.0, 3, true},
        {"no GPS: no track", 1, false, 8.0, 6, true},
        {"burst below the tropopause: none marked", 1, true, 400.0, 0, false},
    };
    ScratchDir dir("QuickLook");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sondesim::Options o;
        o.sondes = c.sondes;
        o.noGps = !c.gps;
        o.burstHpa = c.burstHpa;
        o.surfaceMinutes = 1.0;
        const std::string base = dir.file(std::to_string(&c - cases));
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        K4 k4;
        ASSERT_EQ(importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg"), FlightLoad::Loaded);
        k4.referenceTotal = 320.0;
        k4.referenceInstrument = "Dobson 131";
        ScriptedUi ui;
        ASSERT_TRUE(k4.process(ui));

        std::vector<ClimatologyProfile> flights;
        for (int i = 0; i < c.juneFlights; ++i)
            flights.push_back(flat(6, 50.0 + i, -40.0 - i));
        for (int i = 0; i < 6; ++i)
            flights.push_back(flat(3, 80.0, -60.0));
        const Climatology climatology = buildClimatology(flights);
        const QuickLook q = quickLook(k4, c.juneFlights > 0 ? &climatology : nullptr);

        // The table carries the flight's values.
        EXPECT_TRUE(contains(valueOf(q, "Station"), k4.config.stationName));
        EXPECT_TRUE(contains(valueOf(q, "Date"), "2025-06-15"));
        for (int k = 0; k < c.sondes; ++k) {
            EXPECT_TRUE(contains(valueOf(q, formatC("Ozonesonde #%d", k + 1)), k4.config.ozonesondes[k].serial));
            EXPECT_TRUE(contains(valueOf(q, formatC("Column #%d", k + 1)),
                                 formatC("= %1.1f DU", k4.measuredOzone[k] + k4.residualOzone[k])));
            EXPECT_TRUE(contains(valueOf(q, "Reference"), formatC("%1.3f", normalisationFactor(k4, k))));
        }
        EXPECT_EQ(valueOf(q, formatC("Ozonesonde #%d", c.sondes + 1)), "(no such row)");
        EXPECT_TRUE(contains(valueOf(q, "Reference"), "320.0 DU (Dobson 131)"));
        EXPECT_TRUE(contains(valueOf(q, "Launch"), "UTC by PTU"));
        EXPECT_TRUE(contains(valueOf(q, "Burst"), "UTC by PTU"));
        EXPECT_TRUE(contains(valueOf(q, "Quality flags"), "ozone levels flagged"));
        EXPECT_TRUE(contains(valueOf(q, "Processing"), "classic"));
        EXPECT_TRUE(contains(valueOf(q, "Software"), kExportVersion));
        EXPECT_TRUE(contains(valueOf(q, "Climatology"), c.juneFlights > 0 ? "values outside" : "no station"));

        // The ascent's profiles, thinned, ground first, ozone in mPa.
        ASSERT_EQ(q.ozone.size(), static_cast<std::size_t>(c.sondes));
        for (const QuickLookSeries* s : {&q.ozone[0], &q.temperature, &q.humidity}) {
            SCOPED_TRACE(s->name);
            ASSERT_GT(s->points.size(), 20u);
            EXPECT_LE(s->points.size(), kQuickLookMaxPoints);
            EXPECT_GT(s->points.front().pressure, s->points.back().pressure);
            EXPECT_NEAR(s->points.back().pressure, c.burstHpa, c.burstHpa * 0.1);
        }
        const auto highest = std::max_element(q.ozone[0].points.begin(), q.ozone[0].points.end(),
                                              [](const auto& a, const auto& b) { return a.value < b.value; });
        if (c.burstHpa < 30.0) {
            EXPECT_GT(highest->value, 8.0); // the stratospheric maximum, in mPa (not nb)
            EXPECT_LT(highest->value, 30.0);
        }
        EXPECT_EQ(q.windSpeed.points.empty(), !c.gps);

        // The band: the launch month's, or the whole year's for a month of few flights.
        if (c.juneFlights == 0) {
            EXPECT_FALSE(q.hasBand());
        } else {
            ASSERT_EQ(q.ozoneBand.pressure.size(), kClimatologyLevelCount);
            const double median = c.juneFlights >= 5 ? 5.25 : 8.0; // nb / 10
            EXPECT_NEAR(q.ozoneBand.median[0], median, 1e-9);
            EXPECT_EQ(q.ozoneBand.pressure[0], 1000.0);
            EXPECT_TRUE(contains(q.bandNote, c.juneFlights >= 5 ? "June, 6 flights" : "whole year, 9 flights"))
                << q.bandNote;
        }

        // The track with its places, only with GPS.
        EXPECT_EQ(q.hasGps, c.gps);
        EXPECT_EQ(q.track.empty(), !c.gps);
        EXPECT_EQ(q.launch.valid, c.gps);
        EXPECT_EQ(q.burst.valid, c.gps);
        EXPECT_EQ(q.landed, c.gps); // the simulated descent comes down to the ground
        EXPECT_LE(q.track.size(), kQuickLookMaxPoints + 1);

        // The tropopauses as the summary finds them.
        const FlightTropopauses t = findTropopauses(k4);
        const auto thermal =
            std::find_if(q.tropopauses.begin(), q.tropopauses.end(), [](auto& x) { return x.thermal; });
        ASSERT_EQ(thermal != q.tropopauses.end(), c.tropopause);
        if (c.tropopause) {
            EXPECT_EQ(thermal->pressure, t.thermal.first.pressure);
            EXPECT_EQ(thermal->label, formatC("TP1 %1.0f hPa", t.thermal.first.pressure));
        } else {
            EXPECT_TRUE(q.tropopauses.empty());
            EXPECT_TRUE(contains(valueOf(q, "Thermal tropopauses"), "none found"));
        }
    }
}

// A flight that could not be computed (the batch still exports it) gives a
// page of what it has, not a crash.
TEST(QuickLook, FlightWithoutRecordsGivesAnEmptyPage)
{
    K4 k4;
    const Climatology climatology = buildClimatology(std::vector<ClimatologyProfile>(6, flat(6, 50.0, -40.0)));
    const QuickLook q = quickLook(k4, &climatology);
    EXPECT_TRUE(q.ozone.empty());
    EXPECT_TRUE(q.temperature.points.empty());
    EXPECT_TRUE(q.windSpeed.points.empty());
    EXPECT_FALSE(q.hasGps);
    EXPECT_TRUE(q.tropopauses.empty());
    EXPECT_FALSE(q.hasBand());
    EXPECT_EQ(valueOf(q, "Launch"), "not detected");
    EXPECT_EQ(valueOf(q, "Burst"), "not detected");
    EXPECT_EQ(valueOf(q, "Climatology"), "no ascent to compare");
}

// The engine cannot draw: a run that asks for the page without the program
// that draws it stops before any flight, and writes nothing of what it asked.
TEST(QuickLook, BatchWithoutADrawingWriterStopsBeforeAnyFlight)
{
    const struct {
        std::vector<std::string> args;
        bool draws;
    } runs[] = {
        {{"--export", "report", "a.raw"}, true},
        {{"--export", "o3,winds,report", "a.raw"}, true},
        {{"--export", "o3,winds,all", "a.raw"}, false},
        {{"a.raw"}, false},
        {{"--help", "--export", "report"}, false},
        {{"--export", "report,pdf", "a.raw"}, false}, // the usage error says why
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.args.front() + " " + r.args.back());
        EXPECT_EQ(batchNeedsDrawing(r.args), r.draws);
    }

    ScratchDir dir("QuickLookNoWriter");
    sondesim::Options o;
    o.surfaceMinutes = 1.0;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("f"), error)) << error;
    std::ostringstream out, err;
    EXPECT_EQ(runBatch({"--export", "o3,report", dir.file("f.raw")}, out, err), kBatchUsageOrLoad);
    EXPECT_NE(err.str().find("--export report draws its pages"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.file("f.o3csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("f.provenance")));
    EXPECT_EQ(out.str(), "");
}

} // namespace oz

#endif
