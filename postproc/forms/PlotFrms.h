#pragma once
// The post-processor's three plot windows: surface readings against time,
// the flight against height (ascent and descent apart), and the winds.

#include <QWidget>

#include <array>
#include <vector>

#include "PlotData.h"
#include "PlotWidget.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace oz {

class TmyButton;
class K4;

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

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    [[nodiscard]] int rsChannel(int index) const;
    [[nodiscard]] int ozChannel(int quantity, int sonde) const;
    void refreshOzoneBoxes();

    bool m_flight;
    bool m_showAll = true;
    bool m_updating = false;
    QWidget* m_strip;
    PlotWidget* m_plot;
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

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_showAll = true;
    bool m_coupling = false;
};

// Clears the three windows and draws the engine's points.
void fillPlots(const std::vector<PlotPoint>& points, TsfcPlotFrm& sfc, TfltPlotFrm& flt, TwindPlotFrm& wind);

} // namespace oz
