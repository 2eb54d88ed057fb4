#pragma once
// The windows docked beside the main window during a flight: the surface
// phase window with its standard dialog, and the flight phase window.

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>

#include "AcquisitionView.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QProgressBar;

namespace oz {

class Led;
class AnalogDisplay;
class IntegerDisplay;
class TextDisplay;
class O3PlotSet;

// The GPS and timer groups both phase windows carry.
struct GpsGroup {
    QGroupBox* box = nullptr;
    AnalogDisplay* gpsLat = nullptr;
    AnalogDisplay* gpsLng = nullptr;
    AnalogDisplay* gpsAlt = nullptr;
    IntegerDisplay* gpsSats = nullptr;
    TextDisplay* gpsTime = nullptr;
    Led* led = nullptr;
};
struct TimerGroup {
    QGroupBox* box = nullptr;
    TextDisplay* tmrPCtime = nullptr;
    TextDisplay* tmrEtime = nullptr;
};

// Base of the two docked windows: fixed size, no close box, kept at the
// main window's left whenever shown, activated or moved.
class DockedWindow : public QWidget {
    Q_OBJECT
public:
    DockedWindow(const QString& className, QSize clientSize, QWidget* parent);
    void setDockTarget(QWidget* mainWindow) { m_main = mainWindow; }
    void dock();
    // What the main window shows in either phase window.
    // Without a fix the position displays read "no fix", not a stale position.
    void showGps(bool fix, double lat, double lon, double altKm, int satellites, const QString& gpsTime);
    void showTimes(const QString& pcTime, const QString& elapsed);
    void resetElapsed();
    // The instrument's LED of this window.
    void setLed(Instrument instrument, bool on);

    // Each of the ten boxes owns one plot window (or one pair).
    std::array<QCheckBox*, 10> boxes{};
    GpsGroup gps;
    TimerGroup timer;

protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    virtual void FormActivate();

    void fixSize();
    // The PTU and ozone LEDs of the window; the GPS one is in its group.
    void setInstrumentLeds(Led* ptu, Led* ozone)
    {
        m_ptuLed = ptu;
        m_ozoneLed = ozone;
    }

    QWidget* m_main = nullptr;
    Led* m_ptuLed = nullptr;
    Led* m_ozoneLed = nullptr;
    bool m_docking = false;
    QSize m_clientSize;
};

class TsfcFrm : public DockedWindow {
    Q_OBJECT
public:
    TsfcFrm(O3PlotSet& plots, QWidget* parent = nullptr);

    void setPressureInstalled(bool on) { m_pressure = on; }
    void setGpsInstalled(bool on) { m_gps = on; }
    void uncheckAll();
    void FormActivate() override;
    // A new flight's surface phase: caption, Next shown as "Flight" and
    // disabled until the surface gate opens, elapsed time from zero.
    void beginSurface();
    void setNextEnabled(bool enabled);

    QCheckBox *cbxP, *cbxT, *cbxU, *cbxTi, *cbxVb;
    QCheckBox *cbxO3, *cbxIcell, *cbxTpmp, *cbxIpmp, *cbxO3vb;
    Led *iSfcPTU, *iSfcO3;
    QPushButton *btnNext, *btnAbort;

    // The main window's handlers for the two buttons.
    std::function<void()> onNext;
    std::function<void()> onAbort;

private:
    void boxChanged(int index, bool checked);
    O3PlotSet& m_plots;
    bool m_pressure = true;
    bool m_gps = true;
};

class TsfcStdFrm : public QDialog {
    Q_OBJECT
public:
    explicit TsfcStdFrm(QWidget* parent = nullptr);
    // FormShow: the radiosonde column from the surface means.
    void FormShow(double pressure, double temperature, double humidity);
    QLabel *sfcP, *sfcT, *sfcU;
    QLineEdit *sfcStdP, *sfcStdT, *sfcStdU;
    QPushButton *btnAccept, *btnCancel;
    // Set on Accept.
    double standardPressure = 0.0, standardTemperature = 0.0, standardHumidity = 0.0;
    void btnAcceptClick();
};

class TfltFrm : public DockedWindow {
    Q_OBJECT
public:
    TfltFrm(O3PlotSet& plots, QWidget* parent = nullptr);

    void setGpsInstalled(bool on) { m_gps = on; }
    void uncheckAll();
    void FormActivate() override;
    void btnAxisClick();
    [[nodiscard]] char axisMode() const { return m_mode; }
    void showWind(double speed, double direction);
    void showAzimuth(double azimuth);
    void showElevation(double elevation);

    QCheckBox *cbxAr, *cbxT, *cbxU, *cbxTi, *cbxVb;
    QCheckBox *cbxO3, *cbxIcell, *cbxTpmp, *cbxIpmp, *cbxO3vb;
    QPushButton* btnAxis;
    Led *iFltPTU, *iFltO3;
    QGroupBox *windBox, *dirBox;
    AnalogDisplay *windSpeed, *windDir, *dirAz, *dirEl;
    QPushButton* btnEnd;
    std::function<void()> onEnd;

private:
    void boxChanged(int index, bool checked);
    [[nodiscard]] PlotId shownOf(int index) const;
    O3PlotSet& m_plots;
    bool m_gps = true;
    char m_mode = 'P';
};

// The resume's small window: status, progress, Cancel.
class TRecoveryFrm : public QDialog, public ResumeProgress {
    Q_OBJECT
public:
    explicit TRecoveryFrm(QWidget* parent = nullptr);
    void show() override { QDialog::show(); }
    void hide() override { QDialog::hide(); }
    void status(const std::string& text) override;
    void progress(int percent) override;
    [[nodiscard]] bool cancelled() override;
    void reset() { m_cancel = false; }
    void btnCancelClick();
    // Esc and the close box ask like Cancel; the resume hides the window.
    void reject() override { btnCancelClick(); }

    QLabel* lblStatus;
    QProgressBar* pgLoaded;
    QPushButton* btnCancel;

private:
    bool m_cancel = false;
};

} // namespace oz
