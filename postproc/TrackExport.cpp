#include "TrackExport.h"

#include <cstdio>
#include <filesystem>

#include "K4.h"

namespace oz {

namespace {

// Where the flight was at a record: the last fix at or before it, else the
// first fix after it.
TrackMark markAt(const FlightTrack& track, const FlightRecord& record)
{
    TrackMark mark;
    const TrackFix* best = nullptr;
    for (const TrackFix& f : track.fixes) {
        if (f.time <= record.time || !best)
            best = &f;
        if (f.time > record.time)
            break;
    }
    if (best)
        mark.where = *best;
    mark.where.time = record.time;
    if (record.isPtu())
        mark.pressure = record.pressure;
    else if (record.isGps())
        mark.where.alt = record.importedAltitude;
    return mark;
}

ExportOutcome writeTrackFile(const K4& k4, const ExportRequest& request, const char* extension,
                             std::string (*text)(const FlightTrack&))
{
    ExportOutcome outcome;
    const std::string stem = std::filesystem::path(request.rawPath).stem().string();
    const std::string path = (std::filesystem::path(request.folder) / (stem + extension)).string();
    // The caller refused it (it would replace an input or another export) and said why.
    if (request.mayWrite && !request.mayWrite(path))
        return outcome;
    (void)writeExportText(path, text(flightTrack(k4, stem)), outcome);
    return outcome;
}

} // namespace

FlightTrack flightTrack(const K4& k4, const std::string& name)
{
    FlightTrack track;
    track.name = name;
    for (const FlightRecord* r = k4.flightList.first; r; r = r->next) {
        if (r->isGps() && r->hasFix())
            track.fixes.push_back({r->time, r->latitude, r->longitude, r->importedAltitude});
    }
    // Without a single fix the burst has no position and the launch is the
    // station's; a mark at 0, 0 would send a recovery team to the Gulf of Guinea.
    if (k4.launchRecord && k4.launchDetected) {
        track.launch = markAt(track, *k4.launchRecord);
        if (track.fixes.empty()) {
            const FlightConfig& c = k4.config;
            track.launch->where = {k4.launchRecord->time, c.stationLat, c.stationLon, c.stationAlt};
        }
    }
    if (k4.burstRecord && !track.fixes.empty())
        track.burst = markAt(track, *k4.burstRecord);
    return track;
}

ExportOutcome writeKmlFiles(const K4& k4, const ExportRequest& request)
{
    return writeTrackFile(k4, request, kTrackKmlExtension, kmlText);
}

ExportOutcome writeGpxFiles(const K4& k4, const ExportRequest& request)
{
    return writeTrackFile(k4, request, kTrackGpxExtension, gpxText);
}

} // namespace oz
