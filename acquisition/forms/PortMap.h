#pragma once
// Serial port numbers 1..64 name Linux devices: key COMN of section [ports]
// in the settings file when present, otherwise a fixed map onto
// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*.

#include <string>

#include "O3Settings.h"

namespace oz {

[[nodiscard]] inline std::string portDevice(int port, const std::string& settingsFile)
{
    return o3PortDevice(settingsFile, port);
}

// Today's date (a date-time) formatted with a date picture: yyyy, yy, mm, m,
// dd, d, hh, h, nn, n, ss, s, zzz are replaced, quoted text is kept as it
// stands, every other character stays.
[[nodiscard]] std::string formatDatePicture(const std::string& picture, double dateTime);

} // namespace oz
