#pragma once
// The track exports: BASE.track.kml and BASE.track.gpx of a processed flight,
// from its GPS records with a fix and the launch and burst the processing
// found. Never BASE.kml: o3 writes that one during the flight, with the
// predicted landing.

#include "ExportRegistry.h"
#include "TrackFiles.h"

namespace oz {

inline constexpr const char* kTrackKmlExtension = ".track.kml";
inline constexpr const char* kTrackGpxExtension = ".track.gpx";

[[nodiscard]] FlightTrack flightTrack(const K4& k4, const std::string& name);
[[nodiscard]] ExportOutcome writeKmlFiles(const K4& k4, const ExportRequest& request);
[[nodiscard]] ExportOutcome writeGpxFiles(const K4& k4, const ExportRequest& request);

} // namespace oz
