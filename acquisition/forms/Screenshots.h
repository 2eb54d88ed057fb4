#pragma once
// Renders every window of the acquisition program, with a synthetic flight
// run through it, into PNG files: for documentation and for a look by eye.

#include <string>

namespace oz {

[[nodiscard]] bool renderO3Screenshots(const std::string& dir);

} // namespace oz
