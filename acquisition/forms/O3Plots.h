#pragma once
// The thirty plot windows of the acquisition program: ten surface plots over
// elapsed time and ten pairs of flight profiles, over pressure and over height.

#include <array>
#include <functional>
#include <memory>

#include "AcquisitionView.h"
#include "PlotWindow.h"

namespace oz {

class O3PlotSet {
public:
    O3PlotSet();
    [[nodiscard]] PlotWindow* window(PlotId id) const { return m_windows[static_cast<std::size_t>(id)].get(); }
    [[nodiscard]] PlotWidget* plot(PlotId id) const { return window(id)->plot(); }
    [[nodiscard]] static bool isSurface(PlotId id) { return static_cast<int>(id) < 10; }
    [[nodiscard]] static bool isOverPressure(PlotId id)
    {
        return !isSurface(id) && (static_cast<int>(id) - 10) % 2 == 0;
    }
    // The other window of a flight pair.
    [[nodiscard]] static PlotId partner(PlotId id);
    void hideAll();
    // Puts the window of one plot where the other is (an axis switch); by
    // default its geometry, a workspace moves its dock.
    std::function<void(PlotId from, PlotId to)> takePlace;

private:
    std::array<std::unique_ptr<PlotWindow>, kPlotCount> m_windows;
};

} // namespace oz
