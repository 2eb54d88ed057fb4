#include "WoudcExport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "DateTime.h"
#include "Export.h"
#include "K4.h"
#include "Provenance.h"
#include "TextFormat.h"

namespace oz {

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A field must not break its row.
std::string field(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c == ',' || static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return out;
}

void table(std::string& out, const char* name, const char* fields, const std::string& row)
{
    out += "\n#";
    out += name;
    out += "\n";
    out += fields;
    out += "\n";
    out += row;
    out += "\n";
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

std::string woudcFileName(const K4& k4, std::size_t slot, const FlightMetadata& meta)
{
    if (!k4.launchRecord || slot >= 4)
        return "";
    const DateTimeFields f = decodeDateTime(k4.launchRecord->time);
    return formatC("%04d%02d%02d", f.year, f.month, f.day) + ".ECC." + namePart(meta.instrumentModel) + "." +
           namePart(k4.config.ozonesondes[slot].serial) + "." + namePart(meta.agency) + ".csv";
}

namespace {

// The instrument of the reference column, "Dobson 131": its name, then its number.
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

void metadataTables(std::string& out, const K4& k4, std::size_t slot, const FlightMetadata& meta,
                    const WoudcContent& content)
{
    const FlightConfig& c = k4.config;
    out += "#CONTENT\nClass,Category,Level,Form\n";
    out += formatC("WOUDC,OzoneSonde,1.0,%d\n", content.form == 1 ? 1 : 2);
    table(out, "DATA_GENERATION", "Date,Agency,Version,ScientificAuthority",
          content.generated + "," + field(meta.agency) + ",1.0," + field(meta.scientificAuthority));
    table(out, "PLATFORM", "Type,ID,Name,Country,GAW_ID",
          "STN," + field(meta.platformId) + "," + field(meta.platformName) + "," + field(upper(meta.country)) + "," +
              field(meta.gawId));
    table(out, "INSTRUMENT", "Name,Model,Number",
          "ECC," + field(meta.instrumentModel) + "," + field(c.ozonesondes[slot].serial));
    table(out, "LOCATION", "Latitude,Longitude,Height",
          formatC("%.4f,%.4f,%.0f", c.stationLat, c.stationLon, c.stationAlt));
    const DateTimeFields launch = decodeDateTime(k4.launchRecord->time);
    table(out, "TIMESTAMP", "UTCOffset,Date,Time",
          formatC("+00:00:00,%04d-%02d-%02d,%02d:%02d:%02d", launch.year, launch.month, launch.day, launch.hour,
                  launch.minute, launch.second));
}

// The sonde's own columns; a co-located column given by the operator brings
// its factor (reference / sonde total), blank without one.
void flightSummaryTable(std::string& out, const K4& k4, std::size_t slot, const WoudcContent& content)
{
    const std::string integrated = number("%1.1f", k4.measuredOzone[slot]);
    const std::string total = number("%1.1f", k4.measuredOzone[slot] + k4.residualOzone[slot]);
    const double factor = normalisationFactor(k4, slot);
    // The code names the residual's algorithm, not a normalisation.
    const char* code = !k4.burstRecord      ? kWoudcResidualNone
                       : k4.residualByTable ? kWoudcResidualOther
                                            : kWoudcResidualConstantMixingRatio;
    if (content.form == 1) {
        const std::string factorText = factor > 0.0 ? number("%1.3f", factor) : std::string();
        const std::string referenceText = k4.referenceTotal > 0.0 ? number("%1.1f", k4.referenceTotal) : "";
        const ReferenceInstrument instrument = referenceInstrument(k4);
        table(out, "FLIGHT_SUMMARY",
              "IntegratedO3,CorrectionCode,SondeTotalO3,CorrectionFactor,TotalO3,WLCode,ObsType,Instrument,Number",
              integrated + "," + code + "," + total + "," + factorText + "," + referenceText + ",,," +
                  field(instrument.name) + "," + field(instrument.number));
        return;
    }
    // The format's sign: negative for a factor calculated but not applied to the profile.
    const double applied = profileRescaled(k4, slot, content) ? factor : -factor;
    const std::string factorText = factor > 0.0 ? number("%1.3f", applied) : std::string();
    table(out, "FLIGHT_SUMMARY",
          "IntegratedO3,CorrectionCode,SondeTotalO3,NormalizationFactor,BackgroundCorrection,SampleTemperatureType",
          integrated + "," + code + "," + total + "," + factorText + ",Constant,Pump");
}

void ozoneReferenceTable(std::string& out, const K4& k4)
{
    if (!(k4.referenceTotal > 0.0))
        return;
    const ReferenceInstrument instrument = referenceInstrument(k4);
    table(out, "OZONE_REFERENCE", "Name,Model,Number,Version,TotalO3,WLCode,ObsType,UTC_Mean",
          field(instrument.name) + ",," + field(instrument.number) + ",," + number("%1.1f", k4.referenceTotal) + ",,,");
}

void auxiliaryDataTable(std::string& out, const OzonesondeCal& sonde, const FlightMetadata& meta)
{
    table(out, "AUXILIARY_DATA", "MeteoSonde,ib1,ib2,PumpRate,BackgroundCorr,SampleTemperatureType,MinutesGroundO3",
          field(meta.radiosondeModel) + "," + number("%.3f", sonde.background) + ",," + number("%.2f", sonde.flowTime) +
              ",Constant,Pump,");
}

void preflightSummaryTable(std::string& out, const OzonesondeCal& sonde, const FlightMetadata& meta)
{
    table(out, "PREFLIGHT_SUMMARY", "Ib0,ib1,ib2,SolutionType,SolutionVolume,PumpFlowRate,OzoneSondeResponseTime",
          "," + number("%.3f", sonde.background) + ",," + field(meta.solutionType) + "," + field(meta.solutionVolume) +
              "," + number("%.2f", sonde.flowTime) + ",");
}

void radiosondeTable(std::string& out, const K4& k4, const FlightMetadata& meta)
{
    if (!meta.radiosondeMaker.empty() || !meta.radiosondeModel.empty())
        table(out, "RADIOSONDE", "Manufacturer,Model,Number",
              field(meta.radiosondeMaker) + "," + field(meta.radiosondeModel) + "," + field(k4.config.sondeId));
}

void samplingMethodTable(std::string& out, const FlightMetadata& meta)
{
    if (!meta.groundEquipment.empty())
        table(out, "SAMPLING_METHOD", "GroundEquipment,ProcessingSoftware", field(meta.groundEquipment) + ",ozproc");
}

const char* profileFields(int form)
{
    return form == 1 ? "Pressure,O3PartialPressure,Temperature,WindSpeed,WindDirection,LevelCode,Duration,GPHeight,"
                       "RelativeHumidity,SampleTemperature"
                     : "Duration,Pressure,O3PartialPressure,Temperature,WindSpeed,WindDirection,LevelCode,GPHeight,"
                       "RelativeHumidity,SampleTemperature,SondeCurrent,Latitude,Longitude,PumpMotorCurrent,"
                       "PumpMotorVoltage,Height";
}

// What the profile's ozone is multiplied by: the normalisation factor when the
// operator asked for it, else 1.
double profileScale(const K4& k4, std::size_t slot, const WoudcContent& content)
{
    return profileRescaled(k4, slot, content) ? normalisationFactor(k4, slot) : 1.0;
}

// gaw268 only: the standard uncertainty of each #PROFILE row's ozone (mPa),
// row for row with it, at its Duration; the other fields stay empty.
void profileUncertaintyTable(std::string& out, const K4& k4, std::size_t slot, const WoudcContent& content)
{
    if (!isModernProcessing(k4.processing) || slot >= k4.gaw268.size() || !k4.gaw268[slot].computed || !k4.launchRecord)
        return;
    const double scale = profileScale(k4, slot, content);
    const double start = k4.launchRecord->time;
    std::string rows;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonesonde != slot + 1 || !r->pairedPtu || r->time < start)
            continue;
        if (k4.burstRecord && r->time > k4.burstRecord->time)
            break;
        const Gaw268Level* l = k4.gaw268Level(*r);
        const std::string u =
            l && r->ozonePressure != kInvalidOzone ? number("%.3f", l->uncertainty / 10.0 * scale) : "";
        rows +=
            formatC("%lld", static_cast<long long>(diffWholeSeconds(start, r->time))) + ",," + u + ",,,,,,,,,,,,,\n";
    }
    out += "\n#PROFILE_UNCERTAINTY\n";
    out += profileFields(2);
    out += "\n";
    out += rows;
}

// The rows of ozonesonde slot from the launch to the burst (ascent) or after
// it (descent), at the ozone records' times.
void profileTable(std::string& out, const char* name, const K4& k4, std::size_t slot, const WoudcContent& content,
                  bool ascent)
{
    const FlightConfig& c = k4.config;
    const bool form1 = content.form == 1;
    const double scale = profileScale(k4, slot, content);
    std::string rows;
    const double start = k4.launchRecord->time;
    const double burst = k4.burstRecord ? k4.burstRecord->time : 0.0;
    const WindRecord* windCursor = nullptr;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (!r->isOzone() || r->ozonesonde != slot + 1 || !r->pairedPtu || r->time < start)
            continue;
        if (ascent && k4.burstRecord && r->time > burst)
            break;
        if (!ascent && r->time <= burst)
            continue;
        const double p = c.pressureInstalled ? r->pressure : r->gpsPressure;
        const std::string pressure = p > 0.0 ? number("%.2f", p) : "";
        // mPa from the nb the ozone export prints, so both files agree to the digit.
        const std::string o3 =
            r->ozonePressure == kInvalidOzone
                ? ""
                : number("%.3f", std::strtod(number("%.2f", r->ozonePressure).c_str(), nullptr) / 10.0 * scale);
        const std::string temperature = number("%.2f", r->temperature);
        const std::string humidity = number("%.1f", r->humidity);
        const std::string duration = formatC("%lld", static_cast<long long>(diffWholeSeconds(start, r->time)));
        const std::string gpHeight = c.pressureInstalled ? number("%.1f", r->height) : "";
        const std::string sample = number("%.1f", r->pumpTemperature);
        std::string speed;
        std::string direction;
        if (c.gpsInstalled) {
            if (const WindRecord* w = windAt(k4, r->time, windCursor)) {
                speed = number("%.1f", w->speed);
                direction = number("%.0f", w->direction);
            }
        }
        if (form1) {
            rows += pressure + "," + o3 + "," + temperature + "," + speed + "," + direction + ",," + duration + "," +
                    gpHeight + "," + humidity + "," + sample + "\n";
            continue;
        }
        std::string latitude;
        std::string longitude;
        std::string height;
        if (c.gpsInstalled && r->pairedGps) {
            latitude = number("%.5f", r->pairedGps->latitude);
            longitude = number("%.5f", r->pairedGps->longitude);
            height = number("%.1f", r->gpsAltitude);
        }
        rows += duration + "," + pressure + "," + o3 + "," + temperature + "," + speed + "," + direction + ",," +
                gpHeight + "," + humidity + "," + sample + "," + number("%.3f", r->cellCurrent) + "," + latitude + "," +
                longitude + "," + number("%.0f", r->pumpCurrent) + "," + number("%.1f", r->battery) + "," + height +
                "\n";
    }
    if (!ascent && rows.empty())
        return;
    out += "\n#";
    out += name;
    out += "\n";
    out += profileFields(content.form);
    out += "\n";
    out += rows;
}

} // namespace

bool profileRescaled(const K4& k4, std::size_t slot, const WoudcContent& content)
{
    return content.rescaleToReference && normalisationFactor(k4, slot) > 0.0;
}

std::string woudcText(const K4& k4, std::size_t slot, const FlightMetadata& meta, const WoudcContent& content)
{
    const OzonesondeCal& sonde = k4.config.ozonesondes[slot];
    std::string out;
    // File comments go before the first table.
    for (const std::string& line : content.comments)
        out += line + "\n";
    if (!out.empty())
        out += "\n";
    metadataTables(out, k4, slot, meta, content);
    flightSummaryTable(out, k4, slot, content);
    if (content.form == 1) {
        auxiliaryDataTable(out, sonde, meta);
    } else {
        ozoneReferenceTable(out, k4);
        preflightSummaryTable(out, sonde, meta);
        radiosondeTable(out, k4, meta);
        samplingMethodTable(out, meta);
    }
    profileTable(out, "PROFILE", k4, slot, content, true);
    if (content.form != 1)
        profileUncertaintyTable(out, k4, slot, content);
    if (content.descent && k4.burstRecord)
        profileTable(out, kWoudcDescentTable, k4, slot, content, false);
    return out;
}

ExportOutcome writeWoudcFiles(const K4& k4, const ExportRequest& request)
{
    ExportOutcome outcome;
    FlightMetadata meta = readFlightMetadata(request.settingsPath, metadataSidecarPath(request.configPath));
    if (meta.platformName.empty())
        meta.platformName = k4.config.stationName;
    outcome.message = missingMetadata(meta);
    if (outcome.message.empty() && (!k4.launchRecord || !k4.launchDetected))
        outcome.message = "Launch not detected: an archive file starts at the launch. Check the launch rule and "
                          "compute the flight again.";
    if (!outcome.message.empty()) {
        outcome.result = ExportResult::MissingValue;
        return outcome;
    }
    WoudcContent content;
    content.form = request.form == 0 ? kWoudcDefaultForm : request.form;
    content.rescaleToReference = request.rescaleToReference;
    content.descent = request.descent;
    // How the file was made, as its comments; the date it was made, from the same time.
    ProvenanceRun run = flightProvenanceRun(k4, request.rawPath, request.configPath, request.settingsPath);
    run.processedUtc = request.processedUtc.empty() ? provenanceTimeNow() : request.processedUtc;
    run.surfaceReplaced = request.surfaceReplaced;
    run.profileRescaled = request.rescaleToReference && k4.referenceTotal > 0.0;
    content.generated = run.processedUtc.substr(0, 10);
    content.comments = provenanceComments(buildProvenance(k4, run));
    for (std::size_t k = 0; k < 4; ++k) {
        if (k4.config.ozonesondes[k].serial.empty())
            continue;
        const std::string path = (std::filesystem::path(request.folder) / woudcFileName(k4, k, meta)).string();
        if (request.mayWrite && !request.mayWrite(path))
            continue;
        if (!writeExportText(path, woudcText(k4, k, meta, content), outcome))
            return outcome;
    }
    return outcome;
}

} // namespace oz
