// Export files: fixed-width comma-separated columns, CR LF line ends.

#include "Export.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "K4.h"
#include "TextFormat.h"

namespace oz {

namespace {

// The text of a file, written in blocks with CR LF line ends. Rows are
// formatted straight into the block, which goes to the file as it stands: the
// exports are tens of megabytes, and a copy or an allocation per block or a
// parse of the format per row cost more than the writing itself.
class Text {
public:
    explicit Text(std::FILE* file) : m_file(file), m_block(std::make_unique<char[]>(kBlock + kRoom)) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // fmt is a string literal: its parsed form is kept by its address.
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        const Format& f = format(fmt);
        if (f.direct) {
            m_used = static_cast<std::size_t>(f.parsed.write(m_block.get() + m_used, &args) - m_block.get());
            spill();
        } else {
            raw(vformatC(fmt, args));
        }
        va_end(args);
    }

    // "\n" is written as CR LF.
    void raw(std::string_view text)
    {
        if (text.size() <= kRoom && !std::memchr(text.data(), '\n', text.size())) {
            std::memcpy(m_block.get() + m_used, text.data(), text.size());
            m_used += text.size();
            spill();
            return;
        }
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            std::string_view part = text.substr(0, nl);
            while (!part.empty()) {
                const std::size_t n = std::min(part.size(), kBlock + kRoom - m_used);
                std::memcpy(m_block.get() + m_used, part.data(), n);
                m_used += n;
                part.remove_prefix(n);
                spill();
            }
            if (nl == std::string_view::npos)
                break;
            endLine();
            text.remove_prefix(nl + 1);
        }
    }

    // "%04d/%02d/%02d, %02d:%02d:%02d.%03d," for fields that fill their
    // widths exactly: it starts every row, and digit by digit it costs a
    // fraction of the format.
    void dateTime(const DateTimeFields& f)
    {
        char* p = m_block.get() + m_used;
        const auto digits = [&p](int value, int count) {
            for (int i = count - 1; i >= 0; --i, value /= 10)
                p[i] = static_cast<char>('0' + value % 10);
            p += count;
        };
        digits(f.year, 4);
        *p++ = '/';
        digits(f.month, 2);
        *p++ = '/';
        digits(f.day, 2);
        std::memcpy(p, ", ", 2);
        p += 2;
        digits(f.hour, 2);
        *p++ = ':';
        digits(f.minute, 2);
        *p++ = ':';
        digits(f.second, 2);
        *p++ = '.';
        digits(f.millisecond, 3);
        *p++ = ',';
        m_used = static_cast<std::size_t>(p - m_block.get());
        spill();
    }

    void endLine()
    {
        std::memcpy(m_block.get() + m_used, "\r\n", 2);
        m_used += 2;
        spill();
    }

    // Writes what is held.
    void flush()
    {
        if (m_used > 0 && std::fwrite(m_block.get(), 1, m_used, m_file) != m_used)
            m_failed = true;
        m_used = 0;
    }

    // Writes the rest and flushes: false when any part of the text did not
    // reach the file (a full disk), so an export never claims a success.
    [[nodiscard]] bool finish()
    {
        flush();
        return !m_failed && std::fflush(m_file) == 0 && !std::ferror(m_file);
    }

private:
    // Between calls fewer than kBlock chars are held, so kRoom more always fit.
    static constexpr std::size_t kBlock = 1 << 16;
    static constexpr std::size_t kRoom = 4096;

    struct Format {
        const char* key;
        ParsedFormat parsed;
        bool direct; // formatted straight into the block: known, bounded, no line end
    };

    // A handful of formats, each used for every row: a short search by address.
    const Format& format(const char* fmt)
    {
        for (const Format& f : m_formats) {
            if (f.key == fmt)
                return f;
        }
        ParsedFormat parsed(fmt);
        const bool direct = parsed.known() && parsed.bound() > 0 && parsed.bound() <= kRoom && !std::strchr(fmt, '\n');
        return m_formats.emplace_back(Format{fmt, std::move(parsed), direct});
    }

    void spill()
    {
        if (m_used >= kBlock)
            flush();
    }

    std::FILE* m_file;
    std::unique_ptr<char[]> m_block;
    std::size_t m_used = 0;
    bool m_failed = false;
    std::vector<Format> m_formats;
};

// Header pieces.
constexpr const char* kPtuHeaderExt =
    "   PC_date,      PC_time,  Pr(mb), Tamb(C), RH(%), Vbat(V), Tint(C),  Tpr(C),   Tu(C),";
constexpr const char* kPtuHeader = "   PC_date,      PC_time,  Pr(mb), Tamb(C), RH(%), Vbat(V),";
constexpr const char* kGpsHeaderExt =
    "  Lat(deg),  Long(deg),  Alt(m), EWv(m/s), NSv(m/s), UDv(m/s), nSats, GPS_time, gpPr(mb), gpHgt(m)";
constexpr const char* kGpsHeaderSfc = "  Lat(deg),  Long(deg),  Alt(m), nSats, GPS_time, gpPr(mb), gpHgt(m)";
constexpr const char* kGpsHeaderFlt = "  Lat(deg),  Long(deg),  Alt(M), nSats, GPS_time, gpPr(mb), gpHgt(M)";
constexpr const char* kWindHeaderPart = ", Ws(m/s), Wd(deg),  u(m/s),  v(m/s)";

// Row pieces.
constexpr const char* kPtuBlankExt = "        ,        ,      ,        ,        ,        ,        ,";
constexpr const char* kPtuBlank = "        ,        ,      ,        ,";
constexpr const char* kGpsBlankExt = "          ,           ,        ,         ,         ,         ,      ,         ,";
constexpr const char* kGpsBlank = "          ,           ,        ,      ,         ,";
constexpr const char* kGpsBlankPrExt =
    "          ,           ,        ,         ,         ,         ,      ,         ,         ,";
constexpr const char* kGpsBlankPr = "          ,           ,        ,      ,         ,         ,";
constexpr const char* kGpsAltOnlyExt =
    "          ,           ,%8.1f,         ,         ,         ,      ,         ,         ,";
constexpr const char* kGpsAltOnly = "          ,           ,%8.1f,      ,         ,         ,";
constexpr const char* kOzoneBlank = ",         ,         ,        ,         ,         ";
constexpr const char* kWindBlank = "        ,        ,        ,        ";
constexpr const char* kBlankPrHgt = "         ,         ";

struct Writer {
    const K4& k4;
    Text& out;

    [[nodiscard]] bool extPtu() const { return k4.hasExtendedPtu; }
    [[nodiscard]] bool extGps() const { return k4.hasExtendedGps; }

    void dateTime(double time)
    {
        const DateTimeFields f = decodeDateTime(time);
        if (f.year >= 0 && f.year <= 9999 && f.month >= 0 && f.month <= 99 && f.day >= 0 && f.day <= 99 &&
            f.hour >= 0 && f.hour <= 99 && f.minute >= 0 && f.minute <= 99 && f.second >= 0 && f.second <= 99 &&
            f.millisecond >= 0 && f.millisecond <= 999)
            out.dateTime(f);
        else
            out.put("%04d/%02d/%02d, %02d:%02d:%02d.%03d,", f.year, f.month, f.day, f.hour, f.minute, f.second,
                    f.millisecond);
    }

    void headerLine(const char* gpsExt, const char* gpsPlain, bool winds)
    {
        out.raw(extPtu() ? kPtuHeaderExt : kPtuHeader);
        out.raw(extGps() ? gpsExt : gpsPlain);
        if (winds)
            out.raw(kWindHeaderPart);
        for (std::uint32_t d = 1; d <= k4.maxOzonesonde; ++d)
            out.put(", O3_%u(nb), Ic_%u(uA), Tp_%u(C), Ip_%u(mA), Bat_%u(V)", d, d, d, d, d);
        out.raw("\n");
    }

    // PTU values; p, t, u already corrected where that applies.
    void ptuValues(double p, double t, double u, const FlightRecord& src, double tHumidity, bool twoDecimalHumidity)
    {
        if (k4.config.pressureInstalled)
            out.put("%8.2f,%8.2f,%6.1f,%8.1f,", p, t, u, src.battery);
        else if (twoDecimalHumidity)
            out.put("        ,%8.2f,%6.2f,%8.1f,", t, u, src.battery);
        else
            out.put("        ,%8.2f,%6.1f,%8.1f,", t, u, src.battery);
        if (extPtu())
            out.put("%8.1f,%8.1f,%8.1f,", src.tInternal, src.tPressure, tHumidity);
    }

    void ptuBlank() { out.raw(extPtu() ? kPtuBlankExt : kPtuBlank); }
    void gpsBlank() { out.raw(extGps() ? kGpsBlankExt : kGpsBlank); }
    void gpsBlankPr() { out.raw(extGps() ? kGpsBlankPrExt : kGpsBlankPr); }

    void gpsValues(const FlightRecord& g, double altitude)
    {
        if (extGps())
            out.put("%10.5f,%11.5f,%8.1f,%9.3f,%9.3f,%9.3f,%6d, %02d:%02d:%02d,", g.latitude, g.longitude, altitude,
                    g.velocityEast, g.velocityNorth, g.velocityUp, static_cast<int>(g.satellites),
                    static_cast<int>(g.gpsHour), static_cast<int>(g.gpsMinute), static_cast<int>(g.gpsSecond));
        else
            out.put("%10.5f,%11.5f,%8.1f,%6d, %02d:%02d:%02d,", g.latitude, g.longitude, altitude,
                    static_cast<int>(g.satellites), static_cast<int>(g.gpsHour), static_cast<int>(g.gpsMinute),
                    static_cast<int>(g.gpsSecond));
    }

    // The row's own ozone record fills its ozonesonde's group; the others are blank.
    void ozoneGroups(const FlightRecord* o)
    {
        for (std::uint32_t d = 1; d <= k4.maxOzonesonde; ++d) {
            if (o && o->ozonesonde == d)
                out.put(",%9.2f,%9.2f,%8.1f,%9.0f,%9.1f", o->ozonePressure, o->cellCurrent, o->pumpTemperature,
                        o->pumpCurrent, o->battery);
            else
                out.raw(kOzoneBlank);
        }
    }

    [[nodiscard]] bool flightRowPasses(double time) const
    {
        if (k4.showAll)
            return true;
        if (!k4.launchRecord || time < k4.launchRecord->time)
            return false;
        return !k4.burstRecord || time <= k4.burstRecord->time;
    }

    // PTU and GPS parts of an ozone record's flight row (ozone and combined exports).
    void ozoneFlightParts(const FlightRecord& o, const FlightRecord& ptu, const FlightRecord* gps)
    {
        dateTime(o.time);
        ptuValues(o.pressure, o.temperature, o.humidity, ptu, o.tHumidity, false);
        if (k4.config.gpsInstalled && gps) {
            gpsValues(*gps, o.gpsAltitude);
            out.put("%9.2f,", o.gpsPressure);
        } else {
            gpsBlankPr();
        }
    }

    void windValues(const WindRecord& w)
    {
        const double a = std::fmod(w.direction + 180.0, 360.0) * std::numbers::pi / 180.0;
        out.put("%8.1f,%8.1f", w.speed * std::sin(a), w.speed * std::cos(a));
    }
};

} // namespace

std::string launchBurstSummary(const K4& k4)
{
    std::string out;
    const char* by = k4.launchByGps ? "GPS" : "PTU";
    out += "\n";
    if (k4.launchRecord) {
        const DateTimeFields f = decodeDateTime(k4.launchRecord->time);
        out += formatC("Launch detected by %s at %02d:%02d:%02d.%03d\n", by, f.hour, f.minute, f.second, f.millisecond);
    } else {
        out += "Launch not detected\n";
    }
    if (k4.burstRecord) {
        const DateTimeFields f = decodeDateTime(k4.burstRecord->time);
        out += formatC("Burst detected by %s at %02d:%02d:%02d.%03d\n", by, f.hour, f.minute, f.second, f.millisecond);
    } else {
        out += "Burst not detected\n";
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = k4.config.ozonesondes[k];
        if (s.serial.empty())
            continue;
        out += "\n";
        out += formatC("Ozonesonde #%zu (%s) total ozone:\n", k + 1, s.serial.c_str());
        out += formatC("  Measured = %1.1f\n", k4.measuredOzone[k]);
        out += formatC("  Residual = %1.1f  (%s)\n", k4.residualOzone[k], k4.residualByTable ? "TABLE" : "CMR");
        out += formatC("  Total = %1.1f\n", k4.measuredOzone[k] + k4.residualOzone[k]);
    }
    return out;
}

void writeExportHeader(const std::string& rawPath, const std::string& configPath, const K4& k4, std::FILE* file)
{
    if (!file)
        return;
    Text out(file);
    const FlightConfig& c = k4.config;
    out.put("ORVANE 9R-K4 Post Processor Output, version %s\n", kExportVersion);
    out.raw("\n");
    out.put("Source file = %s\n", rawPath.c_str());
    out.put("Config file = %s\n", configPath.c_str());
    out.raw("\n");
    out.raw("Station:\n");
    out.put("  Name = %s\n", c.stationName.c_str());
    out.put("  Latitude = %1.4f\n", c.stationLat);
    out.put("  Longitude = %1.4f\n", c.stationLon);
    out.put("  Altitude = %1.1f\n", c.stationAlt);
    out.raw("\n");
    out.raw("Radiosonde:\n");
    out.put("  SN = %s\n", c.sondeId.c_str());
    out.put("  PID = %s\n", c.probeId.c_str());
    out.put("  Pin = %s\n", c.pressureInstalled ? "yes" : "no");
    out.put("  GPSin = %s\n", c.gpsInstalled ? "yes" : "no");
    out.raw("\n");
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = c.ozonesondes[k];
        if (s.serial.empty())
            continue;
        out.put("Ozonesonde #%zu:\n", k + 1);
        out.put("  SN = %s\n", s.serial.c_str());
        out.put("  Bkg = %1.2f\n", s.background);
        out.put("  Flow = %1.1f\n", s.flowTime);
        out.raw("\n");
    }
    out.raw("\n");
    out.flush();
}

bool writeOzoneExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    Text out(file);
    Writer w{k4, out};

    out.raw("Surface:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderSfc, false);
    const FlightRecord* ptu = nullptr;
    const FlightRecord* gps = nullptr;
    for (const FlightRecord* r = k4.surfaceList.first; r; r = r->next) {
        if (r->isPtu())
            ptu = r;
        else if (r->isGps())
            gps = r;
        else if (r->isOzone() && ptu) {
            w.dateTime(r->time);
            w.ptuValues(k4.pCorr(*ptu), k4.tCorr(*ptu), k4.uCorr(*ptu), *ptu, ptu->tHumidity, false);
            if (k4.config.gpsInstalled && gps)
                w.gpsValues(*gps, gps->altitude);
            else
                w.gpsBlank();
            out.raw(kBlankPrHgt);
            w.ozoneGroups(r);
            out.raw("\n");
        }
    }

    out.raw("\n");
    out.raw("Flight:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderFlt, false);
    ptu = nullptr;
    gps = nullptr;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (r->isPtu())
            ptu = r;
        else if (r->isGps())
            gps = r;
        else if (r->isOzone() && ptu && w.flightRowPasses(r->time)) {
            w.ozoneFlightParts(*r, *ptu, gps);
            if (k4.config.pressureInstalled)
                out.put("%9.1f", r->height);
            else
                out.raw("         ");
            w.ozoneGroups(r);
            out.raw("\n");
        }
    }
    out.raw(launchBurstSummary(k4));
    return out.finish();
}

bool writeWindExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    Text out(file);
    Writer w{k4, out};
    out.raw("Flight:\n");
    out.raw("   PC_date,      PC_time,  Alt(m), Ws(m/s), Wd(deg),  u(m/s),  v(m/s)\n");
    const WindRecord* previous = nullptr;
    for (const WindRecord* wr = k4.windList.first; wr; wr = wr->next) {
        const bool later = !previous || wr->time > previous->time;
        previous = wr;
        if (!later || !w.flightRowPasses(wr->time))
            continue;
        w.dateTime(wr->time);
        out.put("%8.1f,%8.1f,%8.1f,", wr->altitude, wr->speed, wr->direction);
        w.windValues(*wr);
        out.raw("\n");
    }
    return out.finish();
}

bool writeAllExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    Text out(file);
    Writer w{k4, out};

    out.raw("Surface:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderSfc, true);
    for (const FlightRecord* r = k4.surfaceList.first; r; r = r->next) {
        if (r->isPtu()) {
            w.dateTime(r->time);
            w.ptuValues(k4.pCorr(*r), k4.tCorr(*r), k4.uCorr(*r), *r, r->tHumidity, true);
            w.gpsBlank();
            out.raw("         ,         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(nullptr);
            out.raw("\n");
        } else if (r->isGps()) {
            w.dateTime(r->time);
            w.ptuBlank();
            w.gpsValues(*r, r->altitude);
            out.raw("         ,         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(nullptr);
            out.raw("\n");
        } else if (r->isOzone()) {
            w.dateTime(r->time);
            w.ptuBlank();
            w.gpsBlank();
            out.raw("         ,         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(r);
            out.raw("\n");
        }
    }

    out.raw("\n");
    out.raw("Flight:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderFlt, true);
    const FlightRecord* ptu = nullptr;
    const FlightRecord* gps = nullptr;
    const WindRecord* wind = k4.windList.first;
    const WindRecord* previousWind = nullptr;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        for (; wind && wind->time <= r->time; wind = wind->next) {
            const bool later = !previousWind || wind->time > previousWind->time;
            previousWind = wind;
            if (!later || !w.flightRowPasses(wind->time))
                continue;
            w.dateTime(wind->time);
            w.ptuBlank();
            w.gpsBlank();
            out.raw("         ,         ,");
            out.put("%8.1f,%8.1f,", wind->speed, wind->direction);
            w.windValues(*wind);
            w.ozoneGroups(nullptr);
            out.raw("\n");
        }
        const bool passes = w.flightRowPasses(r->time);
        if (r->isPtu()) {
            ptu = r;
            if (!passes)
                continue;
            w.dateTime(r->time);
            w.ptuValues(k4.pCorr(*r), k4.tCorr(*r), k4.uCorr(*r), *r, r->tHumidity, true);
            if (k4.config.gpsInstalled)
                out.put(k4.hasExtendedGps ? kGpsAltOnlyExt : kGpsAltOnly, r->gpsAltitude);
            else
                w.gpsBlankPr();
            if (k4.config.pressureInstalled)
                out.put("%9.1f,", r->height);
            else
                out.raw("         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(nullptr);
            out.raw("\n");
        } else if (r->isGps()) {
            gps = r;
            if (!passes)
                continue;
            w.dateTime(r->time);
            w.ptuBlank();
            w.gpsValues(*r, r->altitude);
            if (r->gpsPressure > 0.0)
                out.put("%9.2f,", r->gpsPressure);
            else
                out.raw("         ,");
            out.raw("         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(nullptr);
            out.raw("\n");
        } else if (r->isOzone() && ptu && passes) {
            w.ozoneFlightParts(*r, *ptu, gps);
            if (k4.config.pressureInstalled)
                out.put("%9.1f,", r->height);
            else
                out.raw("         ,");
            out.raw(kWindBlank);
            w.ozoneGroups(r);
            out.raw("\n");
        }
    }
    out.raw(launchBurstSummary(k4));
    return out.finish();
}

} // namespace oz
