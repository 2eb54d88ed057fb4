#pragma once
// Station and instrument facts an archive wants and the flight files do not
// hold: the [woudc] section of the post-processor's settings file, overridden
// key by key by the flight's sidecar BASE.meta beside its .cfg.

#include <span>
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

// One value of the section: its key, its field, whether an archive file needs
// it, and what an editor calls it.
struct MetadataKey {
    const char* name;
    std::string FlightMetadata::*field;
    bool required;
    const char* label;
    const char* hint;
};

// In the order an editor shows them.
[[nodiscard]] std::span<const MetadataKey> metadataKeys();

// The settings file's values, then the sidecar's where it sets a key; a
// missing file gives nothing.
[[nodiscard]] FlightMetadata readFlightMetadata(const std::string& settingsPath, const std::string& sidecarPath);

// Writes every key into the settings file's section, each value quoted so
// blanks at its ends stay; the other keys of the file stay. False when the
// file could not be replaced.
[[nodiscard]] bool writeFlightMetadata(const FlightMetadata& m, const std::string& settingsPath);

// BASE.meta beside the configuration file.
[[nodiscard]] std::string metadataSidecarPath(const std::string& configPath);

// Empty when every value an archive file needs is there and sound; otherwise
// a message naming every missing key and every value of the wrong form, for the user.
[[nodiscard]] std::string missingMetadata(const FlightMetadata& m);

// Empty when value (trimmed) has the form key takes, or is empty; otherwise why not.
[[nodiscard]] std::string metadataValueProblem(const MetadataKey& key, const std::string& value);

} // namespace oz
