#pragma once
// Serial port numbers 1..64 name Linux devices: key COMN of section [ports]
// in the settings file when present, otherwise a fixed map onto
// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*.

#include <string>

namespace oz {

inline constexpr int kPortCount = 64;

// "" for a number outside 1..64.
[[nodiscard]] std::string defaultPortDevice(int port);
[[nodiscard]] std::string portDevice(int port, const std::string& settingsFile);

// Today's date (a date-time) formatted with a date picture: yyyy, yy, mm, m,
// dd, d, hh, h, nn, n, ss, s, zzz are replaced, quoted text is kept as it
// stands, every other character stays.
[[nodiscard]] std::string formatDatePicture(const std::string& picture, double dateTime);

} // namespace oz
