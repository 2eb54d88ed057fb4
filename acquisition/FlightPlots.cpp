#include "FlightPlots.h"

#include "TextFormat.h"

namespace oz {

namespace {

int index(PlotId plot)
{
    return static_cast<int>(plot);
}

} // namespace

const char* plotName(PlotId plot)
{
    static constexpr const char* kNames[kPlotCount] = {
        "sfcPrPlt",   "sfcTaPlt",   "sfcUPlt",  "sfcVbPlt",   "sfcTiPlt",  "sfcIcellPlt", "sfcTpmpPlt", "sfcIpmpPlt",
        "sfcO3vbPlt", "sfcO3Plt",   "fltArP",   "fltArHgt",   "fltTaP",    "fltTaHgt",    "fltUP",      "fltUHgt",
        "fltTiP",     "fltTiHgt",   "fltVbP",   "fltVbHgt",   "fltIcellP", "fltIcellHgt", "fltTpmpP",   "fltTpmpHgt",
        "fltIpmpP",   "fltIpmpHgt", "fltO3vbP", "fltO3vbHgt", "fltO3P",    "fltO3Hgt"};
    const int i = index(plot);
    return i >= 0 && i < kPlotCount ? kNames[i] : "?";
}

void FlightPlots::reset()
{
    for (auto& channels : m_visible) {
        channels.fill(false);
    }
    for (int plot = 0; plot < kPlotCount; ++plot) {
        m_view.clearPlot(static_cast<PlotId>(plot));
    }
    for (PlotId plot : kOzoneSurfacePlots) {
        for (int channel = 0; channel < 4; ++channel) {
            m_view.setChannelVisible(plot, channel, false, false);
        }
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 0; channel < 4; ++channel) {
                m_view.setChannelVisible(plot, channel, false, false);
            }
        }
    }
}

void FlightPlots::clearSurfacePlots()
{
    for (PlotId plot : kSurfacePlots) {
        m_view.clearPlot(plot);
    }
}

void FlightPlots::flightPoint(const AcquisitionState& s, PlotId plot, double x, double label, const char* format)
{
    const bool overHeight = index(plot) % 2 == 1;
    const double y = overHeight ? s.height * 0.001 : s.flightPressure;
    m_view.plotPoint(plot, 0, x, y);
    m_view.plotAnnotation(plot, 0, formatC(format, label));
    if (s.descentCount != 0) {
        m_view.plotPoint(plot, 1, x, y);
    }
}

void FlightPlots::showChannel(PlotId plot, int channel, bool tracking, int sonde)
{
    if (m_visible[index(plot)][channel]) {
        return;
    }
    m_visible[index(plot)][channel] = true;
    m_view.setChannelVisible(plot, channel, true, tracking);
    if (sonde > 1) {
        m_view.setLegendVisible(plot, true);
    }
}

void FlightPlots::ozonePoint(const AcquisitionState& s, PlotId plot, int channel, double x, double y, double value,
                             const char* format, bool surface, int sonde)
{
    m_view.plotPoint(plot, channel, x, y);
    m_view.plotAnnotation(plot, channel, formatC(format, value));
    if (!surface && s.descentCount != 0) {
        m_view.plotPoint(plot, channel + 4, x, y);
    }
    showChannel(plot, channel, surface, sonde);
}

void FlightPlots::showDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            m_visible[index(plot)][1] = true;
            m_view.setChannelVisible(plot, 1, true, false);
        }
    }
    // The ozone descent traces of the sondes that reported.
    for (int k = 1; k <= 4; ++k) {
        if (!m_visible[index(PlotId::FltIcellP)][k - 1]) {
            continue;
        }
        for (const FlightPair& pair : kOzoneFlightPlots) {
            for (PlotId plot : {pair.overPressure, pair.overHeight}) {
                m_visible[index(plot)][k + 3] = true;
                m_view.setChannelVisible(plot, k + 3, true, false);
            }
        }
    }
}

void FlightPlots::hideDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            m_visible[index(plot)][1] = false;
            m_view.setChannelVisible(plot, 1, false, false);
        }
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 4; channel <= 7; ++channel) {
                m_visible[index(plot)][channel] = false;
                m_view.setChannelVisible(plot, channel, false, false);
            }
        }
    }
}

void FlightPlots::clearDescentTraces()
{
    for (const FlightPair& pair : kPtuFlightPlots) {
        m_view.clearChannel(pair.overPressure, 1);
        m_view.clearChannel(pair.overHeight, 1);
    }
    for (const FlightPair& pair : kOzoneFlightPlots) {
        for (PlotId plot : {pair.overPressure, pair.overHeight}) {
            for (int channel = 4; channel <= 7; ++channel) {
                m_view.clearChannel(plot, channel);
            }
        }
    }
}

} // namespace oz
