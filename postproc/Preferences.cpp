#include "Preferences.h"

#include <cctype>
#include <cstdio>

#include "FlightMetadata.h"
#include "K4.h"
#include "Numbers.h"
#include "ProfileFile.h"

namespace oz {

namespace {

constexpr std::size_t kValueBuffer = 256;
constexpr const char* kRescaleKey = "rescaleToReference";
constexpr const char* kDescentKey = "descent";
constexpr const char* kVersionKey = "version";

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value a field shows after "format" and reads back as.
double shown(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return finiteDecimal(text).value_or(value);
}

double nonNegative(const std::string& text, double fallback)
{
    const std::optional<double> v = finiteDecimal(text);
    return v && *v >= 0.0 ? *v : fallback;
}

} // namespace

PostPreferences readPostPreferences(const std::string& settingsPath)
{
    const auto read = [&](const char* section, const char* key, const char* def) {
        return ProfileReadString(section, key, def, kValueBuffer, settingsPath);
    };
    PostPreferences p;
    p.launchByGps = lower(read("pref", "lDet", "ptu")) == "gps";
    p.launchAscentRate = shown("%1.2f", nonNegative(read("pref", "lDetVal", "-1.0"), 2.0));
    const std::string endFlt = read("pref", "endFlt", "");
    p.endAtPressure = endFlt.find('p') != std::string::npos;
    p.endAtAltitude = endFlt.find('a') != std::string::npos;
    p.endPressureField = shown("%1.2f", nonNegative(read("pref", "endFltPr", "0.0"), 0.0));
    p.endAltitudeField = shown("%1.1f", nonNegative(read("pref", "endFltAlt", "0.0"), 0.0));
    p.showAll = lower(read("pref", "showAll", "yes")) == "yes";
    p.filterField = shown("%1.1f", nonNegative(read("pref", "LPfilter", "0.0"), 0.0));
    p.residualByTable = lower(read("o3", "residual", "cmr")) != "cmr";
    p.residualTablePath = read("o3", "residualTable", "");
    // An unknown mode reads as classic, as any invalid value takes its default.
    if (!parseProcessingMode(lower(read("pref", "processing", "classic")), p.processing))
        p.processing = ProcessingMode::Classic;
    p.climatologyPath = read("pref", "climatology", "");
    return p;
}

bool writePostPreferences(const PostPreferences& prefs, const std::string& settingsPath)
{
    ProfileEditor ini(settingsPath);
    ini.writeString("pref", "lDet", prefs.launchByGps ? "gps" : "ptu");
    ini.writeFloat("pref", "lDetVal", "%1.2f", static_cast<float>(prefs.launchAscentRate), kFloatTextPost);
    std::string endFlt;
    if (prefs.endAtPressure)
        endFlt += "p";
    if (prefs.endAtAltitude)
        endFlt += "a";
    ini.writeString("pref", "endFlt", endFlt);
    ini.writeFloat("pref", "endFltPr", "%1.2f", static_cast<float>(prefs.endPressureField), kFloatTextPost);
    ini.writeFloat("pref", "endFltAlt", "%1.1f", static_cast<float>(prefs.endAltitudeField), kFloatTextPost);
    ini.writeString("pref", "showAll", prefs.showAll ? "yes" : "no");
    ini.writeFloat("pref", "LPfilter", "%1.1f", static_cast<float>(prefs.filterField), kFloatTextPost);
    ini.writeString("o3", "residual", prefs.residualByTable ? "table" : "cmr");
    // Quoted, so a path with blanks reads back whole.
    ini.writeString("o3", "residualTable", "\"" + prefs.residualTablePath + "\"");
    // Written once the modern mode was chosen, so files of the classic one stay as they were.
    if (isModernProcessing(prefs.processing) ||
        !ProfileReadString("pref", "processing", "", kValueBuffer, settingsPath).empty())
        ini.writeString("pref", "processing", processingModeName(prefs.processing));
    // Likewise written once a climatology was named; quoted for blanks in the path.
    if (!prefs.climatologyPath.empty() ||
        !ProfileReadString("pref", "climatology", "", kValueBuffer, settingsPath).empty())
        ini.writeString("pref", "climatology", "\"" + prefs.climatologyPath + "\"");
    return ini.save();
}

WoudcPreferences readWoudcPreferences(const std::string& settingsPath)
{
    const ProfileReader ini(settingsPath);
    const auto yes = [&](const char* key) {
        return lower(ini.readString(kMetadataSection, key, "no", kValueBuffer)) == "yes";
    };
    WoudcPreferences p;
    p.rescaleToReference = yes(kRescaleKey);
    p.descent = yes(kDescentKey);
    p.version = ini.readString(kMetadataSection, kVersionKey, "", kValueBuffer);
    return p;
}

bool writeWoudcPreferences(const WoudcPreferences& prefs, const std::string& settingsPath)
{
    ProfileEditor ini(settingsPath);
    ini.writeString(kMetadataSection, kRescaleKey, prefs.rescaleToReference ? "yes" : "no");
    ini.writeString(kMetadataSection, kDescentKey, prefs.descent ? "yes" : "no");
    if (!prefs.version.empty())
        ini.writeString(kMetadataSection, kVersionKey, prefs.version);
    return ini.save();
}

void applyPreferences(const PostPreferences& prefs, K4& k4)
{
    k4.launchByGps = prefs.launchByGps;
    k4.launchAscentRate = prefs.launchAscentRate;
    k4.endPressure = prefs.endAtPressure ? prefs.endPressureField : 0.0;
    k4.endAltitude = prefs.endAtAltitude ? prefs.endAltitudeField : 0.0;
    k4.showAll = prefs.showAll;
    k4.filterTimeConstant = prefs.filterField;
    k4.residualByTable = prefs.residualByTable;
    k4.processing = prefs.processing;
    k4.residualTablePath = prefs.residualByTable ? prefs.residualTablePath : std::string();
}

void applyImportRules(K4& k4)
{
    FlightConfig& c = k4.config;
    // At least one sensor stays installed. The pressure box is set first (a
    // cleared one checks the GPS box), then the GPS box from the file (a cleared
    // one checks the pressure box): with neither, pressure on and GPS off.
    if (!c.gpsInstalled)
        c.pressureInstalled = true;
    k4.launchByGps = !c.pressureInstalled;
    k4.useStandardSurface = !c.pressureInstalled;
    k4.pressureOffset = 0.0;
    k4.temperatureOffset = 0.0;
    k4.humidityOffset = 0.0;
}

} // namespace oz
