#pragma once
// Station and instrument facts an archive wants and the flight files do not
// hold: the [woudc] section of the post-processor's settings file, overridden
// key by key by the flight's sidecar BASE.meta beside its .cfg.

#include <string>

namespace oz {

inline constexpr const char* kMetadataSection = "woudc";
inline constexpr const char* kMetadataExtension = ".meta";

struct FlightMetadata {
    std::string agency;
    std::string platformId; // the archive's station number
    std::string platformName;
    std::string country; // three letters
    std::string gawId;
    std::string scientificAuthority;
    std::string instrumentModel; // e.g. 6A, Z
    std::string solutionType;    // e.g. SST1.0
    std::string solutionVolume;  // cm3
    std::string radiosondeMaker;
    std::string radiosondeModel;
    std::string groundEquipment;
};

// The settings file's values, then the sidecar's where it sets a key; a
// missing file gives nothing.
[[nodiscard]] FlightMetadata readFlightMetadata(const std::string& settingsPath, const std::string& sidecarPath);

// BASE.meta beside the configuration file.
[[nodiscard]] std::string metadataSidecarPath(const std::string& configPath);

// Empty when every value an archive file needs is there; otherwise a message
// naming the first missing key, for the user.
[[nodiscard]] std::string missingMetadata(const FlightMetadata& m);

} // namespace oz
