#pragma once
// What the modern processing needs of each ozonesonde and the flight files do
// not hold: sections [ozonesonde1] to [ozonesonde4] of the flight's sidecar
// BASE.meta (then of the settings file), the solution and its volume falling
// back to the [woudc] section's keys. A missing required key, a value outside
// its range or a key of no meaning is named, never replaced by a default.

#include <span>
#include <string>

#include "Gaw268.h"

namespace oz {

// One key of an [ozonesondeN] section: a number within [lowest, highest], or
// one of choices (compared without case), or free text when neither.
struct SondeMetadataKey {
    const char* key;
    const char* unit;
    double lowest;
    double highest;
    std::span<const char* const> choices;
    bool required;
    const char* woudcKey; // the [woudc] key read when the sonde's own is missing, or nullptr
    const char* meaning;
};

// Every key, in the order a file or an editor lists them.
[[nodiscard]] std::span<const SondeMetadataKey> sondeMetadataKeys();
[[nodiscard]] const SondeMetadataKey* findSondeMetadataKey(const std::string& key);
// Empty when text is a value the key takes; otherwise why not.
[[nodiscard]] std::string checkSondeMetadataValue(const SondeMetadataKey& key, const std::string& text);

// "ozonesonde1" for slot 0.
[[nodiscard]] std::string sondeMetadataSection(int slot);

// Fills in from the files for slot (0 to 3); flowTime is left as it is (it
// comes from the configuration). Empty when every key was there and sound;
// otherwise a message naming the first missing, unknown or impossible key and
// the ozonesonde.
[[nodiscard]] std::string readSondeMetadata(const std::string& settingsPath, const std::string& sidecarPath, int slot,
                                            Gaw268::SondeInputs& in);

// Writes the keys of slot from in (for the simulator); false on a write error.
[[nodiscard]] bool writeSondeMetadata(const std::string& sidecarPath, int slot, const Gaw268::SondeInputs& in,
                                      const std::string& sondeModel);

} // namespace oz
