/*
 * Runs an AcquisitionEngine in tests with no window or serial line. A test builds a Harness, which
 * puts the engine on top of a temporary folder, a hand-set clock and a recording view. Frames go
 * in through feed, and the results come back two ways: as text in the view's calls and as log
 * files, which readFile and lines take apart. startSurface resets the flight and creates the
 * files, so it comes before the first feed, and startFlight follows when a case needs the flight
 * phase. The probe reaches the state that neither way shows.
 */
#pragma once
// Frames, a recording view and a small harness for the engine tests.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AcquisitionEngine.h"
#include "DateTime.h"
#include "FrameBuilders.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

// Mutable access to the engine's flight state, for setting up a case directly.
struct AcquisitionEngineProbe {
    // Returns a reference, so what a test writes here changes the running engine and not a copy.
    static AcquisitionState& state(AcquisitionEngine& e) { return e.m_state; }
    static FlightConfig& config(AcquisitionEngine& e) { return e.m_config; }
};

namespace acqtest {

using frames::Bytes;
using frames::gpsExtendedFrame;
using frames::GpsFix;
using frames::gpsFrame;
using frames::ozoneFrame;
using frames::ptuExtendedFrame;
using frames::ptuFrame;
using frames::seal;

// Every view call as one line of text, doubles in full.
class RecordingView : public AcquisitionView {
public:
    // In order of arrival, so comparing two of these vectors also compares the order of the calls.
    std::vector<std::string> calls;

    void monitorRow(Monitor m, const std::string& cells) override
    {
        // The cells are the only text passed through escape; annotation and warning texts keep
        // their newlines.
        add("row " + std::to_string(static_cast<int>(m)) + " " + escape(cells));
    }
    void plotPoint(PlotId plot, int channel, double x, double y) override
    {
        // 17 significant digits tell any two different doubles apart, so equal lines mean equal
        // values and not just values that round alike.
        add(formatC("point %s %d %.17g %.17g", plotName(plot), channel, x, y));
    }
    void plotAnnotation(PlotId plot, int index, const std::string& text) override
    {
        add(formatC("note %s %d %s", plotName(plot), index, text.c_str()));
    }
    void setChannelVisible(PlotId plot, int channel, bool visible, bool tracking) override
    {
        add(formatC("visible %s %d %d %d", plotName(plot), channel, visible, tracking));
    }
    void setLegendVisible(PlotId plot, bool visible) override { add(formatC("legend %s %d", plotName(plot), visible)); }
    void clearChannel(PlotId plot, int channel) override { add(formatC("clear %s %d", plotName(plot), channel)); }
    void clearPlot(PlotId plot) override { add(formatC("clearplot %s", plotName(plot))); }
    void setLeds(Instrument i, bool on) override { add(formatC("leds %d %d", static_cast<int>(i), on)); }
    void startLedTimer(Instrument i) override { add(formatC("ledtimer %d", static_cast<int>(i))); }
    void gpsDisplay(PhaseWindow w, double lat, double lon, double altKm, int sats, const std::string& t) override
    {
        add(formatC("gps %d %.17g %.17g %.17g %d %s", static_cast<int>(w), lat, lon, altKm, sats, t.c_str()));
    }
    void windDisplay(double speed, double direction) override { add(formatC("wind %.17g %.17g", speed, direction)); }
    void azimuthDisplay(double a) override { add(formatC("azimuth %.17g", a)); }
    void elevationDisplay(double e) override { add(formatC("elevation %.17g", e)); }
    void timerTexts(PhaseWindow w, const std::string& pc, const std::string& elapsed) override
    {
        add(formatC("timer %d %s %s", static_cast<int>(w), pc.c_str(), elapsed.c_str()));
    }
    void setNextEnabled(bool e) override { add(formatC("next %d", e)); }
    void setUpdateTimer(bool e) override { add(formatC("updatetimer %d", e)); }
    void linkQuality(const LinkQuality& q) override
    {
        // The casts make the arguments fit %llu whatever the width of the counters.
        add(formatC("link %llu %llu %llu", static_cast<unsigned long long>(q.framesAccepted),
                    static_cast<unsigned long long>(q.bytesDiscarded),
                    static_cast<unsigned long long>(q.checkFailures)));
    }
    void warning(const std::string& text) override { add("warning " + text); }

    // Counts the calls that start with prefix. A short prefix catches more than one kind of call:
    // "clear" also counts "clearplot", and "leds 0" counts both on and off. End it with a space or
    // the full arguments to be exact.
    [[nodiscard]] std::size_t count(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) {
                ++n;
            }
        }
        return n;
    }
    // Compares the whole line, unlike count, so every argument must be spelled as the recorder
    // formats it.
    [[nodiscard]] bool has(const std::string& call) const
    {
        for (const auto& c : calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }

private:
    void add(std::string s) { calls.push_back(std::move(s)); }
    // Turns each newline into '|' so that a row of several lines stays one entry: "a\nb" becomes
    // "a|b".
    static std::string escape(const std::string& s)
    {
        std::string out;
        for (char c : s) {
            out += c == '\n' ? '|' : c;
        }
        return out;
    }
};

// Binary mode keeps the CRLF pairs for lines to split on. A missing file reads as an empty string,
// just like an empty one, so a test that must tell them apart has to ask the file system.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at CRLF only. A closing CRLF adds no empty last entry, but empty lines in between are
// kept: "a\r\n\r\nb\r\n" gives "a", "" and "b". A tail without CRLF still counts as a line.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// A fresh folder per test.
class TempDir {
public:
    TempDir()
    {
        // tmpfs where there is one: the settings writer syncs every key.
        std::string pattern =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm/acqtestXXXXXX" : "/tmp/acqtestXXXXXX";
        // mkdtemp fills in the X characters in place and returns that same buffer, so the pattern
        // must be writable and the name is copied into m_path before the pattern goes out of
        // scope.
        const char* made = mkdtemp(pattern.data());
        m_path = made ? made : "/tmp";
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A fixed day plus the time of day, counted in days: one second is 1/86400.
inline double at(int hour, int minute, int second, int ms = 0)
{
    return encodeDate(2024, 6, 1) + encodeTime(hour, minute, second, ms);
}

// An engine with a settings file, a manual clock and a recording view.
struct Harness {
    // Members are destroyed in reverse order, so the engine, declared last, goes first, while the
    // view, the clock and the folder with its open files still exist.
    TempDir dir;
    ManualClock clock{at(12, 0, 0)};
    RecordingView view;
    std::string settings;
    std::unique_ptr<AcquisitionEngine> engine;

    explicit Harness(const std::string& settingsText = "")
    {
        settings = dir.file("o3.ini");
        // With no text the file is not created, and the engine starts with a path to nothing.
        // Otherwise the temporary stream is flushed and closed at the end of its statement, before
        // the engine is built.
        if (!settingsText.empty()) {
            std::ofstream(settings, std::ios::binary) << settingsText;
        }
        engine = std::make_unique<AcquisitionEngine>(view, clock, settings);
    }

    AcquisitionState& s() { return AcquisitionEngineProbe::state(*engine); }
    FlightConfig& cfg() { return AcquisitionEngineProbe::config(*engine); }

    void feed(const Bytes& bytes, double time)
    {
        // The clock and the batch time move together, so the engine sees one time whichever of
        // them it uses.
        clock.set(time);
        engine->onBytes(bytes.data(), bytes.size(), time);
    }

    // A new flight with files under base "flt", in the surface phase.
    void startSurface(bool asciiLogs = true, double time = at(12, 0, 0))
    {
        clock.set(time);
        engine->resetFlight();
        (void)engine->createFlightFiles(dir.file("flt"), asciiLogs);
        engine->setSerialSettings(1, 1200);
        (void)engine->beginSurface(time);
    }

    // Straight into the flight phase with the given surface pressure.
    void startFlight(double surfacePressure, double time = at(12, 10, 0))
    {
        clock.set(time);
        // Set by hand in place of the value SurfaceMeans would supply, and before the phase starts
        // so that the flight begins with it.
        cfg().surfacePressure = surfacePressure;
        engine->startFlightPhase();
    }
};

} // namespace acqtest

} // namespace oz
