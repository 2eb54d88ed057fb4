#pragma once
// The post-processor's preferences (ozproc.ini) and what an import sets in
// the model; the main window and the batch front end share them.

#include <string>

#include "ProcessingMode.h"

namespace oz {

class K4;

inline constexpr const char* kPostSettingsName = "ozproc.ini";

// Preferences as the main window shows them after start-up, and as Save Prefs
// takes them from its controls.
struct PostPreferences {
    bool launchByGps = false;
    double launchAscentRate = 2.0;
    bool endAtPressure = false;
    bool endAtAltitude = false;
    double endPressureField = 0.0; // the field's value, shown "%1.2f"
    double endAltitudeField = 0.0; // shown "%1.1f"
    bool showAll = true;
    double filterField = 0.0; // shown "%1.1f"
    bool residualByTable = false;
    std::string residualTablePath;
    ProcessingMode processing = ProcessingMode::Classic; // key "processing"
    std::string climatologyPath; // key "climatology": the station's climatology CSV; empty: none
};

// Reads every key of sections "pref" and "o3"; missing or invalid values take the defaults.
[[nodiscard]] PostPreferences readPostPreferences(const std::string& settingsPath);

// Writes every key of sections "pref" and "o3" from prefs, as Save Prefs does;
// the other keys of the file stay. Write errors are not reported.
[[nodiscard]] bool writePostPreferences(const PostPreferences& prefs, const std::string& settingsPath);

// The archive export's choices, kept in the [woudc] section beside the
// station values.
struct WoudcPreferences {
    bool rescaleToReference = false; // the profile times the normalisation factor
    bool descent = false;            // the rows after burst in a table of their own
    std::string version;             // the files' data version as the settings give it; empty: unset
};

// Missing or unknown values are "no".
[[nodiscard]] WoudcPreferences readWoudcPreferences(const std::string& settingsPath);

// Writes the keys (the version only when set); the other keys of the file stay. False when the file could not be
// replaced.
[[nodiscard]] bool writeWoudcPreferences(const WoudcPreferences& prefs, const std::string& settingsPath);

// Copies the preferences into the model as start-up does.
void applyPreferences(const PostPreferences& prefs, K4& k4);

// After a configuration was loaded: the sensor rules, launch detection and
// surface row chosen by the pressure sensor, offsets 0.
void applyImportRules(K4& k4);

} // namespace oz
