#pragma once
// The modern processing mode's place in the post-processor: its inputs, its
// step of process (K4::gaw268Profile) and what the summary prints of it.

#include <string>

namespace oz {

class K4;

inline constexpr const char* kProcessingClassic = "classic";
inline constexpr const char* kProcessingGaw268 = "gaw268";
inline constexpr const char* kProcessingTrc = "trc";

// The parameters ([gaw268] of the settings, then of the sidecar) and each
// imported ozonesonde's inputs from the sidecar beside configPath. Empty when
// everything was there; otherwise the first problem, for the user.
[[nodiscard]] std::string loadGaw268Inputs(K4& k4, const std::string& settingsPath, const std::string& configPath);

// Lines for each ozonesonde: the classic and the modern total and their
// difference, the modern one with its uncertainty, named by its mode; "\n"
// line ends.
[[nodiscard]] std::string gaw268Summary(const K4& k4);

} // namespace oz
