#pragma once
// Plot contents as data: the engine computes the points, the windows draw them.

#include <cstdint>

namespace oz {

enum class ProcPlotId : std::uint8_t {
    Surface,       // x: record time, channels 0..26
    Flight,        // y: height in km, ascent channel c, descent c + 1, 0..55; bands 56..59; climatology 60..63
    WindDirection, // x: direction, y: altitude in km; 0 ascent, 1 descent
    WindSpeed      // x: speed, y: altitude in km; 0 ascent, 1 descent
};

struct PlotPoint {
    ProcPlotId plot = ProcPlotId::Surface;
    int channel = 0;
    double x = 0.0;
    double y = 0.0;
};

// Channel numbers of the plot windows.
namespace PlotChannel {
// Surface plot.
inline constexpr int kSfcPressure = 0;
inline constexpr int kSfcTemperature = 1;
inline constexpr int kSfcHumidity = 2;
inline constexpr int kSfcBattery = 3;
inline constexpr int kSfcTInternal = 4;
inline constexpr int kSfcTPressure = 5;
inline constexpr int kSfcTHumidity = 6;
// Ozonesonde n (1..4), quantity q (0 partial pressure, 1 cell current, 2 pump
// temperature, 3 pump current, 4 battery).
[[nodiscard]] constexpr int surfaceOzone(unsigned n, int q)
{
    return 7 + 5 * static_cast<int>(n - 1) + q;
}
inline constexpr int kSurfaceChannels = 27;

// Flight plot, ascent channels; the descent channel is the next one.
inline constexpr int kFltPressure = 0;
inline constexpr int kFltTemperature = 2;
inline constexpr int kFltHumidity = 4;
inline constexpr int kFltBattery = 6;
inline constexpr int kFltTInternal = 8;
inline constexpr int kFltTPressure = 10;
inline constexpr int kFltTHumidity = 12;
inline constexpr int kFltAscentRate = 14;
[[nodiscard]] constexpr int flightOzone(unsigned n, int q)
{
    return 16 + 10 * static_cast<int>(n - 1) + 2 * q;
}
inline constexpr int kFlightChannels = 56;
// gaw268 mode: the band of ozonesonde n's ascent partial pressure, ozone less
// its combined standard uncertainty going up, plus it coming down: one closed
// outline to fill. After the ascent/descent pairs, so their numbers stay.
[[nodiscard]] constexpr int flightOzoneBand(unsigned n)
{
    return kFlightChannels + static_cast<int>(n - 1);
}
inline constexpr int kFlightChannelsWithBands = kFlightChannels + 4;
// The station climatology behind the ascent: the filled 10-90 % band, then
// the median, of ozone partial pressure and of temperature.
inline constexpr int kFltClimatologyOzone = kFlightChannelsWithBands;
inline constexpr int kFltClimatologyTemperature = kFlightChannelsWithBands + 2;
inline constexpr int kFlightChannelsWithClimatology = kFlightChannelsWithBands + 4;
} // namespace PlotChannel

} // namespace oz
