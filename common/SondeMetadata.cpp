#include "SondeMetadata.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "FlightMetadata.h"
#include "Numbers.h"
#include "OzonePhysics.h"
#include "ProfileFile.h"
#include "TextFormat.h"

namespace oz {

namespace {

constexpr std::size_t kValueSize = 256;

constexpr std::array<const char*, 3> kSolutions = {"SST0.5", "SST1.0", "SST0.1"};
constexpr std::array<const char*, 2> kMakers = {"SPC", "ENSCI"};
constexpr std::array<const char*, 4> kLocations = {"internal", "box", "taped", "glued"};
constexpr std::span<const char* const> kNumber{};

// Ranges: what a prepared cell on a launch day can show.
constexpr std::array kKeys = {
    SondeMetadataKey{"ib0", "uA", 0.0, 1.0, kNumber, true, nullptr, "background before ozone exposure"},
    SondeMetadataKey{"ib1", "uA", 0.0, 1.0, kNumber, true, nullptr, "background after the ozone exposure"},
    SondeMetadataKey{"ib2", "uA", 0.0, 1.0, kNumber, false, nullptr, "background just before launch"},
    SondeMetadataKey{"ib1Minutes", "min", 0.0, 1440.0, kNumber, false, nullptr,
                     "from the I_B1 reading to launch (21.25 min, the JOSIE median, when missing)"},
    SondeMetadataKey{"solutionType", "", 0.0, 0.0, kSolutions, true, "solutionType",
                     "sensing solution: 0.5 % KI half buffer, 1.0 % KI full buffer, 1.0 % KI 0.1 buffer"},
    SondeMetadataKey{"solutionVolume", "cm3", 1.0, 5.0, kNumber, true, "solutionVolume", "cathode solution"},
    SondeMetadataKey{"sondeMaker", "", 0.0, 0.0, kMakers, true, nullptr, "maker of the cell"},
    SondeMetadataKey{"sondeModel", "", 0.0, 0.0, kNumber, false, nullptr, "model, as the maker names it"},
    SondeMetadataKey{"flowCalTemperature", "degC", -40.0, 60.0, kNumber, true, nullptr,
                     "the flowmeter's air in the flow calibration"},
    SondeMetadataKey{"flowCalHumidity", "%", 0.0, 100.0, kNumber, true, nullptr, "of the air drawn in"},
    SondeMetadataKey{"flowCalPressure", "hPa", 500.0, 1100.0, kNumber, true, nullptr, "in the flow calibration"},
    SondeMetadataKey{"flowCalPumpTemperature", "degC", -40.0, 60.0, kNumber, false, nullptr,
                     "the pump in the flow calibration (2 K above the room when missing)"},
    SondeMetadataKey{"pumpTemperatureLocation", "", 0.0, 0.0, kLocations, true, nullptr,
                     "where the pump thermistor sits"},
};

bool sameText(const std::string& a, const char* b)
{
    const std::string bb(b);
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isText(const SondeMetadataKey& k)
{
    return k.choices.empty() && !(k.highest > k.lowest);
}

struct Sources {
    ProfileReader sidecar;
    ProfileReader settings;
    std::string section;

    // The sonde's own key, in the sidecar first; then, when given, the
    // station's [woudc] key of the same meaning.
    [[nodiscard]] std::string find(const char* key, const char* woudcKey) const
    {
        std::string v = sidecar.readString(section, key, "", kValueSize);
        if (v.empty())
            v = settings.readString(section, key, "", kValueSize);
        if (v.empty() && woudcKey) {
            v = sidecar.readString(kMetadataSection, woudcKey, "", kValueSize);
            if (v.empty())
                v = settings.readString(kMetadataSection, woudcKey, "", kValueSize);
        }
        return v;
    }
};

std::string where(const Sources& s)
{
    return "ozonesonde " + s.section.substr(10);
}

std::string missing(const Sources& s, const char* key)
{
    return std::string("The value '") + key + "' of " + where(s) + " is missing: set it in the [" + s.section +
           "] section of the flight's " + kMetadataExtension + " file. The gaw268 and trc processing need it.";
}

std::string unreadable(const Sources& s, const char* key, const std::string& text, const std::string& why)
{
    return std::string("The value '") + key + "' of " + where(s) + " does not read: " + text + " (" + why +
           "). Correct it in the [" + s.section + "] section of the flight's " + kMetadataExtension + " file.";
}

std::string unknownKey(const ProfileReader& file, const std::string& section, const std::string& path)
{
    for (const std::string& key : file.keys(section))
        if (!findSondeMetadataKey(key))
            return "The key '" + key + "' in the [" + section + "] section of " + path +
                   " is not one the processing knows; correct or remove it.";
    return "";
}

} // namespace

std::span<const SondeMetadataKey> sondeMetadataKeys()
{
    return kKeys;
}

const SondeMetadataKey* findSondeMetadataKey(const std::string& key)
{
    for (const SondeMetadataKey& k : kKeys)
        if (sameText(key, k.key))
            return &k;
    return nullptr;
}

std::string checkSondeMetadataValue(const SondeMetadataKey& key, const std::string& text)
{
    if (isText(key))
        return "";
    if (!key.choices.empty()) {
        for (const char* c : key.choices)
            if (sameText(text, c))
                return "";
        // The older spelling of the internal thermistor and of the maker.
        if ((sameText(key.key, "pumpTemperatureLocation") && sameText(text, "pump")) ||
            (sameText(key.key, "sondeMaker") && sameText(text, "EN-SCI")))
            return "";
        std::string list;
        for (const char* c : key.choices)
            list += (list.empty() ? "" : ", ") + std::string(c);
        return "one of " + list;
    }
    const std::optional<double> v = finiteDecimal(text);
    if (!v)
        return "not a number";
    if (*v < key.lowest || *v > key.highest)
        return formatC("between %g and %g", key.lowest, key.highest) + (*key.unit ? std::string(" ") + key.unit : "");
    return "";
}

std::string sondeMetadataSection(int slot)
{
    return formatC("ozonesonde%d", slot + 1);
}

std::string readSondeMetadata(const std::string& settingsPath, const std::string& sidecarPath, int slot,
                              Gaw268::SondeInputs& in)
{
    const Sources s{ProfileReader(sidecarPath), ProfileReader(settingsPath), sondeMetadataSection(slot)};
    if (std::string u = unknownKey(s.sidecar, s.section, sidecarPath); !u.empty())
        return u;
    if (std::string u = unknownKey(s.settings, s.section, settingsPath); !u.empty())
        return u;
    std::array<std::string, kKeys.size()> text;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const SondeMetadataKey& k = kKeys[i];
        text[i] = s.find(k.key, k.woudcKey);
        if (text[i].empty()) {
            if (k.required)
                return missing(s, k.key);
            continue;
        }
        if (const std::string why = checkSondeMetadataValue(k, text[i]); !why.empty())
            return unreadable(s, k.key, text[i], why);
    }
    const auto number = [&](const char* key, double fallback) {
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            if (sameText(kKeys[i].key, key) && !text[i].empty())
                return finiteDecimal(text[i]).value_or(fallback);
        return fallback;
    };
    const auto choice = [&](const char* key) {
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            if (sameText(kKeys[i].key, key))
                return text[i];
        return std::string();
    };
    in.ib0 = number("ib0", 0.0);
    in.ib1 = number("ib1", 0.0);
    in.ib2 = number("ib2", -1.0);
    const double minutes = number("ib1Minutes", -1.0);
    in.ib1Seconds = minutes >= 0.0 ? minutes * 60.0 : -1.0;
    in.solutionVolume = number("solutionVolume", 3.0);
    in.flowCalTemperature = number("flowCalTemperature", 20.0);
    in.flowCalHumidity = number("flowCalHumidity", 0.0);
    in.flowCalPressure = number("flowCalPressure", 1013.25);
    in.flowCalPumpTemperature = number("flowCalPumpTemperature", -999.0);
    static_cast<void>(Gaw268::parseSolution(choice("solutionType"), in.solution));
    static_cast<void>(Gaw268::parseMaker(choice("sondeMaker"), in.maker));
    static_cast<void>(Gaw268::parseLocation(choice("pumpTemperatureLocation"), in.location));
    return "";
}

bool writeSondeMetadata(const std::string& sidecarPath, int slot, const Gaw268::SondeInputs& in,
                        const std::string& sondeModel)
{
    ProfileEditor e(sidecarPath);
    const std::string section = sondeMetadataSection(slot);
    auto put = [&](const char* key, const std::string& value) { e.writeString(section, key, value); };
    put("ib0", formatC("%1.4f", in.ib0));
    put("ib1", formatC("%1.4f", in.ib1));
    if (in.ib2 >= 0.0)
        put("ib2", formatC("%1.4f", in.ib2));
    if (in.ib1Seconds >= 0.0)
        put("ib1Minutes", formatC("%1.2f", in.ib1Seconds / 60.0));
    put("solutionType", Gaw268::solutionName(in.solution));
    put("solutionVolume", formatC("%1.1f", in.solutionVolume));
    put("sondeMaker", Gaw268::makerName(in.maker));
    put("sondeModel", sondeModel);
    put("flowCalTemperature", formatC("%1.2f", in.flowCalTemperature));
    put("flowCalHumidity", formatC("%1.1f", in.flowCalHumidity));
    put("flowCalPressure", formatC("%1.2f", in.flowCalPressure));
    if (in.flowCalPumpTemperature > -Ozone::kZeroCelsius)
        put("flowCalPumpTemperature", formatC("%1.2f", in.flowCalPumpTemperature));
    put("pumpTemperatureLocation", Gaw268::locationName(in.location));
    return e.save();
}

} // namespace oz
