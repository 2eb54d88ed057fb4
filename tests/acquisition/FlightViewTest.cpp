// The flight view's side of the engine: live numbers, stream ages and
// alarms, the event log, the track file and the predicted landing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "AcqTestSupport.h"
#include "LandingPredictor.h"

#ifdef OZ_HAVE_SONDESIM
#include "Sondesim.h"
#endif

namespace oz {

using namespace acqtest;

namespace {

// The recording view plus the flight view's calls.
class FlightRecordingView : public RecordingView {
public:
    std::vector<FlightEvent> events;
    std::vector<LandingPrediction> predictions;
    std::vector<StreamAges> ages;
    std::vector<std::string> alarms;
    std::optional<LiveNumbers> live;
    std::vector<Landing> landings;
    int clears = 0;

    void flightEvent(const FlightEvent& e) override { events.push_back(e); }
    void landingPrediction(const LandingPrediction& p) override { predictions.push_back(p); }
    void streamAges(const StreamAges& a) override { ages.push_back(a); }
    void streamAlarm(Stream s, bool active, const std::string& text) override
    {
        alarms.push_back(formatC("%d %d ", static_cast<int>(s), active) + text);
    }
    void liveNumbers(const LiveNumbers& n) override { live = n; }
    void landed(const Landing& l) override { landings.push_back(l); }
    void clearFlightView() override { ++clears; }

    [[nodiscard]] std::vector<FlightEventKind> kinds() const
    {
        std::vector<FlightEventKind> out;
        for (const FlightEvent& e : events)
            out.push_back(e.kind);
        return out;
    }
};

struct ViewHarness {
    TempDir dir;
    ManualClock clock{at(12, 0, 0)};
    FlightRecordingView view;
    std::string settings = dir.file("o3.ini");
    std::unique_ptr<AcquisitionEngine> engine = std::make_unique<AcquisitionEngine>(view, clock, settings);

    AcquisitionState& s() { return AcquisitionEngineProbe::state(*engine); }
    FlightConfig& cfg() { return AcquisitionEngineProbe::config(*engine); }
    void feed(const Bytes& bytes, double time)
    {
        clock.set(time);
        engine->onBytes(bytes.data(), bytes.size(), time);
    }
    void tick(double time)
    {
        clock.set(time);
        engine->onTick(time);
    }
    // The program stopped and started again with the same settings file.
    void restart()
    {
        engine.reset();
        engine = std::make_unique<AcquisitionEngine>(view, clock, settings);
    }
};

class NoProgress : public ResumeProgress {
public:
    void show() override {}
    void hide() override {}
    void status(const std::string&) override {}
    void progress(int) override {}
    bool cancelled() override { return false; }
};

class YesDialogs : public AcquisitionDialogs {
public:
    bool ask(const std::string&) override { return true; }
    void error(const std::string&) override {}
    PortChoice portUnavailable(const std::string&) override { return PortChoice::Abort; }
    std::optional<int> promptPort() override { return std::nullopt; }
};

// A PTU-only flight: surface, launch, then the pressures from frame `from`
// on; the burst comes with the third rising reading.
void flyPtu(ViewHarness& h, int from, int to)
{
    const double pressures[] = {890.0, 880.0, 870.0, 860.0, 861.0, 862.0, 863.0, 864.0};
    for (int i = from; i < to; ++i)
        h.feed(ptuFrame(pressures[i], 20.0, 50.0, 9.0), at(12, 10, 1 + i));
}

void startPtuFlight(ViewHarness& h, const std::string& base)
{
    h.cfg().pressureInstalled = true;
    h.cfg().gpsInstalled = false;
    h.s().burstDet = 2;
    h.clock.set(at(12, 0, 0));
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(base, false), FlightFilesResult::Created);
    ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
    h.feed(ptuFrame(900.0, 20.0, 50.0, 9.0), at(12, 0, 1));
    h.clock.set(at(12, 10, 0));
    h.engine->SurfaceMeans();
    h.cfg().surfacePressure = 900.0;
    h.engine->setStandardValues(900.0, 20.0, 50.0);
    h.engine->startFlightPhase();
}

} // namespace

TEST(StreamLevel, AgesTurnAmberAndRedAtTheirThresholds)
{
    struct Case {
        double age;
        bool noFix;
        StreamLevel level;
    };
    const Case cases[] = {
        {0.0, false, StreamLevel::Fresh},  {9.9, false, StreamLevel::Fresh}, {10.0, false, StreamLevel::Amber},
        {29.9, false, StreamLevel::Amber}, {30.0, false, StreamLevel::Red},  {3.0, true, StreamLevel::NoFix},
        {12.0, true, StreamLevel::Amber},  {45.0, true, StreamLevel::Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatC("age %.1f noFix %d", c.age, c.noFix));
        EXPECT_EQ(streamLevel(c.age, c.noFix), c.level);
    }
}

TEST(ClockDifference, WrapsAroundMidnight)
{
    struct Case {
        double pc;
        double gps;
        double seconds;
    };
    const Case cases[] = {
        {at(12, 0, 3), encodeTime(12, 0, 0, 0), 3.0},
        {at(12, 0, 0), encodeTime(12, 0, 5, 0), -5.0},
        {at(0, 0, 1), encodeTime(23, 59, 59, 0), 2.0},
        {at(23, 59, 59), encodeTime(0, 0, 1, 0), -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(clockDifference(c.pc, c.gps), c.seconds, 1e-6);
    }
}

TEST(EventLog, LinesAreTimeStampedAndSingle)
{
    FlightEvent e;
    e.time = at(10, 2, 3, 45);
    e.kind = FlightEventKind::Launch;
    e.text = "two\nlines";
    EXPECT_EQ(eventLogLine(e), "2024/06/01 10:02:03.045 Launch: two lines");
    e.text.clear();
    e.kind = FlightEventKind::End;
    EXPECT_EQ(eventLogLine(e), "2024/06/01 10:02:03.045 End");
}

// A flight from Start to End: the log holds one line per event, in order,
// CR LF each, and the view got the same events.
TEST(EventLog, FlightWritesItsEventsInOrder)
{
    ViewHarness h;
    h.cfg().stationAlt = 1650.0;
    startPtuFlight(h, h.dir.file("flt"));
    flyPtu(h, 0, 8);
    h.engine->endFlight();

    const std::vector<FlightEventKind> expected{FlightEventKind::Start, FlightEventKind::SurfaceValues,
                                                FlightEventKind::Next,  FlightEventKind::Launch,
                                                FlightEventKind::Burst, FlightEventKind::End};
    std::string shown;
    for (const FlightEvent& e : h.view.events)
        shown += eventLogLine(e) + "\n";
    EXPECT_EQ(h.view.kinds(), expected) << shown;
    const std::string text = readFile(h.dir.file("flt.log"));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> log = lines(text);
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(log[i], eventLogLine(h.view.events[i]));
    EXPECT_NE(log[0].find("pressure sensor yes, GPS no; ozonesondes none"), std::string::npos) << log[0];
    EXPECT_EQ(log[3], "2024/06/01 12:10:01.000 Launch: at 890.0 hPa, 1746 m");
    EXPECT_EQ(log[4].rfind("2024/06/01 12:10:07.000 Burst: at 863.0 hPa", 0), 0u) << log[4];
}

// The operator's answer to the pressure question is in the log either way.
TEST(EventLog, PressureQuestionAnswers)
{
    ViewHarness h;
    h.cfg().pressureInstalled = true;
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
    ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
    h.feed(ptuFrame(900.0, 20.0, 50.0, 9.0), at(12, 0, 1));
    h.engine->SurfaceMeans();
    h.cfg().surfacePressure = 900.0;
    h.engine->setStandardValues(880.0, 20.0, 50.0);
    ASSERT_TRUE(h.engine->pressureComparison());
    // Declined: Next is pressed again.
    h.engine->SurfaceMeans();
    h.cfg().surfacePressure = 900.0;
    ASSERT_TRUE(h.engine->pressureComparison());
    h.engine->startFlightPhase();
    const std::string log = readFile(h.dir.file("flt.log"));
    const auto declined = log.find("declined the pressure difference");
    const auto accepted = log.find("accepted the pressure difference of 20.0 hPa");
    ASSERT_NE(declined, std::string::npos) << log;
    ASSERT_NE(accepted, std::string::npos) << log;
    EXPECT_LT(declined, accepted);
}

// A stream that stops raises one alarm when it turns red and ends it when
// its data come back; both are flight events.
TEST(StreamAlarm, RaisedWhenRedAndEndedWhenDataComeBack)
{
    ViewHarness h;
    h.cfg().pressureInstalled = true;
    h.cfg().gpsInstalled = false;
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
    ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
    h.feed(ptuFrame(900.0, 20.0, 50.0, 9.0), at(12, 0, 1));
    const StreamAges& first = h.view.ages.back();
    EXPECT_EQ(first[0].level, StreamLevel::Fresh);
    EXPECT_EQ(first[1].level, StreamLevel::Absent); // no GPS in this flight
    EXPECT_EQ(first[2].level, StreamLevel::Absent);

    struct Step {
        int second;
        StreamLevel level;
        std::size_t alarms;
    };
    const Step steps[] = {{10, StreamLevel::Fresh, 0},
                          {11, StreamLevel::Amber, 0},
                          {30, StreamLevel::Amber, 0},
                          {31, StreamLevel::Red, 1},
                          {40, StreamLevel::Red, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.second);
        h.tick(at(12, 0, s.second));
        EXPECT_EQ(h.view.ages.back()[0].level, s.level);
        EXPECT_EQ(h.view.alarms.size(), s.alarms);
    }
    // The banner names the last frame's time; the log, how long the data have been missing.
    EXPECT_EQ(h.view.alarms[0], "0 1 No data from PTU since 12:00:01.");
    h.feed(ptuFrame(900.0, 20.0, 50.0, 9.0), at(12, 0, 45));
    ASSERT_EQ(h.view.alarms.size(), 2u);
    EXPECT_EQ(h.view.alarms[1], "0 0 PTU data back after 44 s.");
    EXPECT_EQ(h.view.ages.back()[0].level, StreamLevel::Fresh);
    const std::string log = readFile(h.dir.file("flt.log"));
    EXPECT_NE(log.find("12:00:31.000 Alarm: No data from PTU for 30 s.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("12:00:45.000 Alarm end: PTU data back after 44 s.\r\n"), std::string::npos) << log;
}

// Live numbers from the frames, in the view's units; NaN until known.
TEST(LiveNumbers, FilledFromTheFramesInTheirUnits)
{
    ViewHarness h;
    h.cfg().pressureInstalled = true;
    h.cfg().gpsInstalled = true;
    h.cfg().stationLat = 40.0;
    h.cfg().stationLon = -105.0;
    h.cfg().stationAlt = 1650.0;
    h.cfg().ozonesondes[1].serial = "2Z2";
    h.cfg().ozonesondes[1].flowTime = 28.0;
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
    ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
    h.feed(ptuFrame(900.0, 20.0, 50.0, 9.0), at(12, 0, 1));
    ASSERT_TRUE(h.view.live);
    EXPECT_DOUBLE_EQ(h.view.live->pressure, 900.0);
    EXPECT_DOUBLE_EQ(h.view.live->temperature, 20.0);
    EXPECT_DOUBLE_EQ(h.view.live->humidity, 50.0);
    EXPECT_TRUE(std::isnan(h.view.live->range));
    EXPECT_TRUE(std::isnan(h.view.live->ozonePressure[1]));
    EXPECT_FALSE(h.view.live->ozonesonde[0]);

    h.feed(ozoneFrame(2, 4.0, 30.0, 90.0, 15.0), at(12, 0, 2));
    EXPECT_TRUE(h.view.live->ozonesonde[1]);
    EXPECT_DOUBLE_EQ(h.view.live->cellCurrent[1], 4.0);
    // The engine's nb as mPa.
    EXPECT_NEAR(h.view.live->ozonePressure[1], h.s().ozonePressure * 0.1, 1e-12);
    EXPECT_GT(h.view.live->ozonePressure[1], 0.0);

    // 10 km north and 5 km up: range in km and elevation in degrees.
    GpsFix fix;
    fix.lat = 40.0 + 10.0 / 111.2;
    fix.alt = 6650.0;
    h.feed(gpsFrame(fix), at(12, 0, 3));
    EXPECT_NEAR(h.view.live->range, std::hypot(10.0, 5.0), 0.2);
    EXPECT_NEAR(h.view.live->elevation, 26.0, 1.5);
}

// Next to the station the elevation is GPS noise and a typed station
// altitude (-73.7 degrees at 0.0 km): it is left out until the balloon is away.
TEST(LiveNumbers, NoElevationRightAtTheStation)
{
    ViewHarness h;
    h.cfg().pressureInstalled = true;
    h.cfg().gpsInstalled = true;
    h.cfg().stationLat = 40.0;
    h.cfg().stationLon = -105.0;
    h.cfg().stationAlt = 1650.0;
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
    ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
    struct Case {
        const char* name;
        double northKm;
        double alt;
        bool elevation;
    };
    const Case cases[] = {
        {"10 m away, 30 m below", 0.01, 1620.0, false},
        {"90 m away, 40 m up", 0.09, 1690.0, false},
        {"150 m away, 40 m up", 0.15, 1690.0, true},
    };
    int second = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFix fix;
        fix.lat = 40.0 + c.northKm / 111.2;
        fix.lon = -105.0;
        fix.alt = c.alt;
        h.feed(gpsFrame(fix), at(12, 0, second++));
        ASSERT_TRUE(h.view.live);
        EXPECT_FALSE(std::isnan(h.view.live->range));
        EXPECT_EQ(std::isfinite(h.view.live->elevation), c.elevation) << h.view.live->elevation;
    }
}

// After burst, a descent that has stopped for a minute (pressure, or GPS
// altitude, within its band) is one "Landed" event, in the log and the view,
// with the place when there is a fix; no landing prediction follows it.
TEST(Landed, OnceTheDescentStoppedForAMinute)
{
    struct Case {
        const char* name;
        bool gps;
        double pressureStep; // hPa a second after burst
        int seconds;         // of frames after burst
        const char* text;    // the event's text; nullptr: no landing
    };
    const Case cases[] = {
        {"pressure steady 59 s", false, 0.0, 59, nullptr},
        {"pressure steady 60 s", false, 0.0, 60, "at 12:10:08; pressure steady at 864.5 hPa for 60 s"},
        {"pressure within its band", false, 0.01, 70, "at 12:10:08; pressure steady at 864.5 hPa for 60 s"},
        {"still descending", false, 1.5, 90, nullptr},
        {"GPS altitude steady", true, 1.5, 60,
         "at 12:10:08, 40.08993 -105.00000, 10.0 km at 0 deg from the station; GPS altitude steady at 1200 m for "
         "60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.cfg().stationLat = 40.0;
        h.cfg().stationLon = -105.0;
        h.cfg().stationAlt = 1650.0;
        startPtuFlight(h, h.dir.file("flt"));
        h.cfg().gpsInstalled = c.gps;
        flyPtu(h, 0, 8);
        ASSERT_TRUE(h.engine->flightWatch().burst());
        for (int i = 0; i <= c.seconds; ++i) {
            const double t = at(12, 10, 8) + i / 86400.0;
            h.feed(ptuFrame(864.5 + c.pressureStep * i, 20.0, 50.0, 9.0), t);
            if (c.gps) {
                GpsFix fix;
                fix.lat = 40.0 + 10.0 / 111.2;
                fix.lon = -105.0;
                fix.alt = 1200.0 + (i % 3);
                h.feed(gpsFrame(fix), t);
            }
        }
        const std::vector<FlightEventKind> kinds = h.view.kinds();
        const auto landed = std::count(kinds.begin(), kinds.end(), FlightEventKind::Landed);
        const std::vector<std::string> log = lines(readFile(h.dir.file("flt.log")));
        if (!c.text) {
            EXPECT_EQ(landed, 0);
            EXPECT_TRUE(h.view.landings.empty());
            continue;
        }
        ASSERT_EQ(landed, 1);
        ASSERT_EQ(h.view.landings.size(), 1u);
        EXPECT_EQ(h.view.landings[0].located, c.gps);
        EXPECT_EQ(h.view.landings[0].time, at(12, 10, 8));
        const std::string line = "Landed " + std::string(c.text);
        EXPECT_EQ(eventText(h.view.events.back()), line);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().substr(24), line);
    }
}

// End leaves no stream late and no alarm standing; nothing ages afterwards.
TEST(StreamAlarm, EndClearsTheAgesAndAlarms)
{
    ViewHarness h;
    startPtuFlight(h, h.dir.file("flt"));
    flyPtu(h, 0, 3);
    h.tick(at(12, 10, 45));
    ASSERT_EQ(h.view.ages.back()[0].level, StreamLevel::Red);
    ASSERT_EQ(h.view.alarms.size(), 1u);
    h.clock.set(at(12, 10, 46));
    h.engine->endFlight();
    ASSERT_EQ(h.view.alarms.size(), 2u);
    EXPECT_EQ(h.view.alarms[1], "0 0 ");
    for (const StreamAge& a : h.view.ages.back())
        EXPECT_EQ(a.level, StreamLevel::Absent);
    const std::size_t sent = h.view.ages.size();
    h.tick(at(12, 11, 30));
    EXPECT_EQ(h.view.ages.size(), sent);
    EXPECT_EQ(h.view.alarms.size(), 2u);
}

// The serial line's warning comes and goes: one Port lost line while it
// lasts, one Port back when it ends.
TEST(EventLog, PortLostAndBackOncePerChange)
{
    ViewHarness h;
    h.engine->resetFlight();
    ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
    h.engine->setSerialSettings(3, 9600);
    const char* texts[] = {"COM3: the device is gone", "COM3: the device is gone, still", "", ""};
    for (int i = 0; i < 4; ++i) {
        h.clock.set(at(12, 1, i));
        h.engine->portLinkChanged(texts[i]);
    }
    const std::vector<std::string> log = lines(readFile(h.dir.file("flt.log")));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "2024/06/01 12:01:00.000 Port lost: COM3: the device is gone");
    EXPECT_EQ(log[2], "2024/06/01 12:01:02.000 Port back: COM3");
}

// The PC clock is checked once against the first fixed GPS time.
TEST(ClockCheck, WarnsBeyondTwoSeconds)
{
    struct Case {
        int pcSecond;
        bool warned;
    };
    const Case cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcSecond);
        ViewHarness h;
        h.cfg().gpsInstalled = true;
        h.engine->resetFlight();
        ASSERT_EQ(h.engine->createFlightFiles(h.dir.file("flt"), false), FlightFilesResult::Created);
        ASSERT_TRUE(h.engine->beginSurface(at(12, 0, 0)));
        GpsFix fix;
        fix.hour = 12;
        fix.minute = 0;
        fix.second = 0;
        h.feed(gpsFrame(fix), at(12, 0, c.pcSecond));
        EXPECT_EQ(h.view.count(formatC("warning %d ", static_cast<int>(WarningId::Clock))), c.warned ? 1u : 0u);
        // A later frame does not check again; the next flight clears it.
        h.feed(gpsFrame(fix), at(12, 0, 30));
        EXPECT_EQ(h.view.count(formatC("warning %d ", static_cast<int>(WarningId::Clock))), c.warned ? 1u : 0u);
        h.engine->resetFlight();
        EXPECT_EQ(h.view.count(formatC("clearwarning %d", static_cast<int>(WarningId::Clock))), c.warned ? 1u : 0u);
    }
}

// A flight that dies after launch and is resumed: the replay writes nothing
// to the event log, one Resume line follows, and the log is the
// uninterrupted flight's with that line added.
TEST(EventLog, ResumeAddsOneLineAndRepeatsNone)
{
    ViewHarness whole;
    startPtuFlight(whole, whole.dir.file("a"));
    flyPtu(whole, 0, 8);
    whole.clock.set(at(12, 11, 0));
    whole.engine->endFlight();
    const std::vector<std::string> expected = lines(readFile(whole.dir.file("a.log")));
    ASSERT_EQ(expected.size(), 6u); // Start, Surface, Next, Launch, Burst, End

    ViewHarness h;
    startPtuFlight(h, h.dir.file("b"));
    flyPtu(h, 0, 3);
    h.restart(); // the program dies after launch
    ASSERT_TRUE(h.engine->recoveryPending());
    h.s().burstDet = 2;
    h.clock.set(at(12, 10, 3, 500));
    h.engine->resetFlight();
    NoProgress progress;
    YesDialogs dialogs;
    ASSERT_EQ(h.engine->resume(progress, dialogs), ResumeResult::Resumed);
    flyPtu(h, 3, 8);
    h.clock.set(at(12, 11, 0));
    h.engine->endFlight();

    std::vector<std::string> log = lines(readFile(h.dir.file("b.log")));
    ASSERT_EQ(log.size(), expected.size() + 1);
    EXPECT_EQ(log[4].rfind("2024/06/01 12:10:03.500 Resume: flight ", 0), 0u) << log[4];
    log.erase(log.begin() + 4);
    // The same lines but for the flight's name in the Start line; the
    // heights too, the first step taken from the surface's last sample.
    for (std::size_t i = 1; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i], expected[i]);
    }
    // The view saw the launch again in the replay.
    const std::vector<FlightEventKind> kinds = h.view.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FlightEventKind::Launch), 2);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FlightEventKind::Resume), 1);
}

#ifdef OZ_HAVE_SONDESIM

namespace {

double distanceKm(double lat1, double lon1, double lat2, double lon2)
{
    double east = 0.0;
    double north = 0.0;
    eastNorthKm(GeoPoint{lat1, lon1, 0.0}, lat2, lon2, east, north);
    return std::hypot(east, north);
}

struct LandingErrors {
    double atBurst = -1.0;  // km
    double atFiveKm = -1.0; // km
    bool burst = false;
    std::string logAtBurst; // the event log's prediction line made at burst
};

// The simulated flight acquired live; the predictions made at burst and
// first below 5 km above the ground against the simulated landing.
LandingErrors landingErrors(const sondesim::Options& options)
{
    TempDir dir;
    const sondesim::Flight flight(options);
    FlightRecordingView view;
    ManualClock clock;
    AcquisitionEngine engine(view, clock, dir.file("o3.ini"));
    engine.setFlightConfig(flight.config());
    const sondesim::Truth& truth = flight.truth();
    LandingErrors out;
    bool started = false;
    bool marked = false;
    for (const sondesim::SimFrame& f : flight.frames()) {
        const double t = flight.timeOf(f.ms);
        clock.set(t);
        if (!started) {
            started = true;
            engine.resetFlight();
            (void)engine.createFlightFiles(dir.file("sim"), false);
            (void)engine.beginSurface(t);
        }
        if (!marked && f.ms >= flight.flightMarkMs()) {
            marked = true;
            engine.SurfaceMeans();
            engine.startFlightPhase();
        }
        const std::size_t before = view.predictions.size();
        engine.onBytes(f.frame.bytes.data(), f.frame.length, t);
        if (view.predictions.size() == before)
            continue;
        const LandingPrediction& p = view.predictions.back();
        const double error = distanceKm(truth.landingLat, truth.landingLon, p.lat, p.lon);
        if (engine.flightWatch().burst() && out.atBurst < 0.0) {
            out.atBurst = error;
            out.burst = true;
        }
        const double above = engine.state().gps.altitude - flight.config().stationAlt;
        if (out.burst && out.atFiveKm < 0.0 && above <= 5000.0)
            out.atFiveKm = error;
    }
    const std::vector<std::string> log = lines(readFile(dir.file("sim.log")));
    const auto burstLine = std::find_if(log.begin(), log.end(),
                                        [](const std::string& l) { return l.find(" Burst: ") != std::string::npos; });
    if (burstLine != log.end() && burstLine + 1 != log.end())
        out.logAtBurst = *(burstLine + 1);
    return out;
}

} // namespace

// Pinned on simulated flights that land: within 2 km from burst of a 30 km
// flight, within 500 m from 5 km above the ground.
TEST(LandingPrediction, SimulatedFlightsLandWhereForetold)
{
    struct Case {
        const char* name;
        std::uint64_t seed;
        bool noPressure;
    };
    const Case cases[] = {{"seed 7", 7, false}, {"seed 21", 21, false}, {"no pressure sensor", 9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sondesim::Options o;
        o.seed = c.seed;
        o.burstHpa = 11.5; // about 30 km
        o.surfaceMinutes = 2;
        o.noPressure = c.noPressure;
        const LandingErrors e = landingErrors(o);
        ASSERT_TRUE(e.burst);
        std::printf("[ figures  ] %s: %.2f km at burst, %.3f km from 5 km\n", c.name, e.atBurst, e.atFiveKm);
        EXPECT_LT(e.atBurst, 2.0);
        ASSERT_GE(e.atFiveKm, 0.0);
        EXPECT_LT(e.atFiveKm, 0.5);
        // "lat lon, km at deg, down in min; descent m/s at sea level, nominal" right after Burst.
        double lat = 0.0, lon = 0.0, km = 0.0, rate = 0.0;
        int deg = 0, minutes = 0;
        char fit[16] = {};
        ASSERT_GT(e.logAtBurst.size(), 24u);
        EXPECT_EQ(std::sscanf(e.logAtBurst.c_str() + 24,
                              "Landing: %lf %lf, %lf km at %d deg, down in %d min; descent %lf m/s at sea level, %15s",
                              &lat, &lon, &km, &deg, &minutes, &rate, fit),
                  7)
            << e.logAtBurst;
        EXPECT_STREQ(fit, "nominal") << e.logAtBurst; // nothing of the descent measured yet
        EXPECT_GT(minutes, 0) << e.logAtBurst;
    }
}

#endif

} // namespace oz
