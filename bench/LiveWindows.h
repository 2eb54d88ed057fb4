#pragma once
// o3's workspace under a full-speed serial stream: all thirty plots open in
// their tabs, a three-hour flight already in them, then the rest of the flight
// written into a pseudo-terminal at the byte rate of 57,600 baud and read by
// the program's own serial line.

#include <string>

namespace oz {

namespace bench {

struct LiveResult {
    bool ok = false;
    std::string error;
    double prefillSeconds = 0.0;     // flight time already in the windows
    double prefillWorstMs = 0.0;     // most CPU time one frame took while the flight was fed in
    double prefillWorstWallMs = 0.0; // the same in wall time (waits and preemption included)
    double prefillWorstAt = 0.0;     // seconds into the flight of that frame
    double streamWall = 0.0;         // wall seconds of the stream
    double lineSeconds = 0.0;        // the stream's duration on the line
    double busyFraction = 0.0;       // user-interface thread CPU time (everything included) / lineSeconds
    double handlerFraction = 0.0;    // CPU time inside the serial handler / lineSeconds
    double worstHandlingMs = 0.0;    // most CPU time per frame of one read (its time over the frames it completed)
    double worstReadWallMs = 0.0;    // longest handling of one read in wall time
    double meanFramesPerRead = 0.0;
    double worstLatencyMs = 0.0; // from a frame's due time on the line to the end of its handling
    long maxQueueLeft = 0;       // bytes left in the frame queue after a handling
    long framesStreamed = 0;
    long framesHandled = 0;            // frames the engine accepted during the stream
    double maxRepaintsPerSecond = 0.0; // of the busiest window
    double meanRepaintsPerSecond = 0.0;
};

[[nodiscard]] LiveResult runLiveWindows(const std::string& dir, double streamSeconds, int baud);

} // namespace bench

} // namespace oz
