#include "WoudcExport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "DateTime.h"
#include "Export.h"
#include "Gaw268Profile.h"
#include "ProcessingMode.h"
#include "K4.h"
#include "Preferences.h"
#include "ProfileFile.h"
#include "Provenance.h"
#include "SondeMetadata.h"
#include "TextFormat.h"
#include "Utf8.h"

namespace oz {

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One line of valid UTF-8: control characters become blanks, bytes that are
// not UTF-8 the replacement character.
std::string oneUtf8Line(std::string_view text, bool& replaced)
{
    std::string out = validUtf8(text, &replaced);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

bool wordOrBlank(char c)
{
    return c == ' ' || c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// The archive's reader takes "#NAME" for a table wherever the "#" does not
// follow a blank, a letter or a digit: a blank before it keeps it text.
std::string noTableName(std::string text, bool& changed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '#' || i + 1 >= text.size() || text[i + 1] < 'A' || text[i + 1] > 'Z')
            continue;
        if (i > 0 && wordOrBlank(text[i - 1]))
            continue;
        text.insert(i, 1, ' ');
        changed = true;
        ++i;
    }
    return text;
}

std::string number(const char* format, double value)
{
    return formatC(format, value);
}

// The wind last passed at time, as the ozone rows pair their PTU and GPS.
const WindRecord* windAt(const K4& k4, double time, const WindRecord*& cursor)
{
    const WindRecord* last = nullptr;
    if (!cursor)
        cursor = k4.windList.first;
    for (const WindRecord* w = cursor; w && w->time <= time; w = w->next) {
        last = w;
        cursor = w;
    }
    return last && last->time <= time ? last : nullptr;
}

// A piece of the file name: a value with a slash must not make a folder of it.
std::string namePart(const std::string& text)
{
    std::string out = upper(text);
    for (char& c : out) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '-';
    }
    return out;
}

} // namespace

bool validWoudcVersion(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || text.size() > 16)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string woudcVersion(const std::string& asked, const std::string& settingsPath)
{
    if (!asked.empty())
        return asked;
    const std::string set = readWoudcPreferences(settingsPath).version;
    return set.empty() ? std::string(kWoudcDefaultVersion) : set;
}

std::string woudcField(std::string_view text, bool firstOfRow, std::string& warning)
{
    warning.clear();
    bool replaced = false;
    std::string v = oneUtf8Line(text, replaced);
    std::vector<std::string> why;
    if (replaced)
        why.emplace_back("bytes that are not UTF-8 written as U+FFFD");
    if (v.size() > kWoudcValueBytes) {
        std::size_t cut = kWoudcValueBytes;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80)
            --cut;
        v.resize(cut);
        why.push_back(formatC("cut to %zu bytes", cut));
    }
    // A row whose first value holds "*" is a comment to the archive's reader.
    if (firstOfRow && v.find('*') != std::string::npos) {
        for (char& c : v)
            if (c == '*')
                c = ' ';
        why.emplace_back("'*' written as a blank (it would make the row a comment)");
    }
    bool changed = false;
    const std::size_t first = v.find_first_not_of(' ');
    if (first != std::string::npos && v[first] == '#') {
        v.insert(0, 1, ' ');
        changed = true;
    }
    v = noTableName(v, changed);
    if (changed)
        why.emplace_back("a blank put before '#' (it would start a table)");
    if (v.find_first_of(",\"") != std::string::npos) {
        std::string quoted = "\"";
        for (const char c : v) {
            quoted += c;
            if (c == '"')
                quoted += '"';
        }
        v = quoted + "\"";
    }
    for (const std::string& w : why)
        warning += (warning.empty() ? "" : "; ") + w;
    return v;
}

std::string woudcComment(std::string_view line)
{
    bool replaced = false;
    bool changed = false;
    return noTableName(oneUtf8Line(line, replaced), changed);
}

std::string woudcFileName(const K4& k4, std::size_t slot, const FlightMetadata& meta)
{
    if (!k4.launchRecord || slot >= 4)
        return "";
    const DateTimeFields f = decodeDateTime(k4.launchRecord->time);
    return formatC("%04d%02d%02d", f.year, f.month, f.day) + ".ECC." + namePart(meta.instrumentModel) + "." +
           namePart(k4.config.ozonesondes[slot].serial) + "." + namePart(meta.agency) + ".csv";
}

bool profileRescaled(const K4& k4, std::size_t slot, const WoudcContent& content)
{
    return content.rescaleToReference && normalisationFactor(k4, slot) > 0.0;
}

namespace {

// The columns of the profile tables, in the guidebook's order (Table 3.3-3).
enum Column : std::size_t {
    Duration,
    Pressure,
    O3PartialPressure,
    Temperature,
    WindSpeed,
    WindDirection,
    LevelCode,
    GPHeight,
    RelativeHumidity,
    SampleTemperature,
    SondeCurrent,
    PumpMotorCurrent,
    PumpMotorVoltage,
    Latitude,
    Longitude,
    Height,
    kColumns
};

constexpr std::array<const char*, kColumns> kColumnNames = {
    "Duration",         "Pressure",          "O3PartialPressure", "Temperature",
    "WindSpeed",        "WindDirection",     "LevelCode",         "GPHeight",
    "RelativeHumidity", "SampleTemperature", "SondeCurrent",      "PumpMotorCurrent",
    "PumpMotorVoltage", "Latitude",          "Longitude",         "Height"};

// Form 1 has fewer columns, in its own order.
constexpr std::array kForm1Columns = {Pressure,  O3PartialPressure, Temperature, WindSpeed,        WindDirection,
                                      LevelCode, Duration,          GPHeight,    RelativeHumidity, SampleTemperature};

struct Row {
    std::array<std::string, kColumns> cells;
    double pressure = 0.0; // hPa; 0: none
};

// The archive's reference column instrument, "Dobson 131": its name, then its number.
struct ReferenceInstrument {
    std::string name;
    std::string number;
};

ReferenceInstrument referenceInstrument(const K4& k4)
{
    const std::string& instrument = k4.referenceInstrument;
    const std::size_t blank = instrument.find(' ');
    return {instrument.substr(0, blank), blank == std::string::npos ? std::string() : instrument.substr(blank + 1)};
}

// The mode's name as the processing knows it.
const char* processingName(const K4& k4)
{
    return processingModeName(k4.processing);
}

class WoudcWriter {
public:
    WoudcWriter(const K4& k4, std::size_t slot, const FlightMetadata& meta, const WoudcContent& content,
                std::vector<std::string>& warnings)
        : m_k4(k4), m_slot(slot), m_meta(meta), m_content(content), m_warnings(warnings)
    {
    }

    std::string text()
    {
        const bool form1 = m_content.form == 1;
        comments();
        metadataTables();
        flightSummaryTable();
        if (form1) {
            auxiliaryDataTable();
        } else {
            ozoneReferenceTable();
            preflightSummaryTable();
            radiosondeTable();
            samplingMethodTable();
        }
        const std::vector<Row> ascent = profileRows(true);
        profileTable("PROFILE", ascent);
        if (!form1)
            profileUncertaintyTable();
        if (m_content.descent && m_k4.burstRecord) {
            if (form1) {
                m_warnings.push_back("Form 1 has no table for the descent: the file is written without it (Form 2 "
                                     "carries it in #" +
                                     std::string(kWoudcDescentTable) + ").");
            } else if (const std::vector<Row> descent = profileRows(false); !descent.empty()) {
                profileTable(kWoudcDescentTable, descent);
            }
        }
        return m_out;
    }

private:
    // One value of a row, made safe; what changed is said once per field.
    std::string value(const char* table, const char* field, const std::string& text, bool firstOfRow = false)
    {
        std::string warning;
        std::string v = woudcField(text, firstOfRow, warning);
        if (!warning.empty())
            m_warnings.push_back(std::string(table) + "." + field + ": " + warning + ".");
        return v;
    }

    void table(const char* name, const char* fields, const std::string& row)
    {
        m_out += "\n#";
        m_out += name;
        m_out += "\n";
        m_out += fields;
        m_out += "\n";
        m_out += row;
        m_out += "\n";
    }

    void comments()
    {
        std::vector<std::string> lines = m_content.comments;
        const double factor = normalisationFactor(m_k4, m_slot);
        if (profileRescaled(m_k4, m_slot, m_content)) {
            lines.push_back(formatC("* The profile's O3PartialPressure is multiplied by the normalisation factor "
                                    "%.3f (the reference column %.1f DU over SondeTotalO3): it integrates to the "
                                    "reference, while IntegratedO3 and SondeTotalO3 stay the sonde's own.",
                                    factor, m_k4.referenceTotal));
        }
        if (!m_k4.config.pressureInstalled) {
            lines.emplace_back("* No pressure sensor: Pressure is derived from the GPS altitude, and GPHeight is "
                               "blank.");
        }
        for (const std::string& line : lines)
            m_out += woudcComment(line) + "\n";
        if (!m_out.empty())
            m_out += "\n";
    }

    void metadataTables()
    {
        const FlightConfig& c = m_k4.config;
        m_out += "#CONTENT\nClass,Category,Level,Form\n";
        m_out += formatC("WOUDC,OzoneSonde,1.0,%d\n", m_content.form == 1 ? 1 : 2);
        table("DATA_GENERATION", "Date,Agency,Version,ScientificAuthority",
              m_content.generated + "," + value("DATA_GENERATION", "Agency", m_meta.agency) + "," + m_content.version +
                  "," + value("DATA_GENERATION", "ScientificAuthority", m_meta.scientificAuthority));
        table("PLATFORM", "Type,ID,Name,Country,GAW_ID",
              "STN," + value("PLATFORM", "ID", m_meta.platformId) + "," +
                  value("PLATFORM", "Name", m_meta.platformName) + "," +
                  value("PLATFORM", "Country", upper(m_meta.country)) + "," +
                  value("PLATFORM", "GAW_ID", m_meta.gawId));
        table("INSTRUMENT", "Name,Model,Number",
              "ECC," + value("INSTRUMENT", "Model", m_meta.instrumentModel) + "," +
                  value("INSTRUMENT", "Number", c.ozonesondes[m_slot].serial));
        table("LOCATION", "Latitude,Longitude,Height",
              formatC("%.4f,%.4f,%.0f", c.stationLat, c.stationLon, c.stationAlt));
        const DateTimeFields launch = decodeDateTime(m_k4.launchRecord->time);
        table("TIMESTAMP", "UTCOffset,Date,Time",
              formatC("+00:00:00,%04d-%02d-%02d,%02d:%02d:%02d", launch.year, launch.month, launch.day, launch.hour,
                      launch.minute, launch.second));
    }

    // How the background current was taken off, named for the mode that did it.
    [[nodiscard]] std::string backgroundMethod() const
    {
        if (m_k4.processing == ProcessingMode::Trc)
            return std::string("Ib0 plus time-dependent slow current (") + processingName(m_k4) + ")";
        if (m_k4.processing == ProcessingMode::Gaw268)
            return std::string("Constant ") +
                   (m_k4.gawParameters.background == Gaw268::Background::Ib2 ? "ib2" : "Ib0") + " (" +
                   processingName(m_k4) + ")";
        return m_k4.config.backgroundTable.count > 0 ? "Pressure dependent" : "Constant";
    }

    // The background currents the computation used: Ib0, ib1, ib2 (uA); blank where it had none.
    [[nodiscard]] std::array<std::string, 3> backgrounds() const
    {
        if (m_k4.processing != ProcessingMode::Classic && m_slot < m_k4.gawInputs.size() &&
            m_k4.gawInputsLoaded[m_slot]) {
            const Gaw268::SondeInputs& in = m_k4.gawInputs[m_slot];
            return {number("%.4f", in.ib0), number("%.4f", in.ib1), in.ib2 >= 0.0 ? number("%.4f", in.ib2) : ""};
        }
        // The classic configuration holds one background, the one measured at
        // the launch site before the flight: the format's ib2.
        return {"", "", number("%.3f", m_k4.config.ozonesondes[m_slot].background)};
    }

    // The solution as the computation used it: the modern mode's inputs, else the station's values.
    [[nodiscard]] std::pair<std::string, std::string> solution() const
    {
        if (m_k4.processing != ProcessingMode::Classic && m_slot < m_k4.gawInputs.size() &&
            m_k4.gawInputsLoaded[m_slot]) {
            const Gaw268::SondeInputs& in = m_k4.gawInputs[m_slot];
            return {Gaw268::solutionName(in.solution), number("%.1f", in.solutionVolume)};
        }
        const auto& [type, volume] = m_content.sondeSolution[m_slot];
        return {type.empty() ? m_meta.solutionType : type, volume.empty() ? m_meta.solutionVolume : volume};
    }

    // The sonde's own columns; a co-located column given by the operator brings
    // its factor (reference / sonde total), blank without one.
    void flightSummaryTable()
    {
        const std::string integrated = number("%1.1f", m_k4.measuredOzone[m_slot]);
        const std::string total = number("%1.1f", m_k4.measuredOzone[m_slot] + m_k4.residualOzone[m_slot]);
        const double factor = normalisationFactor(m_k4, m_slot);
        // The format's sign, in both forms: negative for a factor calculated but not applied to the profile.
        const double signedFactor = profileRescaled(m_k4, m_slot, m_content) ? factor : -factor;
        const std::string factorText = factor > 0.0 ? number("%1.3f", signedFactor) : std::string();
        // The code names the residual's algorithm, not a normalisation.
        const char* code = !m_k4.burstRecord      ? kWoudcResidualNone
                           : m_k4.residualByTable ? kWoudcResidualOther
                                                  : kWoudcResidualConstantMixingRatio;
        if (m_content.form == 1) {
            const std::string referenceText = m_k4.referenceTotal > 0.0 ? number("%1.1f", m_k4.referenceTotal) : "";
            const ReferenceInstrument instrument = referenceInstrument(m_k4);
            table("FLIGHT_SUMMARY",
                  "IntegratedO3,CorrectionCode,SondeTotalO3,CorrectionFactor,TotalO3,WLCode,ObsType,Instrument,Number",
                  integrated + "," + code + "," + total + "," + factorText + "," + referenceText + ",,," +
                      value("FLIGHT_SUMMARY", "Instrument", instrument.name) + "," +
                      value("FLIGHT_SUMMARY", "Number", instrument.number));
            return;
        }
        table("FLIGHT_SUMMARY",
              "IntegratedO3,CorrectionCode,SondeTotalO3,NormalizationFactor,BackgroundCorrection,"
              "SampleTemperatureType",
              integrated + "," + code + "," + total + "," + factorText + "," +
                  value("FLIGHT_SUMMARY", "BackgroundCorrection", backgroundMethod()) + ",Pump");
    }

    void ozoneReferenceTable()
    {
        if (!(m_k4.referenceTotal > 0.0))
            return;
        const ReferenceInstrument instrument = referenceInstrument(m_k4);
        table("OZONE_REFERENCE", "Name,Model,Number,Version,TotalO3,WLCode,ObsType,UTC_Mean",
              value("OZONE_REFERENCE", "Name", instrument.name, true) + ",," +
                  value("OZONE_REFERENCE", "Number", instrument.number) + ",," + number("%1.1f", m_k4.referenceTotal) +
                  ",,,");
    }

    // Form 1 keeps the flow as the configuration has it, s per 100 ml, as the archive's Form 1 files do.
    void auxiliaryDataTable()
    {
        const std::array<std::string, 3> ib = backgrounds();
        table("AUXILIARY_DATA", "MeteoSonde,ib1,ib2,PumpRate,BackgroundCorr,SampleTemperatureType,MinutesGroundO3",
              value("AUXILIARY_DATA", "MeteoSonde", m_meta.radiosondeModel, true) + "," + ib[1] + "," + ib[2] + "," +
                  number("%.2f", m_k4.config.ozonesondes[m_slot].flowTime) + "," +
                  value("AUXILIARY_DATA", "BackgroundCorr", backgroundMethod()) + ",Pump,");
    }

    // The flow rate in cm3/min, as the guidebook defines PumpFlowRate.
    void preflightSummaryTable()
    {
        const std::array<std::string, 3> ib = backgrounds();
        const auto [type, volume] = solution();
        const double flowTime = m_k4.config.ozonesondes[m_slot].flowTime;
        table("PREFLIGHT_SUMMARY", "Ib0,ib1,ib2,SolutionType,SolutionVolume,PumpFlowRate,OzoneSondeResponseTime",
              ib[0] + "," + ib[1] + "," + ib[2] + "," + value("PREFLIGHT_SUMMARY", "SolutionType", type) + "," +
                  value("PREFLIGHT_SUMMARY", "SolutionVolume", volume) + "," +
                  (flowTime > 0.0 ? number("%.2f", 6000.0 / flowTime) : "") + ",");
    }

    void radiosondeTable()
    {
        if (m_meta.radiosondeMaker.empty() && m_meta.radiosondeModel.empty())
            return;
        table("RADIOSONDE", "Manufacturer,Model,Number",
              value("RADIOSONDE", "Manufacturer", m_meta.radiosondeMaker, true) + "," +
                  value("RADIOSONDE", "Model", m_meta.radiosondeModel) + "," +
                  value("RADIOSONDE", "Number", m_k4.config.sondeId));
    }

    void samplingMethodTable()
    {
        table("SAMPLING_METHOD",
              "TypeOzoneFreeAir,CorrectionWettingFlow,SurfaceOzone,DurationSurfaceOzoneExposure,LengthBG,"
              "WMOTropopausePressure,BurstOzonePressure,GroundEquipment,ProcessingSoftware",
              ",,,,,,," + value("SAMPLING_METHOD", "GroundEquipment", m_meta.groundEquipment) + ",ozproc " +
                  kExportVersion);
    }

    // What the profile's ozone is multiplied by: the normalisation factor when
    // the operator asked for it, else 1.
    [[nodiscard]] double profileScale() const
    {
        return profileRescaled(m_k4, m_slot, m_content) ? normalisationFactor(m_k4, m_slot) : 1.0;
    }

    // The rows of the ozonesonde from the launch to the burst (ascent) or after
    // it (descent), at the ozone records' times.
    std::vector<Row> profileRows(bool ascent)
    {
        const FlightConfig& c = m_k4.config;
        const double scale = profileScale();
        std::vector<Row> rows;
        const double start = m_k4.launchRecord->time;
        const double burst = m_k4.burstRecord ? m_k4.burstRecord->time : 0.0;
        const WindRecord* windCursor = nullptr;
        for (const FlightRecord* r = m_k4.flightList.first; r; r = r->next) {
            if (!r->isOzone() || r->ozonesonde != m_slot + 1 || !r->pairedPtu || r->time < start)
                continue;
            if (ascent && m_k4.burstRecord && r->time > burst)
                break;
            if (!ascent && r->time <= burst)
                continue;
            Row row;
            auto& cell = row.cells;
            const double p = c.pressureInstalled ? r->pressure : r->gpsPressure;
            if (p > 0.0) {
                row.pressure = p;
                cell[Pressure] = number("%.2f", p);
            }
            // mPa from the nb the ozone export prints, so both files agree to the digit.
            if (r->ozonePressure != kInvalidOzone)
                cell[O3PartialPressure] =
                    number("%.3f", std::strtod(number("%.2f", r->ozonePressure).c_str(), nullptr) / 10.0 * scale);
            cell[Temperature] = number("%.2f", r->temperature);
            cell[RelativeHumidity] = number("%.1f", r->humidity);
            cell[Duration] = formatC("%lld", static_cast<long long>(diffWholeSeconds(start, r->time)));
            if (c.pressureInstalled)
                cell[GPHeight] = number("%.1f", r->height);
            cell[SampleTemperature] = number("%.1f", r->pumpTemperature);
            if (c.gpsInstalled) {
                if (const WindRecord* w = windAt(m_k4, r->time, windCursor)) {
                    cell[WindSpeed] = number("%.1f", w->speed);
                    cell[WindDirection] = number("%.0f", w->direction);
                }
            }
            cell[SondeCurrent] = number("%.3f", r->cellCurrent);
            cell[PumpMotorCurrent] = number("%.0f", r->pumpCurrent);
            cell[PumpMotorVoltage] = number("%.1f", r->battery);
            if (c.gpsInstalled && r->pairedGps) {
                cell[Latitude] = number("%.5f", r->pairedGps->latitude);
                cell[Longitude] = number("%.5f", r->pairedGps->longitude);
                cell[Height] = number("%.1f", r->gpsAltitude);
            }
            rows.push_back(std::move(row));
        }
        if (ascent)
            levelCodes(rows);
        return rows;
    }

    // 1 at the row nearest (in log pressure) each standard level the ascent
    // passes, 2 at the surface (the launch row), 3 for both. The other rows
    // stay blank: the tropopause and the inflection points are not looked for,
    // so "none" (0) cannot be said of them.
    static void levelCodes(std::vector<Row>& rows)
    {
        if (rows.empty())
            return;
        std::vector<int> code(rows.size(), 0);
        double highest = 0.0;
        double lowest = 0.0;
        for (const Row& r : rows) {
            if (!(r.pressure > 0.0))
                continue;
            highest = highest > 0.0 ? std::max(highest, r.pressure) : r.pressure;
            lowest = lowest > 0.0 ? std::min(lowest, r.pressure) : r.pressure;
        }
        for (const double level : kWoudcStandardLevels) {
            if (!(highest > 0.0) || level > highest || level < lowest)
                continue;
            std::size_t best = rows.size();
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!(rows[i].pressure > 0.0))
                    continue;
                if (best == rows.size() ||
                    std::abs(std::log(rows[i].pressure / level)) < std::abs(std::log(rows[best].pressure / level)))
                    best = i;
            }
            if (best < rows.size())
                code[best] |= 1;
        }
        code[0] |= 2;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (code[i] != 0)
                rows[i].cells[LevelCode] = std::to_string(code[i]);
    }

    [[nodiscard]] std::string fieldLine() const
    {
        std::string line;
        if (m_content.form == 1) {
            for (const Column c : kForm1Columns)
                line += std::string(line.empty() ? "" : ",") + kColumnNames[c];
        } else {
            for (const char* name : kColumnNames)
                line += std::string(line.empty() ? "" : ",") + name;
        }
        return line;
    }

    [[nodiscard]] std::string rowLine(const Row& row) const
    {
        std::string line;
        if (m_content.form == 1) {
            for (std::size_t i = 0; i < kForm1Columns.size(); ++i)
                line += (i ? "," : "") + row.cells[kForm1Columns[i]];
        } else {
            for (std::size_t i = 0; i < kColumns; ++i)
                line += (i ? "," : "") + row.cells[i];
        }
        return line;
    }

    void profileTable(const char* name, const std::vector<Row>& rows)
    {
        m_out += "\n#";
        m_out += name;
        m_out += "\n" + fieldLine() + "\n";
        for (const Row& row : rows)
            m_out += rowLine(row) + "\n";
    }

    // The modern mode only: the standard uncertainty of each #PROFILE row's
    // ozone (mPa), row for row with it, at its Duration; the other fields stay empty.
    void profileUncertaintyTable()
    {
        const std::size_t slot = m_slot;
        if (!isModernProcessing(m_k4.processing) || slot >= m_k4.gaw268.size() || !m_k4.gaw268[slot].computed ||
            !m_k4.launchRecord)
            return;
        const double scale = profileScale();
        const double start = m_k4.launchRecord->time;
        std::vector<Row> rows;
        for (const FlightRecord* r = m_k4.flightList.first; r; r = r->next) {
            if (!r->isOzone() || r->ozonesonde != slot + 1 || !r->pairedPtu || r->time < start)
                continue;
            if (m_k4.burstRecord && r->time > m_k4.burstRecord->time)
                break;
            Row row;
            const Gaw268Level* l = m_k4.gaw268Level(*r);
            if (l && r->ozonePressure != kInvalidOzone)
                row.cells[O3PartialPressure] = number("%.3f", l->uncertainty / 10.0 * scale);
            row.cells[Duration] = formatC("%lld", static_cast<long long>(diffWholeSeconds(start, r->time)));
            rows.push_back(std::move(row));
        }
        profileTable("PROFILE_UNCERTAINTY", rows);
    }

    const K4& m_k4;
    std::size_t m_slot;
    const FlightMetadata& m_meta;
    const WoudcContent& m_content;
    std::vector<std::string>& m_warnings;
    std::string m_out;
};

} // namespace

std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta, const WoudcContent& content,
                      std::vector<std::string>& warnings)
{
    return WoudcWriter(k4, slot, meta, content, warnings).text();
}

std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta, const WoudcContent& content)
{
    std::vector<std::string> warnings;
    return woudcText(k4, slot, meta, content, warnings);
}

ExportOutcome writeWoudcFiles(const K4& k4, const ExportRequest& request)
{
    ExportOutcome outcome;
    const FlightMetadata meta = readFlightMetadata(request.settingsPath, metadataSidecarPath(request.configPath));
    outcome.message = missingMetadata(meta);
    const std::string version = woudcVersion(request.woudcVersion, request.settingsPath);
    if (outcome.message.empty() && !validWoudcVersion(version))
        outcome.message = "The WOUDC data version '" + version +
                          "' is not of the form major.minor (e.g. 1.0, 1.1, 2.0): set [woudc] version in the "
                          "settings or give --woudc-version.";
    if (outcome.message.empty() && (!k4.launchRecord || !k4.launchDetected))
        outcome.message = "Launch not detected: an archive file starts at the launch. Check the launch rule and "
                          "compute the flight again.";
    if (!outcome.message.empty()) {
        outcome.result = ExportResult::MissingValue;
        return outcome;
    }
    WoudcContent content;
    content.form = request.form == 0 ? kWoudcDefaultForm : request.form;
    content.version = version;
    content.rescaleToReference = request.rescaleToReference;
    content.descent = request.descent;
    const ProfileReader sidecar(metadataSidecarPath(request.configPath));
    for (int k = 0; k < 4; ++k) {
        const std::string section = sondeMetadataSection(k);
        content.sondeSolution[k] = {sidecar.readString(section, "solutionType", "", 256),
                                    sidecar.readString(section, "solutionVolume", "", 256)};
    }
    // How the file was made, as its comments; the date it was made, from the same time.
    ProvenanceRun run = flightProvenanceRun(k4, request.rawPath, request.configPath, request.settingsPath);
    run.processedUtc = request.processedUtc.empty() ? provenanceTimeNow() : request.processedUtc;
    run.surfaceReplaced = request.surfaceReplaced;
    run.profileRescaled = request.rescaleToReference && k4.referenceTotal > 0.0;
    run.woudcVersion = version;
    content.generated = run.processedUtc.substr(0, 10);
    content.comments = provenanceComments(buildProvenance(k4, run));
    bool descentSaid = false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (k4.config.ozonesondes[k].serial.empty())
            continue;
        const std::string path = (std::filesystem::path(request.folder) / woudcFileName(k4, k, meta)).string();
        if (request.mayWrite && !request.mayWrite(path))
            continue;
        std::vector<std::string> warnings;
        const std::string text = woudcText(k4, k, meta, content, warnings);
        for (const std::string& w : warnings) {
            // The form's missing table is the flight's, said once.
            const bool descent = w.rfind("Form 1 has no table", 0) == 0;
            if (descent && descentSaid)
                continue;
            descentSaid = descentSaid || descent;
            outcome.warnings.push_back(descent ? w : path + ": " + w);
        }
        if (!writeExportText(path, text, outcome))
            return outcome;
    }
    return outcome;
}

} // namespace oz
