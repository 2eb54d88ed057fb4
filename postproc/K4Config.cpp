// Reading a flight's configuration file into the model.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "K4.h"
#include "Numbers.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr std::size_t kLongText = 1000; // texts of up to 999 characters

// "inf", "-nan" and the like: a leading-number reading would take them as 0.
bool spellsNonFinite(const std::string& text)
{
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return false;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    std::string word = text.substr(i, 3);
    for (char& ch : word)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return word == "inf" || word == "nan";
}

class ConfigReader {
public:
    explicit ConfigReader(const std::string& path) : m_ini(path) {}

    std::string text(const char* section, const char* key, const char* def, std::size_t max)
    {
        return cutText(m_ini.readString(section, key, def, kLongText), max);
    }

    // A number that is not finite (1e999, inf, nan) is refused: the first
    // such field names the problem.
    double number(const char* section, const char* key, double def)
    {
        const std::string t = m_ini.readString(section, key, "", kFloatTextPost + 1);
        const double v = t.empty() ? def : leadingDouble(t);
        if (!std::isfinite(v) || spellsNonFinite(t))
            refuse(section, key, t, "not a finite number");
        return v;
    }

    // A number that must also lie in [lo, hi] (an empty field takes def).
    double ranged(const char* section, const char* key, double def, double lo, double hi, const char* unit)
    {
        const std::string t = m_ini.readString(section, key, "", kFloatTextPost + 1);
        const double v = number(section, key, def);
        if (!(v >= lo && v <= hi))
            refuse(section, key, t, formatC("not a number from %g to %g %s", lo, hi, unit));
        return v;
    }

    // The first implausible field, or empty.
    [[nodiscard]] const std::string& problem() const { return m_problem; }

    bool flag(const char* section, const char* key, int def) { return m_ini.readInt(section, key, def) != 0; }

    // False when the table is missing or a row does not convert.
    bool table(const char* section, CorrectionTable& table)
    {
        bool ok = true;
        table.empty();
        table.name = text(section, "file", "", kTableNameMax);
        // "n=0" is how o3 writes an empty table: no correction. A missing
        // section or count, or one that is no number, is a damaged file.
        const std::string count = m_ini.readString(section, "n", "", kLongText);
        const std::size_t first = count.find_first_not_of(" \t");
        int n = leadingInt(count);
        if (n < 0 || (n == 0 && (first == std::string::npos || count[first] < '0' || count[first] > '9'))) {
            ok = false;
            n = 0;
        }
        if (n > static_cast<int>(kTableRows))
            n = static_cast<int>(kTableRows);
        table.count = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            char key[8];
            std::snprintf(key, sizeof key, "%02d", i);
            const std::string value = m_ini.readString(section, key, "", kLongText);
            if (value.empty())
                continue;
            const auto comma = value.find(',');
            const std::string pText = value.substr(0, comma);
            std::string fText;
            if (comma != std::string::npos) {
                const auto next = value.find(',', comma + 1);
                fText = value.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
            }
            const std::optional<double> p = finiteDecimal(pText);
            const std::optional<double> f = finiteDecimal(fText);
            if (!p || !f) {
                ok = false;
                continue;
            }
            table.pressure[static_cast<std::size_t>(i)] = *p;
            table.factor[static_cast<std::size_t>(i)] = *f;
        }
        return ok;
    }

private:
    void refuse(const char* section, const char* key, const std::string& text, const std::string& rule)
    {
        if (m_problem.empty())
            m_problem = formatC("[%s] %s = %s: %s.", section, key, text.c_str(), rule.c_str());
    }

    ProfileReader m_ini; // the file is parsed once for all its keys
    std::string m_problem;
};

} // namespace

bool K4::loadConfig(const std::string& path)
{
    clearConfig();
    ConfigReader in(path);
    bool ok = true;
    FlightConfig& c = config;

    c.stationName = in.text("station", "name", "None", kStationNameMax);
    c.stationLat = in.number("station", "lat", 0.0);
    c.stationLon = in.number("station", "long", 0.0);
    c.stationAlt = in.number("station", "alt", 0.0);
    c.sondeId = in.text("radiosonde", "sondeID", "S0000", kSondeIdMax);
    c.probeId = in.text("radiosonde", "probeID", "", kSondeIdMax);
    c.pressureInstalled = in.flag("radiosonde", "P_inst", 1);
    c.gpsInstalled = in.flag("radiosonde", "GPS_inst", 1);
    ok = in.table("bkg_corr", c.backgroundTable) && ok;
    ok = in.table("pmp_eff", c.efficiencyTable) && ok;

    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        char section[24];
        std::snprintf(section, sizeof section, "ozonesonde#%zu", n + 1);
        OzonesondeCal& s = c.ozonesondes[n];
        s = OzonesondeCal{};
        const std::string serial = in.text(section, "sn", "", kLongText);
        if (serial.empty())
            continue;
        bool slotOk = true;
        s.serial = cutText(serial, kSerialMax);
        // The ranges of the acquisition program's dialog.
        s.background = in.ranged(section, "bkg", -1.0, 0.0, 1.0, "uA");
        if (!(s.background >= 0.0 && s.background <= 1.0))
            slotOk = false;
        s.flowTime = in.ranged(section, "flow", -1.0, 10.0, 50.0, "s/100 ml");
        if (!(s.flowTime >= 10.0 && s.flowTime <= 50.0))
            slotOk = false;
        if (!slotOk) {
            s = OzonesondeCal{};
            ok = false;
        }
    }

    c.surfacePressure = in.ranged("surface", "p", 0.0, 0.0, kMaxPlausiblePressure, "hPa");
    c.surfaceTemperature = in.number("surface", "t", 0.0);
    c.surfaceHumidity = in.number("surface", "u", 0.0);
    for (std::size_t n = 0; n < kOzonesondeSlots; ++n) {
        char key[8];
        std::snprintf(key, sizeof key, "o3#%zu", n + 1);
        c.surfaceOzone[n] = in.number("surface", key, 0.0);
    }
    c.standardPressure = in.ranged("standard", "p", 0.0, 0.0, kMaxPlausiblePressure, "hPa");
    c.standardTemperature = in.number("standard", "t", 0.0);
    c.standardHumidity = in.number("standard", "u", 0.0);

    configProblem = in.problem();
    if (!configProblem.empty())
        ok = false;
    // A flight whose configuration failed is not kept half-loaded.
    if (!ok)
        freeSamples();
    return ok;
}

} // namespace oz
