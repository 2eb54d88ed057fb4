#include "O3main.h"

#include "Cfg.h"
#include "Displays.h"
#include "FlightViewPanel.h"
#include "MessageService.h"
#include "Monitors.h"
#include "O3Plots.h"
#include "PhaseWindows.h"
#include "PortMap.h"
#include "PortTrouble.h"
#include "SerialPort.h"
#include "Splash.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace oz {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

int instrumentIndex(Instrument i)
{
    return static_cast<int>(i);
}

} // namespace

const char* const To3mainFrm::kCloseDuringAcquisition =
    "Data acquisition is in progress.\nClosing the program stops it; a launched flight can be resumed at the next "
    "Start.\nAre you sure you want to close the program?";

To3mainFrm::To3mainFrm(const std::string& settingsFile, const Clock& clock, bool splash, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settingsFile(settingsFile), m_clock(clock)
{
    setObjectName("To3mainFrm");
    StartupSplash startup(splash, "O3", "Data Acquisition");
    const QString title = QStringLiteral("O3 - %1").arg(kO3Version);
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(QString());
    // o3 ends by Exit or this window's close box only: message boxes and
    // other windows come and go while this one is hidden.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    MessageService::setFallbackParent(this);

    buildControls();
    // The serial port and the engine, which reads the start-up settings.
    m_serial = std::make_unique<QtSerialLine>(m_settingsFile);
    m_engine = std::make_unique<AcquisitionEngine>(*this, m_clock, m_settingsFile, m_serial.get());
    m_serial->setBytesHandler([this](const std::uint8_t* d, std::size_t n) { onSerialBytes(d, n); });
    m_serial->setLinkWarning([this](const QString& text) {
        if (text.isEmpty())
            clearWarning(WarningId::Port);
        else
            setWarning(WarningId::Port, m_clock.now(), text.toStdString());
        // The event log keeps when the port went and came back.
        m_engine->portLinkChanged(text.toStdString());
    });
    createWindows();
    execDialog = [](QDialog& d) { return d.exec(); };
    connectControls();

    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The port scan belongs to the start-up the splash covers.
    if (splash)
        probePorts();
    startup.finish();
}

void To3mainFrm::buildControls()
{
    auto* l1 = new QLabel("ORVANE Ozonesonde");
    auto* l2 = new QLabel("Data Acquisition");
    for (QLabel* l : {l1, l2}) {
        l->setStyleSheet("color: blue; font-weight: bold; font-family: Arial;");
        l->setAlignment(Qt::AlignCenter);
    }
    btnStart = new QPushButton("&Start");
    btnStart->setToolTip("Start acquisition for a new flight");
    btnMonitorPTU = new QPushButton("PTU Text Data");
    btnMonitorPTU->setToolTip("Monitor radiosonde data stream");
    btnMonitorGPS = new QPushButton("GPS Text Data");
    btnMonitorGPS->setToolTip("Monitor radiosonde data stream");
    btnMonitorO3 = new QPushButton("Ozone Text Data");
    btnMonitorO3->setToolTip("Monitor ozonesonde data stream");
    btnExit = new QPushButton("E&xit");
    btnExit->setToolTip("End program");
    m_portInUse = new QLabel;
    m_portInUse->setObjectName("portInUse");
    m_portInUse->setAlignment(Qt::AlignCenter);
    m_portInUse->setWordWrap(true);
    m_portInUse->setStyleSheet("font-size: 8pt; color: #404040;");
    m_portInUse->hide();
    m_link = new QLabel;
    m_link->setObjectName("linkQuality");
    m_link->setAlignment(Qt::AlignCenter);
    m_link->setWordWrap(true);
    m_link->setStyleSheet("font-size: 8pt; color: #404040;");
    for (std::size_t i = 0; i < m_warnings.size(); ++i) {
        QLabel* label = new QLabel;
        label->setObjectName(QStringLiteral("warning%1").arg(i));
        label->setWordWrap(true);
        label->setStyleSheet("font-size: 8pt; color: #c00000; font-weight: bold;");
        label->hide();
        m_warnings[i] = label;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(l1);
    layout->addWidget(l2);
    for (QPushButton* b : {btnStart, btnMonitorPTU, btnMonitorGPS, btnMonitorO3, btnExit})
        layout->addWidget(b);
    layout->addWidget(m_portInUse);
    layout->addWidget(m_link);
    for (QLabel* label : m_warnings)
        layout->addWidget(label);
    setFixedWidth(190);
}

void To3mainFrm::createWindows()
{
    m_plots = std::make_unique<O3PlotSet>();
    m_ptuMon = std::make_unique<TptuMonitorFrm>();
    m_gpsMon = std::make_unique<TgpsMonitorFrm>();
    m_ozMon = std::make_unique<TozMonitorFrm>();
    m_sfc = std::make_unique<TsfcFrm>(*m_plots);
    m_sfc->setDockTarget(this);
    m_sfcStd = std::make_unique<TsfcStdFrm>();
    m_flt = std::make_unique<TfltFrm>(*m_plots);
    m_flt->setDockTarget(this);
    m_recovery = std::make_unique<TRecoveryFrm>(this);
    m_flightView = std::make_unique<FlightViewPanel>();
    m_cfg = std::make_unique<TcfgFrm>(cfgContext(), this);
}

// The configuration dialog works on the engine through its named operations.
CfgContext To3mainFrm::cfgContext()
{
    CfgContext ctx;
    ctx.settingsFile = m_settingsFile;
    ctx.config = [this] { return m_engine->config(); };
    ctx.setConfig = [this](const FlightConfig& cfg) { m_engine->setFlightConfig(cfg); };
    ctx.serialSettings = [this] { return SerialSettings{m_engine->port(), m_engine->baud()}; };
    ctx.setSerialSettings = [this](SerialSettings s) { m_engine->setSerialSettings(s.port, s.baud); };
    ctx.setWindInterval = [this](std::int32_t seconds) { m_engine->setWindInterval(seconds); };
    ctx.portAvailable = &m_portAvailable;
    ctx.probePort = [this](int n) { return m_serial->available(n); };
    ctx.filesExist = [this](const std::string& base, bool logs) { return m_engine->flightFilesExist(base, logs); };
    ctx.setBaseName = [this](const std::string& base) { m_engine->prepareFlightFiles(base); };
    // A raw log that cannot be created is one of the engine's warnings.
    ctx.createFiles = [this](const std::string& base, bool logs) { (void)m_engine->createFlightFiles(base, logs); };
    ctx.portTrouble = [this](int n) { return portTrouble(n); };
    ctx.clock = &m_clock;
    return ctx;
}

void To3mainFrm::connectControls()
{
    tmrUpdate.setInterval(1000);
    connect(&tmrUpdate, &QTimer::timeout, this, &To3mainFrm::tmrUpdateTimer);
    for (int i = 0; i < 3; ++i) {
        m_ledTimers[static_cast<std::size_t>(i)].setInterval(250);
        m_ledTimers[static_cast<std::size_t>(i)].setSingleShot(true);
        connect(&m_ledTimers[static_cast<std::size_t>(i)], &QTimer::timeout, this,
                [this, i] { m_engine->onLedTimer(static_cast<Instrument>(i)); });
    }
    connect(btnStart, &QPushButton::clicked, this, &To3mainFrm::btnStartClick);
    connect(btnExit, &QPushButton::clicked, this, &To3mainFrm::btnExitClick);
    const std::array<std::pair<QPushButton*, TMonitorFrm*>, 3> monitors{
        {{btnMonitorPTU, m_ptuMon.get()}, {btnMonitorGPS, m_gpsMon.get()}, {btnMonitorO3, m_ozMon.get()}}};
    for (const auto& [button, window] : monitors) {
        connect(button, &QPushButton::clicked, this, [window] {
            window->show();
            window->raise();
        });
    }
    m_sfc->onNext = [this] { sfcNextClick(); };
    m_sfc->onAbort = [this] { sfcAbortClick(); };
    m_flt->onEnd = [this] { fltEndClick(); };
}

To3mainFrm::~To3mainFrm()
{
    MessageService::setFallbackParent(nullptr);
    m_serial->setBytesHandler(nullptr);
    m_serial->close();
}

void To3mainFrm::probePorts()
{
    for (int n = 1; n <= kPortCount; ++n) {
        m_portAvailable[static_cast<std::size_t>(n - 1)] = m_serial->available(n);
        QCoreApplication::processEvents();
    }
}

TMonitorFrm& To3mainFrm::monitor(Monitor m) const
{
    switch (m) {
    case Monitor::Ptu:
        return *m_ptuMon;
    case Monitor::Gps:
        return *m_gpsMon;
    case Monitor::Ozone:
        break;
    }
    return *m_ozMon;
}

void To3mainFrm::onSerialBytes(const std::uint8_t* data, std::size_t count)
{
    m_engine->onBytes(data, count, m_clock.now());
}

void To3mainFrm::showPhaseWindowsFor(const FlightConfig& cfg)
{
    m_sfc->setPressureInstalled(cfg.pressureInstalled);
    m_sfc->setGpsInstalled(cfg.gpsInstalled);
    m_flt->setGpsInstalled(cfg.gpsInstalled);
}

void To3mainFrm::btnStartClick()
{
    tmrUpdate.stop();
    btnStart->setEnabled(false);
    m_engine->resetFlight();
    m_engine->hideDescentTraces();
    hide();
    m_flightView->hide();

    if (m_engine->recoveryPending()) {
        if (MessageService::current().confirm(AcqTexts::kResumeQuestion)) {
            m_recovery->reset();
            showPhaseWindowsFor(m_engine->config());
            const ResumeResult r = m_engine->resume(*m_recovery, *this);
            afterResume(r);
            return;
        }
        m_engine->declineResume();
        btnStart->setEnabled(true);
        show();
    }

    m_cfg->FormActivate();
    m_cfg->showStationPage();
    if (execDialog(*m_cfg) == QDialog::Accepted) {
        show();
        showPhaseWindowsFor(m_engine->config());
        if (!m_engine->beginSurface(m_clock.now())) {
            const int port = m_engine->port();
            QString text = QStringLiteral("Unable to open serial port COM%1 (%2).")
                               .arg(port)
                               .arg(qs(portDevice(port, m_settingsFile)));
            text += "\n\n" + qs(o3PortSettingsNote(m_settingsFile, port));
            if (const std::string trouble = portTrouble(port); !trouble.empty())
                text += "\n\n" + qs(trouble);
            MessageService::current().error(text);
            btnStart->setEnabled(true);
            return;
        }
        btnStart->setEnabled(false);
        showPortInUse(true);
        m_sfc->beginSurface();
        m_sfc->show();
        showFlightView();
    } else {
        btnStart->setEnabled(true);
        show();
    }
}

void To3mainFrm::afterResume(ResumeResult result)
{
    if (result == ResumeResult::Resumed) {
        // The resume may have opened another port than the last flight's.
        showPortInUse(true);
        show();
        m_flt->show();
        showFlightView();
        return;
    }
    btnStart->setEnabled(true);
    show();
}

std::string To3mainFrm::portTrouble(int port) const
{
    const std::string device = portDevice(port, m_settingsFile);
    return device.empty() ? std::string() : portTroubleText(device, gatherPortFacts(device));
}

void To3mainFrm::showPortInUse(bool open)
{
    const int port = m_engine->port();
    m_portInUse->setText(open ? QStringLiteral("COM%1 %2, %3 baud")
                                    .arg(port)
                                    .arg(qs(portDevice(port, m_settingsFile)))
                                    .arg(m_engine->baud())
                              : QString());
    m_portInUse->setVisible(open);
    adjustSize();
}

// From the surface phase on, beside the main window; it stays after End so
// the predicted landing can still be read for the recovery.
void To3mainFrm::showFlightView()
{
    if (!m_flightView->isVisible())
        m_flightView->placeBeside(*this);
    m_flightView->show();
}

void To3mainFrm::sfcNextClick()
{
    m_engine->SurfaceMeans();
    const FlightConfig& cfg = m_engine->config();
    m_sfcStd->FormShow(cfg.surfacePressure, cfg.surfaceTemperature, cfg.surfaceHumidity);
    if (execDialog(*m_sfcStd) != QDialog::Accepted)
        return;
    m_engine->setStandardValues(m_sfcStd->standardPressure, m_sfcStd->standardTemperature, m_sfcStd->standardHumidity);
    if (const auto question = m_engine->pressureComparison()) {
        if (!MessageService::current().confirm(qs(*question)))
            return;
    }
    m_sfc->uncheckAll();
    m_flt->uncheckAll();
    m_engine->startFlightPhase();
    m_sfc->hide();
    m_flt->resetElapsed();
    m_flt->show();
}

void To3mainFrm::sfcAbortClick()
{
    if (!MessageService::current().confirmDefaultNo(
            "Terminating data acquisition now will require\noperations to restart back "
            "to the beginning.\nAre you sure you want to continue?"))
        return;
    m_sfc->uncheckAll();
    m_engine->abortSurface();
    showPortInUse(false);
    btnStart->setEnabled(true);
    m_sfc->hide();
    show();
}

void To3mainFrm::fltEndClick()
{
    if (!MessageService::current().confirmDefaultNo(
            "Once the flight is terminated you cannot resume acquisition.\nAre you sure "
            "you want to terminate the flight?"))
        return;
    m_flt->uncheckAll();
    m_engine->endFlight();
    showPortInUse(false);
    btnStart->setEnabled(true);
    m_flt->hide();
    show();
    btnExit->setFocus();
}

void To3mainFrm::btnExitClick()
{
    if (!MessageService::current().confirmDefaultNo("Terminate Program?"))
        return;
    m_engine->exitProgram();
    tmrUpdate.stop();
    endProgram();
}

void To3mainFrm::endProgram()
{
    // Not quit(): that closes every window first, and the phase windows
    // refuse to close while acquisition runs.
    QCoreApplication::exit(0);
}

void To3mainFrm::tmrUpdateTimer()
{
    m_engine->onTick(m_clock.now());
}

void To3mainFrm::closeEvent(QCloseEvent* e)
{
    // Idle, the close box ends at once. During acquisition it asks first; a
    // launched flight stays resumable either way.
    if (m_engine->state().phase != kPhaseIdle && !MessageService::current().confirmDefaultNo(kCloseDuringAcquisition)) {
        e->ignore();
        return;
    }
    e->accept();
    m_serial->close();
    endProgram();
}

void To3mainFrm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    dockPhaseWindows();
}

void To3mainFrm::dockPhaseWindows()
{
    if (m_sfc)
        m_sfc->dock();
    if (m_flt)
        m_flt->dock();
}

void To3mainFrm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_sfc && m_sfc->isVisible())
            m_sfc->raise();
        if (m_flt && m_flt->isVisible())
            m_flt->raise();
    }
}

// --- AcquisitionView ---

void To3mainFrm::monitorRow(Monitor m, const std::string& cells)
{
    monitor(m).addRow(cells);
}

void To3mainFrm::plotPoint(PlotId plot, int channel, double x, double y)
{
    m_plots->plot(plot)->addPoint(channel, x, y);
}

void To3mainFrm::plotAnnotation(PlotId plot, int index, const std::string& text)
{
    m_plots->plot(plot)->setAnnotationText(index, qs(text));
}

void To3mainFrm::setChannelVisible(PlotId plot, int channel, bool visible, bool /*tracking*/)
{
    m_plots->plot(plot)->setChannelVisible(channel, visible);
}

void To3mainFrm::setLegendVisible(PlotId plot, bool visible)
{
    m_plots->plot(plot)->setLegendVisible(visible);
}

void To3mainFrm::clearChannel(PlotId plot, int channel)
{
    m_plots->plot(plot)->clearChannel(channel);
}

void To3mainFrm::clearPlot(PlotId plot)
{
    m_plots->plot(plot)->clearData();
}

void To3mainFrm::setLeds(Instrument instrument, bool on)
{
    m_sfc->setLed(instrument, on);
    m_flt->setLed(instrument, on);
}

void To3mainFrm::startLedTimer(Instrument instrument)
{
    // An enabled timer is not restarted: the LED goes dark 250 ms after the
    // frame that first lit it.
    QTimer& t = m_ledTimers[static_cast<std::size_t>(instrumentIndex(instrument))];
    if (!t.isActive())
        t.start();
}

DockedWindow& To3mainFrm::phaseWindow(PhaseWindow window) const
{
    if (window == PhaseWindow::Surface)
        return *m_sfc;
    return *m_flt;
}

void To3mainFrm::gpsDisplay(PhaseWindow window, bool fix, double lat, double lon, double altKm, int satellites,
                            const std::string& gpsTimeText)
{
    phaseWindow(window).showGps(fix, lat, lon, altKm, satellites, qs(gpsTimeText));
}

void To3mainFrm::windDisplay(double speed, double direction)
{
    m_flt->showWind(speed, direction);
}

void To3mainFrm::azimuthDisplay(double azimuth)
{
    m_flt->showAzimuth(azimuth);
}

void To3mainFrm::elevationDisplay(double elevation)
{
    m_flt->showElevation(elevation);
}

void To3mainFrm::timerTexts(PhaseWindow window, const std::string& pcTime, const std::string& elapsed)
{
    phaseWindow(window).showTimes(qs(pcTime), qs(elapsed));
}

void To3mainFrm::setNextEnabled(bool enabled)
{
    m_sfc->setNextEnabled(enabled);
}

void To3mainFrm::setUpdateTimer(bool enabled)
{
    if (enabled)
        tmrUpdate.start();
    else
        tmrUpdate.stop();
}

void To3mainFrm::linkQuality(const LinkQuality& q)
{
    const QString text = QStringLiteral("frames %1\nbad checks %2, dropped bytes %3")
                             .arg(q.framesAccepted)
                             .arg(q.checkFailures)
                             .arg(q.bytesDiscarded + q.bytesLost);
    m_link->setText(text);
    m_link->setStyleSheet(q.checkFailures > 0 ? "font-size: 8pt; color: #c06000;" : "font-size: 8pt; color: #404040;");
}

// Each condition has its own line, stacked, with the time it began; shown
// without blocking: acquisition goes on underneath.
void To3mainFrm::setWarning(WarningId id, double since, const std::string& text)
{
    QLabel* label = m_warnings[static_cast<std::size_t>(id)];
    label->setText(qs(text + "\nSince " + formatClockText(since)));
    label->show();
    adjustSize();
}

void To3mainFrm::clearWarning(WarningId id)
{
    QLabel* label = m_warnings[static_cast<std::size_t>(id)];
    label->clear();
    label->hide();
    adjustSize();
}

QString To3mainFrm::warningText() const
{
    QStringList shown;
    for (const QLabel* label : m_warnings)
        if (!label->text().isEmpty())
            shown << label->text();
    return shown.join('\n');
}

// The engine may report before the windows exist or after they are gone.
void To3mainFrm::liveNumbers(const LiveNumbers& numbers)
{
    if (m_flightView)
        m_flightView->liveNumbers(numbers);
}

void To3mainFrm::streamAges(const StreamAges& ages)
{
    if (m_flightView)
        m_flightView->streamAges(ages);
}

void To3mainFrm::streamAlarm(Stream stream, bool active, const std::string& text)
{
    if (m_flightView)
        m_flightView->streamAlarm(stream, active, text);
}

void To3mainFrm::flightEvent(const FlightEvent& event)
{
    if (m_flightView)
        m_flightView->flightEvent(event);
}

void To3mainFrm::trackPoint(const TrackPoint& point)
{
    if (m_flightView)
        m_flightView->trackPoint(point);
}

void To3mainFrm::landingPrediction(const LandingPrediction& prediction)
{
    if (m_flightView)
        m_flightView->landingPrediction(prediction);
}

void To3mainFrm::clearFlightView()
{
    if (m_flightView)
        m_flightView->clearFlightView();
}

// --- AcquisitionDialogs ---

bool To3mainFrm::ask(const std::string& text)
{
    return MessageService::current().confirm(qs(text));
}

void To3mainFrm::error(const std::string& text)
{
    MessageService::current().error(qs(text), MessageService::Icon::Error);
}

PortChoice To3mainFrm::portUnavailable(const std::string& text)
{
    switch (MessageService::current().show(qs(text), "Error", MessageService::Icon::Error,
                                           MessageService::Buttons::AbortRetryIgnore)) {
    case MessageService::Answer::Retry:
        return PortChoice::Retry;
    case MessageService::Answer::Ignore:
        return PortChoice::Ignore;
    default:
        return PortChoice::Abort;
    }
}

std::optional<int> To3mainFrm::promptPort()
{
    QStringList items;
    for (int n = 1; n <= kPortCount; ++n) {
        if (m_serial->available(n))
            items << QStringLiteral("COM%1  %2").arg(n).arg(qs(portDevice(n, m_settingsFile)));
    }
    if (items.isEmpty())
        return std::nullopt;
    bool ok = false;
    const QString choice = QInputDialog::getItem(this, "Select Port", "Serial port:", items, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    bool numberOk = false;
    const int n = choice.section(' ', 0, 0).mid(3).toInt(&numberOk);
    return numberOk ? std::optional<int>(n) : std::nullopt;
}

} // namespace oz
