#pragma once
// The post-processor's three plot windows: surface readings against time,
// the flight against height (ascent and descent apart), and the winds.

#include <QWidget>

#include <array>
#include <vector>

#include "ClimatologyPlot.h"
#include "PlotData.h"
#include "PlotWidget.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace oz {

class TmyButton;
class K4;
class ClimatologyOverlay;

// Tick increments of a plot's axes: ticks fall on whole multiples of them.
struct TickSteps {
    double x = 1.0;
    double y = 1.0;
    bool timeOfDay = false; // x holds date-times, labelled with the time of day
    bool wholeX = false;    // x labels without decimals
};
void setTickSteps(PlotWidget& plot, const TickSteps& steps);

// Shared by the surface and flight windows: radiosonde boxes, ozone boxes
// and the ozonesonde stepper in a strip left of the plot.
class ChannelWindow : public QWidget {
    Q_OBJECT
public:
    ChannelWindow(const QString& className, const QString& caption, bool flight, QWidget* parent = nullptr);

    [[nodiscard]] PlotWidget* plot() const { return m_plot; }
    void setShowAll(bool on);
    [[nodiscard]] bool showAll() const { return m_showAll; }
    [[nodiscard]] int ozonesonde() const;
    void btnPrevClick();
    void btnNextClick();
    void resetStepper();
    // Empties the plot and puts its axes back where they start.
    void clearPlot();
    // Radiosonde boxes in channel order (P, T, U, Vb, Ti, Tp, Tu[, ARate]); ozone boxes O3pp..Vbat.
    std::vector<QCheckBox*> rsBoxes;
    std::array<QCheckBox*, 5> ozBoxes{};
    QCheckBox *cbxP, *cbxT, *cbxU, *cbxVb, *cbxTi, *cbxTp, *cbxTu, *cbxARate = nullptr;
    QCheckBox *cbxO3pp, *cbxIcell, *cbxTpmp, *cbxIpmp, *cbxVbat;
    TmyButton *btnPrev, *btnNext;
    QLineEdit* osNumber;
    // Every box unchecked and the axes at their start ranges?
    [[nodiscard]] bool anyBoxChecked() const;
    void applyBox(int channel, bool checked);
    // Each ozonesonde's uncertainty band (flight window) shows with its ascent
    // partial pressure, when the flight has one; the climatology's band of
    // ozone with any ascent partial pressure, its temperature band with T.
    void showBands();
    // The flight window's "Climatology" box and its channels; null in the surface window.
    [[nodiscard]] ClimatologyOverlay* climatology() const { return m_climatology; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    [[nodiscard]] int rsChannel(int index) const;
    [[nodiscard]] int ozChannel(int quantity, int sonde) const;
    void refreshOzoneBoxes();

    bool m_flight;
    TickSteps m_steps;
    bool m_showAll = true;
    bool m_updating = false;
    QWidget* m_strip;
    PlotWidget* m_plot;
    ClimatologyOverlay* m_climatology = nullptr;
};

class TsfcPlotFrm : public ChannelWindow {
    Q_OBJECT
public:
    explicit TsfcPlotFrm(QWidget* parent = nullptr);
};

class TfltPlotFrm : public ChannelWindow {
    Q_OBJECT
public:
    explicit TfltPlotFrm(QWidget* parent = nullptr);
};

class TwindPlotFrm : public QWidget {
    Q_OBJECT
public:
    explicit TwindPlotFrm(QWidget* parent = nullptr);
    PlotWidget* windDirPlot;
    PlotWidget* windSpdPlot;
    QLabel* lblTitle;
    void setShowAll(bool on);
    void windAxisRule();
    // Empties both plots and the title's flight name.
    void clearPlots();
    static constexpr TickSteps kDirSteps{90.0, 2.0, false, true};
    static constexpr TickSteps kSpdSteps{1.0, 2.0};

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_showAll = true;
    bool m_coupling = false;
};

// Clears the three windows and draws the engine's points.
void fillPlots(const std::vector<PlotPoint>& points, TsfcPlotFrm& sfc, TfltPlotFrm& flt, TwindPlotFrm& wind);

// The climatology's band and median behind the flight; a plot with no
// points empties them.
void fillClimatology(const ClimatologyPlot& plot, TfltPlotFrm& flt);

} // namespace oz
