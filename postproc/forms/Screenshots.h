#pragma once
// Renders every window of the post-processor, with a synthetic flight
// imported, into PNG files.

#include <string>

namespace oz {

[[nodiscard]] bool renderOzprocScreenshots(const std::string& dir);

} // namespace oz
