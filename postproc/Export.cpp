// Export files: fixed-width comma-separated columns, CR LF line ends.

#include "Export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "AscentProfile.h"
#include "DateTime.h"
#include "K4.h"
#include "LevelFlags.h"
#include "TextSink.h"

namespace oz {

namespace {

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
// The quality flags, after every other column so the earlier ones stay as they were.
constexpr const char* kFlagsHeader = ",   Flags";

struct Writer {
    const K4& k4;
    TextSink& out;

    [[nodiscard]] bool extPtu() const { return k4.hasExtendedPtu; }
    [[nodiscard]] bool extGps() const { return k4.hasExtendedGps; }

    void dateTime(double time) { out.dateTime(time); }

    void headerLine(const char* gpsExt, const char* gpsPlain, bool winds, bool uncertainty = false)
    {
        out.raw(extPtu() ? kPtuHeaderExt : kPtuHeader);
        out.raw(extGps() ? gpsExt : gpsPlain);
        if (winds)
            out.raw(kWindHeaderPart);
        for (std::uint32_t d = 1; d <= k4.maxOzonesonde; ++d)
            out.put(", O3_%u(nb), Ic_%u(uA), Tp_%u(C), Ip_%u(mA), Bat_%u(V)", d, d, d, d, d);
        if (uncertainty)
            out.raw(", uO3(nb)");
        out.raw(kFlagsHeader);
        out.endLine();
    }

    // The row's flags as letters, blank without a record or a flag.
    void flagsColumn(const FlightRecord* r)
    {
        char text[] = ",        ";
        if (r && r->flags != 0) {
            char letters[kQualityFlags.size()];
            std::size_t n = 0;
            for (const QualityFlagInfo& f : kQualityFlags) {
                if (hasFlag(r->flags, f.flag))
                    letters[n++] = f.letter;
            }
            std::copy(letters, letters + n, text + sizeof text - 1 - n);
        }
        out.raw(text);
    }

    // gaw268: the standard uncertainty of the row's ozone, after every other column.
    [[nodiscard]] bool withUncertainty() const { return isModernProcessing(k4.processing); }
    void uncertainty(const FlightRecord& o)
    {
        const Gaw268Level* l = k4.gaw268Level(o);
        out.put(",%9.2f", l ? l->uncertainty : kInvalidOzone);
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

    // Date, PTU and GPS parts of an ozone record's flight row (ozone and
    // combined exports); only for a record paired with a PTU record.
    void ozoneFlightParts(const FlightRecord& o)
    {
        dateTime(o.time);
        ptuValues(o.pressure, o.temperature, o.humidity, *o.pairedPtu, o.tHumidity, false);
        if (k4.config.gpsInstalled && o.pairedGps) {
            gpsValues(*o.pairedGps, o.gpsAltitude);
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

    // The combined export's place in the wind list; the wind before it is
    // kept because a wind row is written only when later than that one.
    struct WindCursor {
        const WindRecord* next = nullptr;
        const WindRecord* previous = nullptr;
    };

    // Combined export: the end of every row but a wind's.
    void allRowEnd(const FlightRecord* ozone, const FlightRecord& record)
    {
        out.raw(kWindBlank);
        ozoneGroups(ozone);
        flagsColumn(&record);
        out.endLine();
    }

    void allSurfaceRow(const FlightRecord& r)
    {
        if (r.isPtu()) {
            dateTime(r.time);
            ptuValues(k4.pCorr(r), k4.tCorr(r), k4.uCorr(r), r, r.tHumidity, true);
            gpsBlank();
        } else if (r.isGps()) {
            dateTime(r.time);
            ptuBlank();
            gpsValues(r, r.altitude);
        } else if (r.isOzone()) {
            dateTime(r.time);
            ptuBlank();
            gpsBlank();
        } else {
            return;
        }
        out.raw("         ,         ,");
        allRowEnd(r.isOzone() ? &r : nullptr, r);
    }

    // The winds of the cursor up to time, in the flight section.
    void allWindRows(WindCursor& winds, double time)
    {
        for (; winds.next && winds.next->time <= time; winds.next = winds.next->next) {
            const WindRecord& wind = *winds.next;
            const bool later = !winds.previous || wind.time > winds.previous->time;
            winds.previous = &wind;
            if (!later || !flightRowPasses(wind.time))
                continue;
            dateTime(wind.time);
            ptuBlank();
            gpsBlank();
            out.raw("         ,         ,");
            out.put("%8.1f,%8.1f,", wind.speed, wind.direction);
            windValues(wind);
            ozoneGroups(nullptr);
            flagsColumn(nullptr);
            out.endLine();
        }
    }

    void allFlightRow(const FlightRecord& r)
    {
        if (!flightRowPasses(r.time))
            return;
        if (r.isPtu()) {
            dateTime(r.time);
            ptuValues(k4.pCorr(r), k4.tCorr(r), k4.uCorr(r), r, r.tHumidity, true);
            if (k4.config.gpsInstalled)
                out.put(extGps() ? kGpsAltOnlyExt : kGpsAltOnly, r.gpsAltitude);
            else
                gpsBlankPr();
            heightColumn(r);
            allRowEnd(nullptr, r);
        } else if (r.isGps()) {
            dateTime(r.time);
            ptuBlank();
            gpsValues(r, r.altitude);
            if (r.gpsPressure > 0.0)
                out.put("%9.2f,", r.gpsPressure);
            else
                out.raw("         ,");
            out.raw("         ,");
            allRowEnd(nullptr, r);
        } else if (r.isOzone() && r.pairedPtu) {
            ozoneFlightParts(r);
            heightColumn(r);
            allRowEnd(&r, r);
        }
    }

    // gpHgt of the combined export's flight rows.
    void heightColumn(const FlightRecord& r)
    {
        if (k4.config.pressureInstalled)
            out.put("%9.1f,", r.height);
        else
            out.raw("         ,");
    }
};

} // namespace

std::string clockStepMessage(const K4& k4)
{
    const DateTimeFields f = decodeDateTime(k4.clockStepTime);
    return formatC("The PC clock stepped back %1.1f s at %02d:%02d:%02d.%03d: the records are out of time order, so "
                   "the totals are unsound. Correct the times in the raw log and import it again.",
                   k4.clockStepBack, f.hour, f.minute, f.second, f.millisecond);
}

double normalisationFactor(const K4& k4, std::size_t k)
{
    const double sondeTotal = k4.measuredOzone[k] + k4.residualOzone[k];
    if (!(k4.referenceTotal > 0.0) || !(sondeTotal > 0.0))
        return 0.0;
    return k4.referenceTotal / sondeTotal;
}

std::string referenceText(const K4& k4, std::size_t k)
{
    if (!(k4.referenceTotal > 0.0))
        return {};
    std::string text = formatC("Reference = %1.1f", k4.referenceTotal);
    if (!k4.referenceInstrument.empty())
        text += " (" + k4.referenceInstrument + ")";
    const double factor = normalisationFactor(k4, k);
    text += factor > 0.0 ? formatC(", normalisation factor = %1.3f", factor)
                         : std::string(", no normalisation factor (no sonde total)");
    return text;
}

std::string launchBurstSummary(const K4& k4, SummaryReference reference)
{
    std::string out;
    const char* by = k4.launchByGps ? "GPS" : "PTU";
    out += "\n";
    if (k4.launchRecord && k4.launchDetected) {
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
    const bool clockStepped = k4.clockStepBack > 0.0;
    if (clockStepped)
        out += clockStepMessage(k4) + "\n";
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = k4.config.ozonesondes[k];
        if (s.serial.empty())
            continue;
        out += "\n";
        out += formatC("Ozonesonde #%zu (%s) total ozone:\n", k + 1, s.serial.c_str());
        out += formatC("  Measured = %1.1f\n", k4.measuredOzone[k]);
        if (k4.residualByTable && k4.residualBandEnd > 0.0)
            out += formatC("  Residual = %1.1f  (TABLE, band ends at %1.1f hPa)\n", k4.residualOzone[k],
                           k4.residualBandEnd);
        else
            out += formatC("  Residual = %1.1f  (%s)\n", k4.residualOzone[k], k4.residualByTable ? "TABLE" : "CMR");
        out += formatC(clockStepped ? "  Total = %1.1f  (UNSOUND: PC clock stepped back)\n" : "  Total = %1.1f\n",
                       k4.measuredOzone[k] + k4.residualOzone[k]);
        if (reference == SummaryReference::Show && k4.referenceTotal > 0.0)
            out += "  " + referenceText(k4, k) + "\n";
    }
    return out;
}

namespace {

// A name as one piece of its header line: a control character (a newline in a
// file name) would break the line, so it is written as a blank.
std::string oneLine(const std::string& name)
{
    std::string text = name;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return text;
}

} // namespace

void writeExportHeader(const std::string& rawPath, const std::string& configPath, const K4& k4, std::FILE* file)
{
    if (!file)
        return;
    TextSink out(file);
    const FlightConfig& c = k4.config;
    out.put("ORVANE 9R-K4 Post Processor Output, version %s\n", kExportVersion);
    out.endLine();
    out.put("Source file = %s\n", oneLine(rawPath).c_str());
    out.put("Config file = %s\n", oneLine(configPath).c_str());
    out.endLine();
    out.raw("Station:\n");
    out.put("  Name = %s\n", oneLine(c.stationName).c_str());
    out.put("  Latitude = %1.4f\n", c.stationLat);
    out.put("  Longitude = %1.4f\n", c.stationLon);
    out.put("  Altitude = %1.1f\n", c.stationAlt);
    out.endLine();
    out.raw("Radiosonde:\n");
    out.put("  SN = %s\n", oneLine(c.sondeId).c_str());
    out.put("  PID = %s\n", oneLine(c.probeId).c_str());
    out.put("  Pin = %s\n", c.pressureInstalled ? "yes" : "no");
    out.put("  GPSin = %s\n", c.gpsInstalled ? "yes" : "no");
    out.endLine();
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = c.ozonesondes[k];
        if (s.serial.empty())
            continue;
        out.put("Ozonesonde #%zu:\n", k + 1);
        out.put("  SN = %s\n", oneLine(s.serial).c_str());
        out.put("  Bkg = %1.2f\n", s.background);
        out.put("  Flow = %1.1f\n", s.flowTime);
        out.endLine();
    }
    out.endLine();
    out.flush();
}

bool writeOzoneExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    TextSink out(file);
    Writer w{k4, out};

    out.raw("Surface:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderSfc, false, w.withUncertainty());
    for (const FlightRecord* r = k4.surfaceList.first; r; r = r->next) {
        if (!r->isOzone() || !r->pairedPtu)
            continue;
        const FlightRecord& ptu = *r->pairedPtu;
        w.dateTime(r->time);
        w.ptuValues(k4.pCorr(ptu), k4.tCorr(ptu), k4.uCorr(ptu), ptu, ptu.tHumidity, false);
        if (k4.config.gpsInstalled && r->pairedGps)
            w.gpsValues(*r->pairedGps, r->pairedGps->altitude);
        else
            w.gpsBlank();
        out.raw(kBlankPrHgt);
        w.ozoneGroups(r);
        if (w.withUncertainty())
            w.uncertainty(*r);
        w.flagsColumn(r);
        out.endLine();
    }

    out.endLine();
    out.raw("Flight:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderFlt, false, w.withUncertainty());
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (!r->isOzone() || !r->pairedPtu || !w.flightRowPasses(r->time))
            continue;
        w.ozoneFlightParts(*r);
        if (k4.config.pressureInstalled)
            out.put("%9.1f", r->height);
        else
            out.raw("         ");
        w.ozoneGroups(r);
        if (w.withUncertainty())
            w.uncertainty(*r);
        w.flagsColumn(r);
        out.endLine();
    }
    out.raw(launchBurstSummary(k4));
    return out.finish();
}

bool writeWindExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    TextSink out(file);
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
        out.endLine();
    }
    return out.finish();
}

bool writeAllExport(const K4& k4, std::FILE* file)
{
    if (!file)
        return false;
    TextSink out(file);
    Writer w{k4, out};

    out.raw("Tropopauses:\n");
    for (const std::string& line : tropopauseLines(k4, findTropopauses(k4)))
        out.raw("  " + line + "\n");
    out.endLine();
    out.raw("Surface:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderSfc, true);
    for (const FlightRecord* r = k4.surfaceList.first; r; r = r->next)
        w.allSurfaceRow(*r);

    out.endLine();
    out.raw("Flight:\n");
    w.headerLine(kGpsHeaderExt, kGpsHeaderFlt, true);
    // Winds after the last record are not written.
    Writer::WindCursor winds{k4.windList.first};
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        w.allWindRows(winds, r->time);
        w.allFlightRow(*r);
    }
    out.raw(launchBurstSummary(k4));
    return out.finish();
}

} // namespace oz
