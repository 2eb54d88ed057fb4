#include "FlightMetadata.h"

#include <array>
#include <filesystem>

#include "ProfileFile.h"

namespace oz {

namespace {

struct Key {
    const char* name;
    std::string FlightMetadata::*field;
    bool required;
};

constexpr std::size_t kValueSize = 256;

const std::array kKeys = {
    Key{"agency", &FlightMetadata::agency, true},
    Key{"platformId", &FlightMetadata::platformId, true},
    Key{"platformName", &FlightMetadata::platformName, true},
    Key{"country", &FlightMetadata::country, true},
    Key{"gawId", &FlightMetadata::gawId, false},
    Key{"scientificAuthority", &FlightMetadata::scientificAuthority, true},
    Key{"instrumentModel", &FlightMetadata::instrumentModel, true},
    Key{"solutionType", &FlightMetadata::solutionType, false},
    Key{"solutionVolume", &FlightMetadata::solutionVolume, false},
    Key{"radiosondeMaker", &FlightMetadata::radiosondeMaker, false},
    Key{"radiosondeModel", &FlightMetadata::radiosondeModel, false},
    Key{"groundEquipment", &FlightMetadata::groundEquipment, false},
};

} // namespace

FlightMetadata readFlightMetadata(const std::string& settingsPath, const std::string& sidecarPath)
{
    FlightMetadata m;
    const ProfileReader settings(settingsPath);
    const ProfileReader sidecar(sidecarPath);
    for (const Key& k : kKeys) {
        std::string& value = m.*k.field;
        value = settings.readString(kMetadataSection, k.name, "", kValueSize);
        value = sidecar.readString(kMetadataSection, k.name, value, kValueSize);
    }
    return m;
}

std::string metadataSidecarPath(const std::string& configPath)
{
    std::filesystem::path p(configPath);
    p.replace_extension(kMetadataExtension);
    return p.string();
}

std::string missingMetadata(const FlightMetadata& m)
{
    for (const Key& k : kKeys) {
        if (k.required && (m.*k.field).empty())
            return std::string("The station value '") + k.name + "' is missing: set it in the [" + kMetadataSection +
                   "] section of the settings file or of the flight's " + kMetadataExtension + " file.";
    }
    if (m.country.size() != 3)
        return "The station value 'country' must be a three-letter country code: " + m.country;
    return "";
}

} // namespace oz
