#pragma once
// Telemetry frames: the scan that takes checked frames out of the byte queue
// and the decoders of the five frame kinds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "ByteQueue.h"

namespace oz {

inline constexpr std::uint8_t kStartByte = 0x01;
inline constexpr std::size_t kFrameBufferSize = 260; // longest ozone frame: L = 255
inline constexpr unsigned kQueueCapacity = 4096;

enum class FrameKind : std::uint8_t { Ptu = 1, Gps = 2, Ozone = 3, PtuExtended = 4, GpsExtended = 5 };

inline constexpr std::size_t kPtuFrameLength = 14;
inline constexpr std::size_t kGpsFrameLength = 18;
inline constexpr std::size_t kPtuExtendedFrameLength = 20;
inline constexpr std::size_t kGpsExtendedFrameLength = 30;
inline constexpr std::size_t kOzoneSubtype1Length = 13; // L = 8
inline constexpr std::size_t kOzoneSubtype2Length = 17; // L = 12

// Fixed length of kinds 1, 2, 4, 5; 0 for kind 3 (length from byte 2) and undefined kinds.
[[nodiscard]] std::size_t fixedFrameLength(std::uint8_t kind);

enum class ScanOutcome { Waiting, Dropped, Accepted };

// Link quality counters: what the scan threw away and why.
struct ScanStats {
    std::uint64_t framesAccepted = 0;
    std::uint64_t bytesDiscarded = 0; // every byte dropped, including dropped start bytes
    std::uint64_t checkFailures = 0;
    std::uint64_t unknownKinds = 0;
};

// One look at the queue: at most one frame accepted or one byte dropped.
// An accepted frame is copied into `frame` (kFrameBufferSize bytes) with its length.
[[nodiscard]] ScanOutcome scanFrame(bQueue& queue, std::uint8_t* frame, std::size_t& length,
                                    ScanStats* stats = nullptr);

struct PtuSample {
    double pressure = 0.0;    // hPa
    double temperature = 0.0; // degC
    double humidity = 0.0;    // %
    double battery = 0.0;     // V
    double tInternal = 0.0;   // kind 4 only
    double tPressure = 0.0;
    double tHumidity = 0.0;
    bool extended = false;
};

struct GpsSample {
    float latitude = 0.0f;
    float longitude = 0.0f;
    float altitude = 0.0f; // m
    std::uint8_t satellites = 0;
    std::uint8_t gpsHour = 0;
    std::uint8_t gpsMinute = 0;
    std::uint8_t gpsSecond = 0;
    double gpsTime = 0.0;      // time of day as a fraction of a day
    float velocityEast = 0.0f; // kind 5 only, limited to +-999.999
    float velocityNorth = 0.0f;
    float velocityUp = 0.0f;
    bool extended = false;
};

struct OzoneSample {
    int subtype = 0;
    int ozonesonde = 0;
    double cellCurrent = 0.0;     // uA
    double pumpTemperature = 0.0; // degC
    double pumpCurrent = 0.0;     // mA
    double battery = 0.0;         // V
    double extra1 = 0.0;          // sub-type 2 only
    double extra2 = 0.0;
};

// Decoders take an accepted frame and its length. Fields beyond the frame's
// length read as zero bytes, so a short frame never reads foreign memory; in
// an ozone frame the check value and anything past the payload (bytes 3 to
// L+2) also read as zero: a sub-type 2 frame with L < 12 gets zeros for the
// extra bytes it lacks (both extras are 0 when L = 8).
[[nodiscard]] PtuSample decodePtu(const std::uint8_t* frame, std::size_t length);
[[nodiscard]] GpsSample decodeGps(const std::uint8_t* frame, std::size_t length);
// False for a sub-type other than 1 or 2 (no ozone sample).
[[nodiscard]] bool decodeOzone(const std::uint8_t* frame, std::size_t length, OzoneSample& out);

// An accepted frame decoded by its kind. std::monostate: a defined kind that
// carries no values (an ozone sub-type other than 1 or 2).
using FrameSample = std::variant<std::monostate, PtuSample, GpsSample, OzoneSample>;
// Empty for a frame too short to carry a kind or of an undefined kind.
[[nodiscard]] std::optional<FrameSample> decodeFrame(const std::uint8_t* frame, std::size_t length);

[[nodiscard]] double gpsTimeOfDay(unsigned hour, unsigned minute, unsigned second);
[[nodiscard]] float limitVelocity(float v);

// A receiver has a fix from five satellites on.
inline constexpr int kFixSatellites = 5;
// A position that can lie on the earth: finite, latitude within +-90 and
// longitude within +-180 degrees, a finite altitude.
[[nodiscard]] bool plausiblePosition(double latitude, double longitude, double altitude);
// A frame whose position may be used: a fix and a plausible position.
[[nodiscard]] bool hasFix(const GpsSample& sample);

} // namespace oz
