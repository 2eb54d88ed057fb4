#pragma once
// Small flights built in the test: frames, raw log lines, configuration text
// and a scratch folder to write them into.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.h"
#include "DateTime.h"
#include "FrameBuilders.h"
#include "K4.h"
#include "ProcessUi.h"

namespace oz {

namespace fixture {

using frames::Bytes;
using frames::gpsFrame;
using frames::ozoneFrame;
using frames::ptuFrame;
using Gps = frames::GpsFix;

// Cell current that gives partial pressure o3 (nb) with factors 1 and background ib.
inline double cellCurrentFor(double o3, double pumpT, double flow, double ib = 0.0)
{
    return o3 / (0.004307 * (pumpT + 273.15) * flow) + ib;
}

inline double at(int h, int m, int s, int ms = 0)
{
    return encodeDate(2024, 6, 15) + encodeTime(h, m, s, ms);
}

inline double plusSeconds(double t, double seconds)
{
    return t + seconds / 86400.0;
}

inline std::string rawLine(double time, const Bytes& bytes)
{
    const DateTimeFields f = decodeDateTime(time);
    char head[64];
    std::snprintf(head, sizeof head, "%4d/%02d/%02d, %02d:%02d:%02d.%03d, ", f.year, f.month, f.day, f.hour, f.minute,
                  f.second, f.millisecond);
    std::string line = head;
    for (std::uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

struct RawLog {
    std::string text;
    void add(double time, const Bytes& bytes) { text += rawLine(time, bytes); }
    void mark(double time) { text += rawLine(time, Bytes{0x00}); }
};

struct Sonde {
    std::string serial;
    std::string bkg = "0.00";
    std::string flow = "28.0";
};

struct Config {
    std::string name = "Testville";
    std::string date = "2024/06/15";
    double lat = 40.0150, lon = -105.2500, alt = 1650.0;
    int pInst = 1, gpsInst = 1;
    std::vector<std::pair<double, double>> bkgRows, effRows;
    bool writeBkg = true, writeEff = true;
    Sonde sondes[4] = {{"SN001"}, {}, {}, {}};
    double sfcP = 1013.0, sfcT = 20.0, sfcU = 50.0;
    double stdP = 1012.0, stdT = 19.5, stdU = 48.0;

    [[nodiscard]] std::string text() const
    {
        std::string s;
        char buf[256];
        const auto line = [&](const char* fmt, auto... args) {
            std::snprintf(buf, sizeof buf, fmt, args...);
            s += buf;
            s += "\r\n";
        };
        line("[station]");
        line("name=\"%s\"", name.c_str());
        line("lat=%1.4f", lat);
        line("long=%1.4f", lon);
        line("alt=%1.1f", alt);
        line("date=%s", date.c_str());
        line("[radiosonde]");
        line("sondeID=RS123");
        line("probeID=P42");
        line("P_inst=%d", pInst);
        line("GPS_inst=%d", gpsInst);
        const auto table = [&](const char* section, const std::vector<std::pair<double, double>>& rows, bool write) {
            if (!write)
                return;
            line("[%s]", section);
            line("file=\"t.tab\"");
            line("n=%d", rows.empty() ? 1 : static_cast<int>(rows.size()));
            if (rows.empty())
                line("00=");
            for (std::size_t i = 0; i < rows.size(); ++i)
                line("%02zu=%1.2f, %1.4f", i, rows[i].first, rows[i].second);
        };
        table("bkg_corr", bkgRows, writeBkg);
        table("pmp_eff", effRows, writeEff);
        for (int n = 0; n < 4; ++n) {
            line("[ozonesonde#%d]", n + 1);
            line("sn=%s", sondes[n].serial.c_str());
            line("bkg=%s", sondes[n].serial.empty() ? "" : sondes[n].bkg.c_str());
            line("flow=%s", sondes[n].serial.empty() ? "" : sondes[n].flow.c_str());
        }
        line("[surface]");
        line("p=%1.2f", sfcP);
        line("t=%1.2f", sfcT);
        line("u=%1.1f", sfcU);
        for (int n = 0; n < 4; ++n)
            line("o3#%d=", n + 1);
        line("[standard]");
        line("p=%1.2f", stdP);
        line("t=%1.2f", stdT);
        line("u=%1.1f", stdU);
        return s;
    }
};

// A fresh folder per test under the build tree.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::path(OZ_BINARY_DIR) / "tests-scratch" / "postproc" / name)
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    [[nodiscard]] std::string file(const std::string& name) const { return (m_path / name).string(); }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream out(m_path / name, std::ios::binary);
        out << content;
        return file(name);
    }

private:
    std::filesystem::path m_path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scripted answers; records every question and error.
class ScriptedUi final : public ProcessUi {
public:
    bool answer = false;
    std::vector<std::pair<std::string, std::string>> questions; // text, caption
    std::vector<std::string> errors;

    bool askYesNo(const std::string& text, const std::string& caption) override
    {
        questions.emplace_back(text, caption);
        return answer;
    }
    void showError(const std::string& text) override { errors.push_back(text); }
};

// Loads a configuration text and a raw log text into k4 as an import does.
inline bool load(K4& k4, const ScratchDir& dir, const Config& cfg, const RawLog& raw)
{
    const std::string cfgPath = dir.write("f.cfg", cfg.text());
    const std::string rawPath = dir.write("f.raw", raw.text);
    k4.clearConfig();
    if (!k4.loadConfig(cfgPath))
        return false;
    k4.launchByGps = !k4.config.pressureInstalled;
    k4.useStandardSurface = !k4.config.pressureInstalled;
    return k4.importRaw(rawPath);
}

// A short flight through the batch: surface minutes, launch, ascent, burst.
// clockBack: the flight rows from the 10th on are dated this many seconds
// earlier, as by a PC clock set back.
inline RawLog batchFlight(double clockBack = 0.0)
{
    RawLog raw;
    const double t0 = at(9, 0, 0);
    for (int i = 0; i < 15; ++i) {
        raw.add(plusSeconds(t0, i), ptuFrame(1013.0, 20.0, 50.0));
        raw.add(plusSeconds(t0, i + 0.5), ozoneFrame(1, 1.0));
    }
    raw.mark(plusSeconds(t0, 20));
    for (int i = 0; i < 30; ++i) {
        const double t = plusSeconds(t0, 30 + 5 * i - (i >= 10 ? clockBack : 0.0));
        const double p = i < 25 ? 1005.0 - 30.0 * i : 300.0 + 20.0 * i;
        raw.add(t, ptuFrame(p, 15.0 - i, 50.0));
        raw.add(plusSeconds(t, 1), gpsFrame({.lon = -105.0 + 0.001 * i, .alt = 1650.0 + 250.0 * i}));
        raw.add(plusSeconds(t, 2), ozoneFrame(1, 1.5 + 0.1 * i));
    }
    return raw;
}

struct BatchRun {
    int status = -1;
    std::string out;
    std::string err;
};

// ozproc --batch in process, its output captured.
inline BatchRun batch(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    BatchRun r;
    r.status = runBatch(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The first ozonesonde's residual above a burst at 7.5 hPa, by the table at
// tablePath, for a station at latitude lat.
inline double tableResidual(double lat, const std::string& tablePath)
{
    K4 k4;
    k4.config.stationLat = lat;
    k4.config.ozonesondes[0].serial = "A";
    k4.residualByTable = true;
    k4.residualTablePath = tablePath;
    FlightRecord burst;
    burst.kind = RecordKind::kPtu;
    burst.pressure = 7.5;
    burst.time = at(12, 0, 0);
    k4.burstRecord = &burst;
    (void)k4.residualOzoneColumn();
    return k4.residualOzone[0];
}

} // namespace fixture

} // namespace oz
