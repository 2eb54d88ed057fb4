// The flight view panel driven through the engine's calls, as a flight would.
#include "FlightViewPanel.h"

#include "DateTime.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <qcustomplot.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace oz {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QString kDash = QString::fromUtf8("\u2014");

double at(int h, int m, int s)
{
    return encodeDate(2026, 12, 16) + (h * 3600 + m * 60 + s) / 86400.0;
}

LiveNumbers noNumbers()
{
    LiveNumbers n{};
    n.pressure = n.temperature = n.humidity = n.height = n.ascentRate = n.range = n.elevation = kNaN;
    n.ozonePressure.fill(kNaN);
    n.cellCurrent.fill(kNaN);
    n.ozonesonde.fill(false);
    return n;
}

StreamAges agesOf(StreamLevel level, double age)
{
    StreamAges a{};
    for (StreamAge& s : a)
        s = {level, age};
    return a;
}

QStringList eventLines(const FlightViewPanel& p)
{
    QStringList lines;
    for (int i = 0; i < p.events->count(); ++i)
        lines << p.events->item(i)->text();
    return lines;
}

TEST(FlightViewPanel, NumbersShowWithUnitsAndADashWhereTheFlightHasNone)
{
    FlightViewPanel p;
    LiveNumbers n = noNumbers();
    n.pressure = 512.34;
    n.temperature = -21.26;
    n.humidity = 47.6;
    n.height = 5678.4;
    n.ascentRate = -12.34; // descending
    n.range = 23.45;
    n.elevation = 13.26;
    n.ozonesonde = {true, true, false, false};
    n.ozonePressure[0] = 5.123;
    n.cellCurrent[0] = 1.2345;
    n.ozonePressure[1] = kNaN;
    n.cellCurrent[1] = 0.5;
    p.liveNumbers(n);
    const QStringList want{"512.3 hPa", "-21.3 \u00b0C", "48 %", "5678 m", "-12.3 m/s", "23.4 km", "13.3 \u00b0"};
    for (int i = 0; i < FlightViewPanel::kNumberCount; ++i)
        EXPECT_EQ(p.numbers[static_cast<std::size_t>(i)]->text(), want[i]) << i;
    EXPECT_EQ(p.ozonePressure[0]->text(), "5.12 mPa");
    EXPECT_EQ(p.cellCurrent[0]->text(), QString::fromUtf8("1.234 \u00b5A"));
    EXPECT_EQ(p.ozonePressure[1]->text(), kDash);
    EXPECT_FALSE(p.ozonePressure[1]->isHidden());
    EXPECT_TRUE(p.ozonePressure[2]->isHidden()); // no sonde in that slot

    // High up a hectopascal is a kilometre: two decimals below 10 hPa.
    n.pressure = 6.789;
    n.height = kNaN;
    p.liveNumbers(n);
    EXPECT_EQ(p.numbers[0]->text(), "6.79 hPa");
    EXPECT_EQ(p.numbers[3]->text(), kDash);
}

struct LevelCase {
    StreamLevel level;
    double age;
    const char* text; // the age line under the stream's name
    QColor background;
    bool ozoneShown; // an ozonesonde slot with this level
};

TEST(FlightViewPanel, EachStreamLevelHasItsTextAndColour)
{
    const QColor green(0x2e, 0x7d, 0x32), amber(0xff, 0xb3, 0x00), red(0xc6, 0x28, 0x28), grey(0xe0, 0xe0, 0xe0);
    const LevelCase cases[] = {
        {StreamLevel::Fresh, 2.7, "2 s", green, true},    {StreamLevel::Amber, 12.0, "12 s", amber, true},
        {StreamLevel::Red, 31.0, "31 s", red, true},      {StreamLevel::Red, 250.0, "4 min", red, true},
        {StreamLevel::NoFix, 1.0, "no fix", amber, true}, {StreamLevel::Absent, 0.0, "\u2014", grey, false},
    };
    FlightViewPanel p;
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.text);
        p.streamAges(agesOf(c.level, c.age));
        for (int i = 0; i < kStreamCount; ++i) {
            const QLabel* chip = p.ages[static_cast<std::size_t>(i)];
            const QString name = FlightViewPanel::streamName(static_cast<Stream>(i));
            EXPECT_EQ(chip->text(), name + '\n' + QString::fromUtf8(c.text));
            EXPECT_EQ(chip->palette().color(QPalette::Window), c.background) << name.toStdString();
            // Text stays readable on its background.
            EXPECT_NE(chip->palette().color(QPalette::WindowText), c.background);
            const bool radiosonde = i < static_cast<int>(Stream::Ozone1);
            EXPECT_EQ(!chip->isHidden(), radiosonde || c.ozoneShown) << name.toStdString();
        }
    }
    EXPECT_EQ(FlightViewPanel::streamName(Stream::Ozone3), "O3 3");
}

TEST(FlightViewPanel, AlarmsStackInTheBannerAndEachEndsOnItsOwn)
{
    FlightViewPanel p;
    p.show();
    EXPECT_FALSE(p.alarmBanner->isVisible());
    p.streamAlarm(Stream::Gps, true, "No GPS data for 30 s");
    p.streamAlarm(Stream::Ozone1, true, "No ozone data (sonde 1) for 30 s");
    EXPECT_TRUE(p.alarmBanner->isVisible());
    EXPECT_EQ(p.alarmText(), "No GPS data for 30 s\nNo ozone data (sonde 1) for 30 s");
    // A repeat of an active alarm replaces its text, it does not add a line.
    p.streamAlarm(Stream::Gps, true, "No GPS data for 45 s");
    EXPECT_EQ(p.alarmText(), "No GPS data for 45 s\nNo ozone data (sonde 1) for 30 s");
    p.streamAlarm(Stream::Gps, false, "");
    EXPECT_EQ(p.alarmText(), "No ozone data (sonde 1) for 30 s");
    // The end of an alarm that is not active changes nothing.
    p.streamAlarm(Stream::Ptu, false, "");
    EXPECT_EQ(p.alarmText(), "No ozone data (sonde 1) for 30 s");
    p.streamAlarm(Stream::Ozone1, false, "");
    EXPECT_FALSE(p.alarmBanner->isVisible());
    EXPECT_EQ(p.alarmText(), "");
    // Without a text the stream is named.
    p.streamAlarm(Stream::Ptu, true, "");
    EXPECT_EQ(p.alarmText(), "PTU: no data");
    // A close only hides it: the workspace brings it back.
    EXPECT_FALSE(p.close());
    EXPECT_TRUE(p.isHidden());
}

TEST(FlightViewPanel, EventsListTheNewestWithTimesAndLaunchAndBurstStayShown)
{
    FlightViewPanel p;
    p.flightEvent({at(11, 58, 0), FlightEventKind::Next, ""});
    p.flightEvent({at(12, 0, 5), FlightEventKind::Launch, "at 835.2 hPa, 1650 m"});
    EXPECT_EQ(eventLines(p), (QStringList{"11:58:00  Next", "12:00:05  Launch: at 835.2 hPa, 1650 m"}));
    EXPECT_EQ(p.launchText->text(), "Launch  12:00:05  at 835.2 hPa, 1650 m");
    EXPECT_EQ(p.burstText->text(), "Burst  " + kDash);
    p.flightEvent({at(13, 40, 9), FlightEventKind::Burst, "at 9.8 hPa, 31250 m"});
    EXPECT_EQ(p.burstText->text(), "Burst  13:40:09  at 9.8 hPa, 31250 m");
    EXPECT_EQ(p.launchText->text(), "Launch  12:00:05  at 835.2 hPa, 1650 m");

    // Without the engine's words the newest pressure and height are shown.
    LiveNumbers n = noNumbers();
    n.pressure = 9.87;
    n.height = 31250.4;
    p.liveNumbers(n);
    p.flightEvent({at(13, 41, 0), FlightEventKind::Burst, ""});
    EXPECT_EQ(p.burstText->text(), "Burst  13:41:00  at 9.87 hPa, 31250 m");
    // A text with its own time keeps just that one.
    p.flightEvent({at(13, 41, 0), FlightEventKind::Burst, "13:40:57.095, 10.8 hPa, 30618 m"});
    EXPECT_EQ(p.burstText->text(), "Burst  13:40:57.095, 10.8 hPa, 30618 m");
    p.clearFlightView();
    p.flightEvent({at(12, 0, 0), FlightEventKind::Launch, ""});
    EXPECT_EQ(p.launchText->text(), "Launch  12:00:00  at " + kDash + ", " + kDash);

    // Only the newest rows stay, oldest first.
    for (int i = 0; i < FlightViewPanel::kEventRows + 5; ++i)
        p.flightEvent({at(14, 0, 0) + i / 86400.0, FlightEventKind::Warning, std::to_string(i)});
    ASSERT_EQ(p.events->count(), FlightViewPanel::kEventRows);
    EXPECT_EQ(p.events->item(0)->text(), "14:00:05  Warning: 5");
    EXPECT_TRUE(p.events->item(FlightViewPanel::kEventRows - 1)
                    ->text()
                    .endsWith(QString::number(FlightViewPanel::kEventRows + 4)));
}

// A prediction comes every wind interval: it replaces the one right before
// it, so launch, burst and alarms stay in the list. The list says what the
// event log says ("Landing:", not "Prediction:").
TEST(FlightViewPanel, APredictionReplacesTheOneJustBeforeIt)
{
    using K = FlightEventKind;
    struct Step {
        K kind;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList lines;
    };
    const Case cases[] = {
        {"two in a row", {{K::Prediction, "a"}, {K::Prediction, "b"}}, {"12:00:01  Landing: b"}},
        {"a burst between",
         {{K::Prediction, "a"}, {K::Burst, "at 10.0 hPa"}, {K::Prediction, "b"}},
         {"12:00:00  Landing: a", "12:00:01  Burst: at 10.0 hPa", "12:00:02  Landing: b"}},
        {"an alarm, then three",
         {{K::Prediction, "a"}, {K::Alarm, "GPS"}, {K::Prediction, "b"}, {K::Prediction, "c"}, {K::Prediction, "d"}},
         {"12:00:00  Landing: a", "12:00:01  Alarm: GPS", "12:00:04  Landing: d"}},
        {"other kinds stay",
         {{K::Warning, "w1"}, {K::Warning, "w2"}},
         {"12:00:00  Warning: w1", "12:00:01  Warning: w2"}},
        {"surface values and the landing",
         {{K::SurfaceValues, "s"}, {K::Prediction, "a"}, {K::Landed, "at 12:00:00, 40.1 -105.0"}},
         {"12:00:00  Surface: s", "12:00:01  Landing: a", "12:00:02  Landed at 12:00:00, 40.1 -105.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlightViewPanel p;
        int second = 0;
        for (const Step& s : c.steps)
            p.flightEvent({at(12, 0, second++), s.kind, s.text});
        EXPECT_EQ(eventLines(p), c.lines);
    }
}

TEST(FlightViewPanel, TrackSplitsAscentAndDescentWithMarkersAndRings)
{
    FlightViewPanel p;
    p.resize(820, 620);
    p.show();
    EXPECT_EQ(p.ringCount(), 1); // the first ring, before any data
    p.flightEvent({at(12, 0, 0), FlightEventKind::Launch, ""});
    EXPECT_EQ(p.launchMarker(), QPointF(0.0, 0.0)); // no track yet: the station
    p.trackPoint({0.1, 0.0, 1700.0, false});
    p.trackPoint({kNaN, 1.0, 1800.0, false}); // no position: left out
    p.trackPoint({8.0, 6.0, 20000.0, false});
    p.trackPoint({18.0, 14.0, 31000.0, false});
    EXPECT_FALSE(p.burstMarker());
    p.trackPoint({19.0, 15.0, 29000.0, true});
    p.trackPoint({24.0, 21.0, 3000.0, true});
    EXPECT_EQ(p.ascentPointCount(), 3);
    // The descent begins where the ascent ended.
    EXPECT_EQ(p.descentPointCount(), 3);
    // Without a burst event the first descent point places the burst.
    EXPECT_EQ(p.burstMarker(), QPointF(18.0, 14.0));
    // A late burst event keeps it there.
    p.flightEvent({at(13, 40, 0), FlightEventKind::Burst, ""});
    EXPECT_EQ(p.burstMarker(), QPointF(18.0, 14.0));

    LandingPrediction landing;
    landing.madeAt = at(13, 41, 0);
    landing.lat = 40.12346;
    landing.lon = -104.98765;
    landing.distance = 38.3;
    landing.bearing = 359.7;
    landing.east = 30.0;
    landing.north = 24.0;
    p.landingPrediction(landing);
    EXPECT_EQ(p.landingMarker(), QPointF(30.0, 24.0));
    EXPECT_EQ(p.predictionText->text(), QString::fromUtf8("Predicted landing 40.1235\u00b0 N, 104.9877\u00b0 W\n"
                                                          "38.3 km from the station, bearing 0\u00b0 (at 13:41:00)"));
    // Rings every 10 km out to the farthest point, 38.4 km away.
    EXPECT_EQ(p.ringCount(), 4);
    // Everything shown lies in view, at one scale both ways.
    p.track->replot();
    const QCPRange x = p.track->xAxis->range(), y = p.track->yAxis->range();
    for (const QPointF pt : {QPointF(0, 0), QPointF(30, 24), QPointF(24, 21)}) {
        EXPECT_TRUE(x.contains(pt.x()) && y.contains(pt.y())) << pt.x() << ',' << pt.y();
    }
    const QRect area = p.track->axisRect()->rect();
    EXPECT_NEAR((x.size() / area.width()) / (y.size() / area.height()), 1.0, 1e-3);

    // A new flight forgets the old one.
    p.streamAlarm(Stream::Gps, true, "No GPS data");
    p.clearFlightView();
    EXPECT_EQ(p.ascentPointCount(), 0);
    EXPECT_EQ(p.descentPointCount(), 0);
    EXPECT_FALSE(p.launchMarker());
    EXPECT_FALSE(p.burstMarker());
    EXPECT_FALSE(p.landingMarker());
    EXPECT_EQ(p.events->count(), 0);
    EXPECT_EQ(p.alarmText(), "");
    EXPECT_EQ(p.ringCount(), 1);
    EXPECT_EQ(p.predictionText->text(), "Predicted landing " + kDash);
}

// The launch, a landing foretold at the station (the wind carries nothing
// yet) and a burst overhead: their names do not overprint ("Landicig").
TEST(FlightViewPanel, MarkerNamesAtOnePlaceDoNotOverprint)
{
    FlightViewPanel p;
    p.resize(820, 620);
    p.show();
    p.flightEvent({at(12, 0, 0), FlightEventKind::Launch, ""});
    p.trackPoint({0.0, 0.0, 1700.0, false});
    p.trackPoint({0.0, 0.0, 1800.0, true}); // the burst there too
    LandingPrediction landing;
    landing.madeAt = at(12, 1, 0);
    p.landingPrediction(landing);
    p.track->replot();
    const std::array<QRectF, 3> r = p.markerLabelRects();
    const char* names[] = {"launch", "burst", "landing"};
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            SCOPED_TRACE(std::string(names[i]) + " and " + names[j]);
            EXPECT_FALSE(r[static_cast<std::size_t>(i)].intersects(r[static_cast<std::size_t>(j)]));
        }
    }
}

// A track running far off to one side in a small plot: every ring name shown
// is whole and apart from the others, and the launch's name stays inside the
// plot rather than losing its first letters at the edge.
TEST(FlightViewPanel, RingAndMarkerNamesStayWholeAndApart)
{
    const struct {
        int width, height;
        double east; // the farthest point, km
    } cases[] = {{420, 380, 80.0}, {300, 260, 80.0}, {820, 620, 80.0}};
    for (const auto& c : cases) {
        for (double farthest : {c.east, 300.0}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(farthest));
            FlightViewPanel p;
            p.resize(c.width, c.height);
            p.show();
            p.flightEvent({at(12, 0, 0), FlightEventKind::Launch, ""});
            p.trackPoint({0.0, 0.0, 1700.0, false});
            p.trackPoint({farthest, 5.0, 30000.0, false});
            p.trackPoint({farthest, 5.0, 30100.0, true});
            p.track->replot();
            const QRectF area = p.track->axisRect()->rect();
            const std::vector<QRectF> rings = p.ringLabelRects();
            EXPECT_FALSE(rings.empty());
            for (std::size_t i = 0; i < rings.size(); ++i) {
                EXPECT_TRUE(area.contains(rings[i])) << "ring name " << i;
                for (std::size_t j = i + 1; j < rings.size(); ++j)
                    EXPECT_FALSE(rings[i].intersects(rings[j])) << "ring names " << i << " and " << j;
            }
            const std::array<QRectF, 3> markers = p.markerLabelRects();
            EXPECT_TRUE(area.contains(markers[0])) << "launch";
            EXPECT_TRUE(area.contains(markers[1])) << "burst";
        }
    }
}

// Once down, the place where the payload came down replaces the prediction,
// and a prediction made before it was seen does not move it back.
TEST(FlightViewPanel, TheLandingPointReplacesThePrediction)
{
    FlightViewPanel p;
    LandingPrediction foretold;
    foretold.madeAt = at(13, 41, 0);
    foretold.east = 30.0;
    foretold.north = 24.0;
    p.landingPrediction(foretold);
    Landing down;
    down.time = at(14, 2, 5);
    down.located = true;
    down.lat = 40.2;
    down.lon = -104.7;
    down.distance = 36.1;
    down.bearing = 48.6;
    down.east = 27.0;
    down.north = 24.0;
    p.landed(down);
    EXPECT_EQ(p.landingMarker(), QPointF(27.0, 24.0));
    EXPECT_EQ(p.landingLabelText(), "Landed");
    EXPECT_EQ(p.predictionText->text(),
              QString::fromUtf8("Landed at 14:02:05  40.2000\u00b0 N, 104.7000\u00b0 W\n36.1 km from the station, "
                                "bearing 49\u00b0"));
    p.landingPrediction(foretold);
    EXPECT_EQ(p.landingMarker(), QPointF(27.0, 24.0));
    // A new flight predicts again.
    p.clearFlightView();
    EXPECT_EQ(p.landingLabelText(), "Landing");
    p.landingPrediction(foretold);
    EXPECT_EQ(p.landingMarker(), QPointF(30.0, 24.0));
}

} // namespace

} // namespace oz
