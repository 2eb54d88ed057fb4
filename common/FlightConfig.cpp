#include "FlightConfig.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "Numbers.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

namespace {

// Buffer sizes of the recovery read: one less character than each field holds.
constexpr std::size_t kNameBuffer = 40;
constexpr std::size_t kIdBuffer = 40;
constexpr std::size_t kTableFileBuffer = 254;
constexpr std::size_t kSerialBuffer = 20;
constexpr std::size_t kValueBuffer = 256;

// A directory opens for reading on Linux but reads nothing: it counts as not readable.
bool isReadableFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    struct stat st {};
    const bool ok = ::fstat(::fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    std::fclose(f);
    return ok;
}

std::string slotSection(std::size_t slot)
{
    return "ozonesonde#" + std::to_string(slot + 1);
}

std::string rowKey(std::size_t row)
{
    return formatC("%02d", static_cast<int>(row));
}

void writeFloat(ProfileEditor& ini, const char* section, const char* key, const char* format, double value)
{
    ini.writeFloat(section, key, format, narrowToFloat(value));
}

void writeTable(ProfileEditor& ini, const char* section, const CorrectionTable& table)
{
    const std::size_t rows = table.count < kTableRows ? table.count : kTableRows;
    ini.writeString(section, "file", "\"" + table.name + "\"");
    ini.writeInt(section, "n", static_cast<std::int32_t>(rows));
    for (std::size_t r = 0; r < rows; ++r) {
        // Rows keep double precision in the file.
        ini.writeString(section, rowKey(r), formatC("%1.2f, %1.4f", table.pressure[r], table.factor[r]));
    }
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A date part as a whole integer; 0 when it is not one or does not fit.
std::uint16_t datePart(std::string_view part)
{
    part = trimBlanks(part);
    std::size_t i = 0;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        ++i;
    }
    if (i == part.size()) {
        return 0;
    }
    for (std::size_t j = i; j < part.size(); ++j) {
        if (part[j] < '0' || part[j] > '9') {
            return 0;
        }
    }
    const std::int32_t value = leadingInt(std::string(part));
    if (value < 0 || value > 65535) {
        return 0;
    }
    return static_cast<std::uint16_t>(value);
}

void readDate(LaunchDate& date, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    std::uint16_t parts[3] = {0, 0, 0};
    std::size_t found = 0;
    std::size_t start = 0;
    while (start <= text.size() && found < 3) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) {
            slash = text.size();
        }
        if (slash > start) {
            parts[found++] = datePart(std::string_view(text).substr(start, slash - start));
        }
        start = slash + 1;
    }
    date.year = parts[0];
    date.month = parts[1];
    date.day = parts[2];
}

void readTable(const ProfileReader& ini, const char* section, CorrectionTable& table)
{
    table.name = ini.readString(section, "file", "", kTableFileBuffer);
    std::int32_t n = ini.readInt(section, "n", 0);
    if (n < 0) {
        n = 0;
    }
    if (n > static_cast<std::int32_t>(kTableRows)) {
        n = static_cast<std::int32_t>(kTableRows);
    }
    table.count = static_cast<std::uint8_t>(n);
    for (std::size_t r = 0; r < table.count; ++r) {
        const std::string value = ini.readString(section, rowKey(r), "", kValueBuffer);
        if (value.empty()) {
            continue;
        }
        const std::size_t comma = value.find(',');
        const std::string_view text(value);
        const std::optional<double> p = wholeDecimal(trimBlanks(text.substr(0, comma)));
        std::optional<double> k;
        if (comma != std::string::npos) {
            const std::size_t next = value.find(',', comma + 1);
            const std::size_t len = next == std::string::npos ? std::string::npos : next - comma - 1;
            k = wholeDecimal(trimBlanks(text.substr(comma + 1, len)));
        }
        table.pressure[r] = p && std::isfinite(*p) ? *p : 0.0;
        table.factor[r] = k && std::isfinite(*k) ? *k : 1.0;
    }
    // Rows beyond the count stay 0, as in every table.
    for (std::size_t r = table.count; r < kTableRows; ++r) {
        table.pressure[r] = 0.0;
        table.factor[r] = 0.0;
    }
}

double readFloat(const ProfileReader& ini, const std::string& section, const char* key, float defaultValue)
{
    return static_cast<double>(ini.readFloat(section, key, defaultValue));
}

} // namespace

std::string cutText(const std::string& text, std::size_t max)
{
    if (text.size() <= max) {
        return text;
    }
    // Never keep half of a UTF-8 character: when the first byte dropped continues
    // a character, that character's lead byte goes too.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t cut = max;
    if ((byte(cut) & 0xC0) == 0x80) {
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && (byte(lead) & 0xC0) == 0x80) {
            --lead;
        }
        if ((byte(lead) & 0xC0) == 0xC0) {
            cut = lead;
        }
    }
    return text.substr(0, cut);
}

bool writeFlightConfigFile(const FlightConfig& cfg, const std::string& path)
{
    // Key by key with the profile writer's edits, in one replacement of the file:
    // an existing file keeps everything else, and a crash leaves the old file whole.
    ProfileEditor ini(path);
    ini.writeString("station", "name", "\"" + cfg.stationName + "\"");
    writeFloat(ini, "station", "lat", "%1.4f", cfg.stationLat);
    writeFloat(ini, "station", "long", "%1.4f", cfg.stationLon);
    writeFloat(ini, "station", "alt", "%1.1f", cfg.stationAlt);
    ini.writeString("station", "date",
                    formatC("%04d/%02d/%02d", cfg.launchDate.year, cfg.launchDate.month, cfg.launchDate.day));

    ini.writeString("radiosonde", "sondeID", cfg.sondeId);
    ini.writeString("radiosonde", "probeID", cfg.probeId);
    ini.writeInt("radiosonde", "P_inst", cfg.pressureInstalled ? 1 : 0);
    ini.writeInt("radiosonde", "GPS_inst", cfg.gpsInstalled ? 1 : 0);

    writeTable(ini, "bkg_corr", cfg.backgroundTable);
    writeTable(ini, "pmp_eff", cfg.efficiencyTable);

    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        const OzonesondeCal& slot = cfg.ozonesondes[n];
        const std::string section = slotSection(n);
        ini.writeString(section, "sn", slot.serial);
        if (!slot.serial.empty()) {
            writeFloat(ini, section.c_str(), "bkg", "%1.2f", slot.background);
            writeFloat(ini, section.c_str(), "flow", "%1.1f", slot.flowTime);
        } else {
            ini.writeString(section, "bkg", "");
            ini.writeString(section, "flow", "");
        }
    }

    writeFloat(ini, "surface", "p", "%1.2f", cfg.surfacePressure);
    writeFloat(ini, "surface", "t", "%1.2f", cfg.surfaceTemperature);
    writeFloat(ini, "surface", "u", "%1.1f", cfg.surfaceHumidity);
    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        const std::string key = "o3#" + std::to_string(n + 1);
        if (!cfg.ozonesondes[n].serial.empty()) {
            writeFloat(ini, "surface", key.c_str(), "%1.1f", cfg.surfaceOzone[n]);
        } else {
            ini.writeString("surface", key, "");
        }
    }

    writeFloat(ini, "standard", "p", "%1.2f", cfg.standardPressure);
    writeFloat(ini, "standard", "t", "%1.2f", cfg.standardTemperature);
    writeFloat(ini, "standard", "u", "%1.1f", cfg.standardHumidity);
    return ini.save();
}

bool readFlightConfigFile(FlightConfig& cfg, const std::string& path)
{
    if (!isReadableFile(path)) {
        return false;
    }
    const ProfileReader ini(path);

    cfg.stationName = ini.readString("station", "name", "", kNameBuffer);
    cfg.stationLat = readFloat(ini, "station", "lat", 0.0f);
    cfg.stationLon = readFloat(ini, "station", "long", 0.0f);
    cfg.stationAlt = readFloat(ini, "station", "alt", 0.0f);
    readDate(cfg.launchDate, ini.readString("station", "date", "", kValueBuffer));

    cfg.sondeId = ini.readString("radiosonde", "sondeID", "", kIdBuffer);
    cfg.probeId = ini.readString("radiosonde", "probeID", "", kIdBuffer);
    cfg.pressureInstalled = ini.readInt("radiosonde", "P_inst", 0) != 0;
    cfg.gpsInstalled = ini.readInt("radiosonde", "GPS_inst", 0) != 0;

    readTable(ini, "bkg_corr", cfg.backgroundTable);
    readTable(ini, "pmp_eff", cfg.efficiencyTable);

    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        OzonesondeCal& slot = cfg.ozonesondes[n];
        const std::string section = slotSection(n);
        slot.serial = ini.readString(section, "sn", "", kSerialBuffer);
        slot.background = readFloat(ini, section, "bkg", 0.0f);
        slot.flowTime = readFloat(ini, section, "flow", 28.0f);
    }

    cfg.surfacePressure = readFloat(ini, "surface", "p", 0.0f);
    cfg.surfaceTemperature = readFloat(ini, "surface", "t", 0.0f);
    cfg.surfaceHumidity = readFloat(ini, "surface", "u", 0.0f);

    // The resume needs the standard pressure when the radiosonde has no pressure sensor.
    cfg.standardPressure = readFloat(ini, "standard", "p", 0.0f);
    cfg.standardTemperature = readFloat(ini, "standard", "t", 0.0f);
    cfg.standardHumidity = readFloat(ini, "standard", "u", 0.0f);
    return true;
}

} // namespace oz
