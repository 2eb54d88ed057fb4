#include "BatchSummary.h"

#include <cmath>

#include "DateTime.h"
#include "Export.h"
#include "K4.h"
#include "TextFormat.h"
#include "Utf8.h"

namespace oz {

namespace {

std::string utcText(double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    return formatC("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day, f.hour, f.minute, f.second,
                   f.millisecond);
}

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string q = "\"";
    for (char c : text) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// JSON is UTF-8: a file name with other bytes is written with U+FFFD in their place.
std::string jsonString(const std::string& text)
{
    std::string q = "\"";
    for (char c : validUtf8(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (u < 0x20)
            q += formatC("\\u%04x", u);
        else
            q += c;
    }
    return q + "\"";
}

std::string number(const std::optional<double>& v, const char* format)
{
    // inf or nan is no number of a CSV column nor of JSON: left empty.
    return v && std::isfinite(*v) ? formatC(format, *v) : std::string();
}

std::string count(const std::optional<std::uint64_t>& v)
{
    return v ? std::to_string(*v) : std::string();
}

// The columns in order: name, the cell's text, whether JSON writes it as a number.
struct Cell {
    const char* name;
    std::string text;
    bool numeric;
};

std::vector<Cell> cells(const SummaryRow& r)
{
    return {
        {"file", r.file, false},
        {"station", r.station, false},
        {"launch_utc", r.launchUtc, false},
        {"burst_utc", r.burstUtc, false},
        {"burst_hpa", number(r.burstPressure, "%.2f"), true},
        {"burst_m", number(r.burstAltitude, "%.0f"), true},
        {"ozonesonde", r.ozonesonde > 0 ? std::to_string(r.ozonesonde) : std::string(), true},
        {"serial", r.serial, false},
        {"measured_du", number(r.measured, "%.1f"), true},
        {"residual_du", number(r.residual, "%.1f"), true},
        {"total_du", number(r.total, "%.1f"), true},
        {"residual_method", r.residualMethod, false},
        {"gaw268_measured_du", number(r.gaw268Measured, "%.1f"), true},
        {"gaw268_total_du", number(r.gaw268Total, "%.1f"), true},
        {"gaw268_total_uncertainty_du", number(r.gaw268TotalUncertainty, "%.1f"), true},
        {"reference_du", number(r.referenceTotal, "%.1f"), true},
        {"reference_instrument", r.referenceInstrument, false},
        {"normalisation_factor", number(r.normalisationFactor, "%.3f"), true},
        {"lines_skipped", count(r.linesSkipped), true},
        {"spikes_removed", count(r.spikesRemoved), true},
        {"gps_frames_without_fix", count(r.gpsWithoutFix), true},
        {"status", flightStatusName(r.status), false},
        {"messages", r.messages, false},
    };
}

} // namespace

const char* flightStatusName(FlightStatus status)
{
    switch (status) {
    case FlightStatus::Ok:
        return "ok";
    case FlightStatus::Skipped:
        return "skipped";
    case FlightStatus::Warnings:
        return "computed with warnings";
    case FlightStatus::ComputeFailed:
        return "failed to compute";
    case FlightStatus::LoadFailed:
        return "failed to load";
    }
    return "";
}

bool flightFailed(FlightStatus status)
{
    return status == FlightStatus::ComputeFailed || status == FlightStatus::LoadFailed;
}

void fillGaw268Columns(const K4& k4, std::size_t k, SummaryRow& row)
{
    row.gaw268Measured.reset();
    row.gaw268Total.reset();
    row.gaw268TotalUncertainty.reset();
    if (!isModernProcessing(k4.processing) || k >= k4.gaw268.size() || !k4.gaw268[k].computed)
        return;
    const Gaw268Sonde& g = k4.gaw268[k];
    row.gaw268Measured = g.measured;
    row.gaw268Total = g.total();
    row.gaw268TotalUncertainty = g.totalUncertainty();
}

std::vector<SummaryRow> summaryRows(const K4& k4, const std::string& file, FlightStatus status,
                                    const std::string& messages)
{
    SummaryRow base;
    base.file = file;
    base.status = status;
    base.messages = messages;
    base.station = k4.config.stationName;
    if (k4.launchRecord && k4.launchDetected)
        base.launchUtc = utcText(k4.launchRecord->time);
    if (const FlightRecord* b = k4.burstRecord) {
        base.burstUtc = utcText(b->time);
        if (b->isPtu() || b->isOzone()) {
            base.burstPressure = b->pressure;
            base.burstAltitude = b->height;
        } else {
            base.burstPressure = b->gpsPressure;
            base.burstAltitude = b->altitude;
        }
    }
    base.linesSkipped = k4.importReport.skippedLines();
    base.spikesRemoved = k4.importReport[ImportSkip::PressureSpike].count;
    std::uint64_t noFix = 0;
    for (const RecordList* list : {&k4.surfaceList, &k4.flightList})
        for (const FlightRecord* r = list->first; r; r = r->next)
            noFix += r->isGps() && !r->hasFix() ? 1 : 0;
    base.gpsWithoutFix = noFix;
    if (k4.referenceTotal > 0.0) {
        base.referenceTotal = k4.referenceTotal;
        base.referenceInstrument = k4.referenceInstrument;
    }

    std::vector<SummaryRow> rows;
    const bool computed = status != FlightStatus::ComputeFailed;
    for (std::size_t k = 0; k < 4; ++k) {
        const OzonesondeCal& s = k4.config.ozonesondes[k];
        if (s.serial.empty())
            continue;
        SummaryRow row = base;
        row.ozonesonde = static_cast<int>(k + 1);
        row.serial = s.serial;
        if (computed) {
            row.measured = k4.measuredOzone[k];
            row.residual = k4.residualOzone[k];
            row.total = k4.measuredOzone[k] + k4.residualOzone[k];
            row.residualMethod = k4.residualByTable ? "TABLE" : "CMR";
            if (k4.referenceTotal > 0.0)
                if (const double factor = normalisationFactor(k4, k); factor > 0.0)
                    row.normalisationFactor = factor;
            fillGaw268Columns(k4, k, row);
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty())
        rows.push_back(base);
    return rows;
}

void writeSummaryHeader(std::ostream& out, SummaryFormat format)
{
    if (format != SummaryFormat::Csv)
        return;
    std::string line;
    for (const Cell& c : cells(SummaryRow{})) {
        if (!line.empty())
            line += ',';
        line += c.name;
    }
    out << line << "\r\n";
}

void writeSummaryRow(std::ostream& out, SummaryFormat format, const SummaryRow& row)
{
    std::string line;
    if (format == SummaryFormat::Csv) {
        for (const Cell& c : cells(row)) {
            if (!line.empty())
                line += ',';
            line += csvField(c.text);
        }
        out << line << "\r\n";
        return;
    }
    for (const Cell& c : cells(row)) {
        line += line.empty() ? "{" : ",";
        line += jsonString(c.name) + ":";
        line += c.text.empty() && c.numeric ? "null" : c.numeric ? c.text : jsonString(c.text);
    }
    // JSON Lines: one object a line, "\n" only.
    out << line << "}\n";
}

} // namespace oz
