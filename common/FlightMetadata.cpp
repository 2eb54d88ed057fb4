#include "FlightMetadata.h"

#include <array>
#include <filesystem>

#include "ProfileFile.h"

namespace oz {

namespace {

// Long enough that a writer with a shorter limit sees the whole value and cuts it on a character boundary.
constexpr std::size_t kValueSize = 4096;

const std::array kKeys = {
    MetadataKey{"agency", &FlightMetadata::agency, true, "Agency", "Acronym of the submitting agency, e.g. NOAA"},
    MetadataKey{"platformId", &FlightMetadata::platformId, true, "Station Number",
                "The station's number in the archive (WOUDC platform ID)"},
    MetadataKey{"platformName", &FlightMetadata::platformName, true, "Station Name",
                "The station's name as the archive registered it"},
    MetadataKey{"country", &FlightMetadata::country, true, "Country", "Three-letter country code, e.g. CAN"},
    MetadataKey{"gawId", &FlightMetadata::gawId, false, "GAW ID", "The station's GAW identifier, if any"},
    MetadataKey{"scientificAuthority", &FlightMetadata::scientificAuthority, true, "Scientific Authority",
                "The person responsible for the data"},
    MetadataKey{"instrumentModel", &FlightMetadata::instrumentModel, true, "Ozonesonde Model", "e.g. 6A, Z"},
    MetadataKey{"solutionType", &FlightMetadata::solutionType, false, "Solution Type", "e.g. SST1.0"},
    MetadataKey{"solutionVolume", &FlightMetadata::solutionVolume, false, "Solution Volume",
                "Sensing solution in the cell, cm3"},
    MetadataKey{"radiosondeMaker", &FlightMetadata::radiosondeMaker, false, "Radiosonde Maker", "e.g. Vaisala"},
    MetadataKey{"radiosondeModel", &FlightMetadata::radiosondeModel, false, "Radiosonde Model", "e.g. RS41"},
    MetadataKey{"groundEquipment", &FlightMetadata::groundEquipment, false, "Ground Equipment",
                "The ground station in use"},
};

} // namespace

std::span<const MetadataKey> metadataKeys()
{
    return kKeys;
}

FlightMetadata readFlightMetadata(const std::string& settingsPath, const std::string& sidecarPath)
{
    FlightMetadata m;
    const ProfileReader settings(settingsPath);
    const ProfileReader sidecar(sidecarPath);
    for (const MetadataKey& k : kKeys) {
        std::string& value = m.*k.field;
        value = settings.readString(kMetadataSection, k.name, "", kValueSize);
        value = sidecar.readString(kMetadataSection, k.name, value, kValueSize);
    }
    return m;
}

bool writeFlightMetadata(const FlightMetadata& m, const std::string& settingsPath)
{
    ProfileEditor ini(settingsPath);
    for (const MetadataKey& k : kKeys) {
        std::string value = m.*k.field;
        // One line per key.
        for (char& c : value) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        }
        ini.writeString(kMetadataSection, k.name, "\"" + value + "\"");
    }
    return ini.save();
}

std::string metadataSidecarPath(const std::string& configPath)
{
    std::filesystem::path p(configPath);
    p.replace_extension(kMetadataExtension);
    return p.string();
}

std::string metadataValueProblem(const MetadataKey& key, const std::string& value)
{
    if (key.field == &FlightMetadata::country && !value.empty() && value.size() != 3)
        return "The station value 'country' must be a three-letter country code: " + value;
    return "";
}

std::string missingMetadata(const FlightMetadata& m)
{
    std::string names;
    int missing = 0;
    std::string problems;
    for (const MetadataKey& k : kKeys) {
        const std::string& value = m.*k.field;
        if (k.required && value.empty()) {
            names += (missing++ ? ", '" : "'") + std::string(k.name) + "'";
        } else if (const std::string p = metadataValueProblem(k, value); !p.empty()) {
            problems += (problems.empty() ? "" : "\n") + p;
        }
    }
    std::string text;
    if (missing > 0)
        text = std::string(missing == 1 ? "The station value " : "The station values ") + names +
               (missing == 1 ? " is" : " are") + " missing: set " + (missing == 1 ? "it" : "them") + " in the [" +
               kMetadataSection + "] section of the settings file or of the flight's " + kMetadataExtension + " file.";
    if (!problems.empty())
        text += (text.empty() ? "" : "\n") + problems;
    return text;
}

} // namespace oz
