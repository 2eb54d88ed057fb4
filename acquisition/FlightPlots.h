#pragma once
// The channels of the o3 plots the steps feed: which are shown, the descent
// traces after burst, the point and label of one value.

#include <array>

#include "AcquisitionState.h"
#include "AcquisitionView.h"

namespace oz {

// A flight plot over pressure and its twin over height.
struct FlightPair {
    PlotId overPressure;
    PlotId overHeight;
};

inline constexpr std::array<FlightPair, 5> kPtuFlightPlots{{
    {PlotId::FltArP, PlotId::FltArHgt},
    {PlotId::FltTaP, PlotId::FltTaHgt},
    {PlotId::FltUP, PlotId::FltUHgt},
    {PlotId::FltTiP, PlotId::FltTiHgt},
    {PlotId::FltVbP, PlotId::FltVbHgt},
}};

inline constexpr std::array<FlightPair, 5> kOzoneFlightPlots{{
    {PlotId::FltIcellP, PlotId::FltIcellHgt},
    {PlotId::FltTpmpP, PlotId::FltTpmpHgt},
    {PlotId::FltIpmpP, PlotId::FltIpmpHgt},
    {PlotId::FltO3vbP, PlotId::FltO3vbHgt},
    {PlotId::FltO3P, PlotId::FltO3Hgt},
}};

inline constexpr std::array<PlotId, 5> kOzoneSurfacePlots{PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp,
                                                          PlotId::SfcO3vb, PlotId::SfcO3};

inline constexpr std::array<PlotId, 10> kSurfacePlots{
    PlotId::SfcPr,    PlotId::SfcTa,   PlotId::SfcU,    PlotId::SfcVb,   PlotId::SfcTi,
    PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp, PlotId::SfcO3vb, PlotId::SfcO3};

class FlightPlots {
public:
    explicit FlightPlots(AcquisitionView& view) : m_view(view) {}

    // A new flight: every plot cleared, the ozone channels hidden until their
    // sonde reports.
    void reset();
    void clearSurfacePlots();
    // Value x at the frame's pressure or height (by the plot's kind) with its
    // label; also on the descent trace while the balloon falls.
    void flightPoint(const AcquisitionState& s, PlotId plot, double x, double label, const char* format);
    // One ozonesonde's point and label; its channel shown on its first value.
    void ozonePoint(const AcquisitionState& s, PlotId plot, int channel, double x, double y, double value,
                    const char* format, bool surface, int sonde);
    void showDescentTraces();
    void hideDescentTraces();
    void clearDescentTraces();

private:
    void showChannel(PlotId plot, int channel, bool tracking, int sonde);

    AcquisitionView& m_view;
    std::array<std::array<bool, kMaxChannels>, kPlotCount> m_visible{};
};

} // namespace oz
