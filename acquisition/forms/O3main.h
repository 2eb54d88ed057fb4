#pragma once
// The acquisition program's main window, one workspace for the operator:
// Start and Exit with the phase window at the left, the flight view beside
// it, the plots in tabs, the monitors as docks; every one of them can be
// floated, and the View menu brings back any that was closed. It owns the
// serial port and the timers, shows everything the engine reports and
// answers its questions.

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "AcquisitionEngine.h"
#include "AcquisitionView.h"

class QAction;
class QMenu;
class QPushButton;

namespace oz {

class QtSerialLine;
class O3PlotSet;
class O3Climatology;
class TcfgFrm;
struct CfgContext;
class DockedWindow;
class TsfcFrm;
class TsfcStdFrm;
class TfltFrm;
class TRecoveryFrm;
class FlightViewPanel;
class TMonitorFrm;
class TptuMonitorFrm;
class TgpsMonitorFrm;
class TozMonitorFrm;
class WindowDock;
class ScreenClamp;

inline constexpr const char* kO3Version = "1.0.2.2";

class To3mainFrm : public QMainWindow, public AcquisitionView, public AcquisitionDialogs {
    Q_OBJECT
public:
    // settingsFile: as given on the command line or the resolved default.
    // probePorts false skips the port scan (tests that map every port themselves).
    To3mainFrm(const std::string& settingsFile, const Clock& clock, bool splash = true, QWidget* parent = nullptr);
    ~To3mainFrm() override;

    void btnStartClick();
    void btnExitClick();
    void tmrUpdateTimer();
    // The surface window's Next and Abort, the flight window's End.
    void sfcNextClick();
    void sfcAbortClick();
    void fltEndClick();
    // Probes the 64 ports; the result fills the dialog's port list.
    void probePorts();

    [[nodiscard]] AcquisitionEngine& engine() { return *m_engine; }
    [[nodiscard]] QtSerialLine& serial() { return *m_serial; }
    [[nodiscard]] O3PlotSet& plots() { return *m_plots; }
    [[nodiscard]] O3Climatology& climatology() { return *m_climatology; }
    [[nodiscard]] TcfgFrm& cfgFrm() { return *m_cfg; }
    [[nodiscard]] TsfcFrm& sfcFrm() { return *m_sfc; }
    [[nodiscard]] TsfcStdFrm& sfcStdFrm() { return *m_sfcStd; }
    [[nodiscard]] TfltFrm& fltFrm() { return *m_flt; }
    [[nodiscard]] TRecoveryFrm& recoveryFrm() { return *m_recovery; }
    [[nodiscard]] FlightViewPanel& flightView() { return *m_flightView; }
    [[nodiscard]] TMonitorFrm& monitor(Monitor m) const;
    [[nodiscard]] QString linkText() const { return m_link->text(); }
    // The warnings shown, one condition after another.
    [[nodiscard]] QString warningText() const;
    // The port and rate acquisition reads, shown while the port is open.
    [[nodiscard]] QString portText() const { return m_portInUse->text(); }
    [[nodiscard]] const std::array<bool, 64>& portAvailable() const { return m_portAvailable; }

    // The close box's question while a surface or flight phase runs.
    static const char* const kCloseDuringAcquisition;

    // The workspace. The dock that holds a window (phase window, plot,
    // monitor, flight view, the controls); nullptr for any other widget.
    [[nodiscard]] WindowDock* dockOf(const QWidget* window) const;
    [[nodiscard]] WindowDock& flightViewDock() const { return *m_viewDock; }
    [[nodiscard]] QMenu* viewMenu() const { return m_viewMenu; }
    // Every dock in the default place, the visible ones still visible.
    void resetLayout();
    // The layout and geometry, per user (not with the flight's files).
    [[nodiscard]] const std::string& layoutFile() const { return m_layoutFile; }
    void setLayoutFile(const std::string& file) { m_layoutFile = file; }
    bool saveLayout();
    bool restoreLayout();
    // The stream alarms standing, as the status area shows them.
    [[nodiscard]] QString alarmStatusText() const;
    // The short tone at an alarm (the View menu's Alarm Sound).
    QAction* alarmSound = nullptr;

    QPushButton *btnStart, *btnMonitorPTU, *btnMonitorGPS, *btnMonitorO3, *btnExit;
    QTimer tmrUpdate;

    // Runs the modal parts of Start through hooks a test can replace.
    std::function<int(QDialog&)> execDialog;

    // AcquisitionView
    void monitorRow(Monitor monitor, const std::string& cells) override;
    void plotPoint(PlotId plot, int channel, double x, double y) override;
    void plotAnnotation(PlotId plot, int index, const std::string& text) override;
    void setChannelVisible(PlotId plot, int channel, bool visible, bool tracking) override;
    void setLegendVisible(PlotId plot, bool visible) override;
    void clearChannel(PlotId plot, int channel) override;
    void clearPlot(PlotId plot) override;
    void setLeds(Instrument instrument, bool on) override;
    void startLedTimer(Instrument instrument) override;
    void gpsDisplay(PhaseWindow window, bool fix, double lat, double lon, double altKm, int satellites,
                    const std::string& gpsTimeText) override;
    void windDisplay(double speed, double direction) override;
    void azimuthDisplay(double azimuth) override;
    void elevationDisplay(double elevation) override;
    void timerTexts(PhaseWindow window, const std::string& pcTime, const std::string& elapsed) override;
    void setNextEnabled(bool enabled) override;
    void setUpdateTimer(bool enabled) override;
    void linkQuality(const LinkQuality& quality) override;
    void setWarning(WarningId id, double since, const std::string& text) override;
    void clearWarning(WarningId id) override;
    // The flight view's calls go to its panel.
    void liveNumbers(const LiveNumbers& numbers) override;
    void streamAges(const StreamAges& ages) override;
    void streamAlarm(Stream stream, bool active, const std::string& text) override;
    void flightEvent(const FlightEvent& event) override;
    void trackPoint(const TrackPoint& point) override;
    void landingPrediction(const LandingPrediction& prediction) override;
    void landed(const Landing& landing) override;
    void clearFlightView() override;

    // AcquisitionDialogs
    [[nodiscard]] bool ask(const std::string& text) override;
    void error(const std::string& text) override;
    [[nodiscard]] PortChoice portUnavailable(const std::string& text) override;
    [[nodiscard]] std::optional<int> promptPort() override;

protected:
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    QMenu* createPopupMenu() override;

private:
    void onSerialBytes(const std::uint8_t* data, std::size_t count);
    void showPhaseWindowsFor(const FlightConfig& cfg);
    void afterResume(ResumeResult result);
    void showPortInUse(bool open);
    void showFlightView();
    void buildWorkspace();
    void buildViewMenu();
    void fillPlotsMenu(QMenu* menu);
    void arrangeDefault();
    // A dock is shown when its window is open.
    void syncDocks();
    void layoutChanged();
    // The live indicators of a flight that ended: port warning, ages, alarms.
    void clearLiveState();
    void updateAlarmStatus();
    // What may keep the port from opening, for the messages that refuse it.
    [[nodiscard]] std::string portTrouble(int port) const;
    static void endProgram();
    void buildControls();
    void createWindows();
    [[nodiscard]] CfgContext cfgContext();
    void connectControls();
    [[nodiscard]] DockedWindow& phaseWindow(PhaseWindow window) const;

    std::string m_settingsFile;
    const Clock& m_clock;
    std::unique_ptr<QtSerialLine> m_serial;
    std::unique_ptr<AcquisitionEngine> m_engine;
    std::unique_ptr<O3PlotSet> m_plots;
    std::unique_ptr<O3Climatology> m_climatology;
    std::unique_ptr<TptuMonitorFrm> m_ptuMon;
    std::unique_ptr<TgpsMonitorFrm> m_gpsMon;
    std::unique_ptr<TozMonitorFrm> m_ozMon;
    std::unique_ptr<TcfgFrm> m_cfg;
    std::unique_ptr<TsfcFrm> m_sfc;
    std::unique_ptr<TsfcStdFrm> m_sfcStd;
    std::unique_ptr<TfltFrm> m_flt;
    std::unique_ptr<TRecoveryFrm> m_recovery;
    std::unique_ptr<FlightViewPanel> m_flightView;
    std::array<QTimer, 3> m_ledTimers;
    std::array<bool, 64> m_portAvailable{};
    QLabel* m_portInUse = nullptr;
    QLabel* m_link = nullptr;
    std::array<QLabel*, kWarningCount> m_warnings{};

    QWidget* m_controls = nullptr;
    WindowDock* m_controlsDock = nullptr;
    WindowDock* m_sfcDock = nullptr;
    WindowDock* m_fltDock = nullptr;
    WindowDock* m_viewDock = nullptr;
    std::array<WindowDock*, 3> m_monitorDocks{};
    std::vector<WindowDock*> m_plotDocks;
    std::map<const QWidget*, WindowDock*> m_docks;
    QMenu* m_viewMenu = nullptr;
    QLabel* m_alarmStatus = nullptr;
    std::map<Stream, QString> m_alarms;
    std::string m_layoutFile;
    QTimer m_layoutTimer;
    bool m_restoring = false;
    std::unique_ptr<ScreenClamp> m_clamp;
};

} // namespace oz
