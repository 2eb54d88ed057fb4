#pragma once
// The station climatology on the flight plot: the band and median of the
// flight's launch month, placed at the heights where this flight's ascent
// met each pressure level.

#include <vector>

#include "ClimatologyTable.h"
#include "PlotData.h"

namespace oz {

class K4;

struct ClimatologyPlot {
    std::vector<PlotPoint> points; // the flight plot's climatology channels
    ClimatologySeries ozone;       // nb
    ClimatologySeries temperature; // degC
};

// Nothing to draw when the flight has no ascent; levels the ascent did not
// pass (below the station, above the burst) are left out.
[[nodiscard]] ClimatologyPlot climatologyPlot(const K4& k4, const Climatology& c);

} // namespace oz
