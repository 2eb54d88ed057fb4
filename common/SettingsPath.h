#pragma once
// Where the settings files of both programs live.

#include <string>

namespace oz {

inline constexpr const char* kSettingsFolder = "ozonesounding";

// A bare name goes into the folder both programs share under $XDG_CONFIG_HOME
// (default ~/.config); a name with a directory is used as given.
[[nodiscard]] std::string resolveSettingsPath(const std::string& name);

// Creates the shared settings folder when file is to go into it and it is
// missing. Only the folder the programs own is created; any other missing
// directory makes a write fail as it would for any unwritable place.
void createSettingsFolderFor(const std::string& file);

} // namespace oz
