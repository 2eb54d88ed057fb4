#include "O3main.h"

#include "Cfg.h"
#include "Displays.h"
#include "FlightViewPanel.h"
#include "MessageService.h"
#include "Monitors.h"
#include "O3Climatology.h"
#include "O3Plots.h"
#include "PhaseWindows.h"
#include "PortMap.h"
#include "PortTrouble.h"
#include "SerialPort.h"
#include "Splash.h"
#include "WindowDock.h"

#include "O3Settings.h"
#include "ProfileFile.h"
#include "SettingsPath.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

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

// The workspace's layout, one file per user beside the settings of both programs.
constexpr const char* kLayoutName = "o3-layout.ini";
constexpr const char* kLayoutSection = "workspace";
// saveState's version: a layout of another arrangement is not restored.
constexpr int kLayoutVersion = 1;
// A base64 layout of some forty docks is a few kilobytes.
constexpr std::size_t kLayoutTextMax = 1 << 20;
// Layout changes come in bursts (a drag, a resize): saved once they settle.
constexpr int kLayoutSaveDelayMs = 1500;
// The default workspace: the available area, up to this size.
constexpr QSize kDefaultSize(1600, 1000);
// The plots' tabs at least this wide when one opens beside the flight view.
constexpr int kPlotTabsWidth = 420;

} // namespace

const char* const To3mainFrm::kCloseDuringAcquisition =
    "Data acquisition is in progress.\nClosing the program stops it; a launched flight can be resumed at the next "
    "Start.\nAre you sure you want to close the program?";

To3mainFrm::To3mainFrm(const std::string& settingsFile, const Clock& clock, bool splash, QWidget* parent)
    : QMainWindow(parent), m_settingsFile(settingsFile), m_clock(clock)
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
    m_clamp = std::make_unique<ScreenClamp>();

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
    buildWorkspace();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Room for the window manager's frame, whatever its size.
        resize(kDefaultSize.boundedTo(available.size() - QSize(16, 48)));
        move(available.center() - rect().center());
    }
    m_layoutFile = resolveSettingsPath(kLayoutName);
    (void)restoreLayout();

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

    m_controls = new QWidget;
    m_controls->setObjectName("controls");
    auto* layout = new QVBoxLayout(m_controls);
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
    layout->addStretch(1);
}

void To3mainFrm::createWindows()
{
    m_plots = std::make_unique<O3PlotSet>();
    m_climatology = std::make_unique<O3Climatology>(*m_plots->plot(PlotId::FltO3P), m_clock);
    m_climatology->load(readO3ClimatologyPath(m_settingsFile));
    m_ptuMon = std::make_unique<TptuMonitorFrm>();
    m_gpsMon = std::make_unique<TgpsMonitorFrm>();
    m_ozMon = std::make_unique<TozMonitorFrm>();
    m_sfc = std::make_unique<TsfcFrm>(*m_plots);
    m_sfcStd = std::make_unique<TsfcStdFrm>();
    m_flt = std::make_unique<TfltFrm>(*m_plots);
    m_recovery = std::make_unique<TRecoveryFrm>(this);
    m_flightView = std::make_unique<FlightViewPanel>();
    m_cfg = std::make_unique<TcfgFrm>(cfgContext(), this);
}

void To3mainFrm::buildWorkspace()
{
    // Every window is a dock; the centre holds nothing of its own, so the
    // docks share the whole window.
    auto* centre = new QWidget;
    centre->setObjectName("centre");
    setCentralWidget(centre);
    centre->hide();
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);

    auto add = [this](QWidget* content, const QString& name, WindowDock::Close close) {
        auto* dock = new WindowDock(content, name, close, this);
        m_docks[content] = dock;
        connect(dock, &QDockWidget::topLevelChanged, this, &To3mainFrm::layoutChanged);
        connect(dock, &QDockWidget::dockLocationChanged, this, &To3mainFrm::layoutChanged);
        return dock;
    };
    auto* controlsArea = new QScrollArea;
    controlsArea->setObjectName("controlsArea");
    controlsArea->setWindowTitle("O3");
    controlsArea->setWidgetResizable(true);
    controlsArea->setFrameShape(QFrame::NoFrame);
    controlsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controlsArea->setWidget(m_controls);
    // As wide as the phase window below it; the rest of the width is the flight's.
    controlsArea->setMaximumWidth(std::max(m_sfc->width(), m_flt->width()) + 8);
    m_controlsDock = add(controlsArea, "controlsDock", WindowDock::Close::Never);
    m_sfcDock = add(m_sfc.get(), "surfaceDock", WindowDock::Close::Never);
    m_fltDock = add(m_flt.get(), "flightDock", WindowDock::Close::Never);
    m_viewDock = add(m_flightView.get(), "flightViewDock", WindowDock::Close::Box);
    for (int m = 0; m < 3; ++m) {
        TMonitorFrm& window = monitor(static_cast<Monitor>(m));
        m_monitorDocks[static_cast<std::size_t>(m)] =
            add(&window, window.objectName() + "Dock", WindowDock::Close::BoxAndEsc);
    }
    for (int p = 0; p < kPlotCount; ++p) {
        PlotWindow* window = m_plots->window(static_cast<PlotId>(p));
        m_plotDocks.push_back(add(window, window->className() + "Dock", WindowDock::Close::BoxAndEsc));
    }
    // The tabs beside the flight view get room enough to read a plot when
    // the first one opens; after that the operator's split stands.
    for (WindowDock* dock : m_plotDocks) {
        connect(dock, &WindowDock::opened, this, [this, dock] {
            QTimer::singleShot(0, this, [this, dock] {
                if (dock->isFloating() || m_viewDock->isHidden() || m_viewDock->isFloating() ||
                    dockWidgetArea(dock) != dockWidgetArea(m_viewDock) || dock->width() >= kPlotTabsWidth)
                    return;
                const int both = dock->width() + m_viewDock->width();
                resizeDocks({m_viewDock, dock}, {both - kPlotTabsWidth, kPlotTabsWidth}, Qt::Horizontal);
            });
        });
    }
    // The height window of a pair takes the place of the pressure one, and
    // the other way round.
    m_plots->takePlace = [this](PlotId from, PlotId to) {
        WindowDock* source = dockOf(m_plots->window(from));
        WindowDock* target = dockOf(m_plots->window(to));
        if (source->isFloating()) {
            target->setFloating(true);
            target->setGeometry(source->geometry());
        } else if (!source->isHidden()) {
            target->setFloating(false);
            tabifyDockWidget(source, target);
        }
    };
    arrangeDefault();
    controlsArea->show();
    syncDocks();

    m_alarmStatus = new QLabel;
    m_alarmStatus->setObjectName("alarmStatus");
    m_alarmStatus->setStyleSheet("color: white; background: #c00000; font-weight: bold; padding: 1px 6px;");
    m_alarmStatus->hide();
    statusBar()->addWidget(m_alarmStatus, 1);
    buildViewMenu();

    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(kLayoutSaveDelayMs);
    connect(&m_layoutTimer, &QTimer::timeout, this, [this] { (void)saveLayout(); });
}

void To3mainFrm::buildViewMenu()
{
    m_viewMenu = menuBar()->addMenu("&View");
    m_viewMenu->setObjectName("viewMenu");
    // The toolbar sits in the menu bar's row: on a laptop's screen every
    // line of height goes to the flight.
    auto* tools = new QToolBar;
    tools->setObjectName("viewToolBar");
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->setIconSize(QSize(0, 0));
    menuBar()->setCornerWidget(tools, Qt::TopRightCorner);

    auto* flightView = m_viewMenu->addAction("Flight &View", this, [this] { m_viewDock->open(); });
    flightView->setObjectName("actionFlightView");
    flightView->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    tools->addAction(flightView);
    auto* phase = m_viewMenu->addAction("&Phase Window", this, [this] {
        if (m_engine->state().phase == kPhaseSurface)
            m_sfcDock->open();
        else if (m_engine->state().phase == kPhaseFlight)
            m_fltDock->open();
    });
    phase->setObjectName("actionPhaseWindow");
    auto* controls = m_viewMenu->addAction("&Start and Exit", this, [this] { m_controlsDock->open(); });
    controls->setObjectName("actionControls");
    m_viewMenu->addSeparator();
    const std::array<const char*, 3> monitors{"&PTU Monitor", "&GPS Monitor", "&O3 Monitor"};
    for (std::size_t m = 0; m < monitors.size(); ++m) {
        auto* a = m_viewMenu->addAction(monitors[m], this, [this, m] { m_monitorDocks[m]->open(); });
        a->setObjectName(QStringLiteral("actionMonitor%1").arg(m));
        tools->addAction(a);
    }
    QMenu* plots = m_viewMenu->addMenu("P&lots");
    plots->setObjectName("plotsMenu");
    connect(plots, &QMenu::aboutToShow, this, [this, plots] { fillPlotsMenu(plots); });
    m_viewMenu->addSeparator();
    alarmSound = m_viewMenu->addAction("Alarm &Sound");
    alarmSound->setObjectName("actionAlarmSound");
    alarmSound->setCheckable(true);
    alarmSound->setChecked(true);
    connect(alarmSound, &QAction::toggled, this, &To3mainFrm::layoutChanged);
    auto* reset = m_viewMenu->addAction("&Reset Layout", this, &To3mainFrm::resetLayout);
    reset->setObjectName("actionResetLayout");
    tools->addAction(reset);
    connect(m_viewMenu, &QMenu::aboutToShow, this, [this, phase] {
        const int p = m_engine->state().phase;
        phase->setEnabled(p == kPhaseSurface || p == kPhaseFlight);
    });
}

// The plots of the phase that runs, checked as their boxes are: the menu is
// another hand on the same boxes.
void To3mainFrm::fillPlotsMenu(QMenu* menu)
{
    menu->clear();
    const int phase = m_engine->state().phase;
    if (phase != kPhaseSurface && phase != kPhaseFlight) {
        menu->addAction("(from the surface phase on)")->setEnabled(false);
        return;
    }
    const DockedWindow& window = phase == kPhaseSurface ? static_cast<DockedWindow&>(*m_sfc) : *m_flt;
    for (QCheckBox* box : window.boxes) {
        QString text = box->text();
        if (box == m_sfc->cbxVb || box == m_flt->cbxVb)
            text = "Radiosonde " + text;
        else if (box == m_sfc->cbxO3vb || box == m_flt->cbxO3vb)
            text = "Ozonesonde " + text;
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(box->isChecked());
        a->setEnabled(box->isEnabled());
        connect(a, &QAction::toggled, box, &QCheckBox::setChecked);
    }
}

QMenu* To3mainFrm::createPopupMenu()
{
    // The docks' own show/hide list would show a dock without its window.
    auto* menu = new QMenu(this);
    menu->addActions(m_viewMenu->actions());
    return menu;
}

void To3mainFrm::arrangeDefault()
{
    // The left column runs the whole height: Start and Exit, the phase window.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_controlsDock, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, m_sfcDock, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, m_fltDock, Qt::Vertical);
    // The flight view, the plots and monitors in tabs beside it: nothing is
    // stacked under the flight view, so a laptop's screen holds it all.
    addDockWidget(Qt::RightDockWidgetArea, m_viewDock, Qt::Horizontal);
    addDockWidget(Qt::RightDockWidgetArea, m_plotDocks.front(), Qt::Horizontal);
    for (std::size_t i = 1; i < m_plotDocks.size(); ++i)
        tabifyDockWidget(m_plotDocks.front(), m_plotDocks[i]);
    for (WindowDock* monitor : m_monitorDocks)
        tabifyDockWidget(m_plotDocks.front(), monitor);
}

void To3mainFrm::resetLayout()
{
    m_restoring = true;
    for (auto& [content, dock] : m_docks) {
        dock->setFloating(false);
        removeDockWidget(dock);
    }
    arrangeDefault();
    syncDocks();
    m_restoring = false;
    layoutChanged();
}

void To3mainFrm::syncDocks()
{
    for (auto& [content, dock] : m_docks) {
        dock->setVisible(!content->isHidden());
        if (dock->isFloating() && !dock->isHidden())
            clampToScreen(*dock);
    }
}

WindowDock* To3mainFrm::dockOf(const QWidget* window) const
{
    const auto it = m_docks.find(window);
    return it == m_docks.end() ? nullptr : it->second;
}

void To3mainFrm::layoutChanged()
{
    if (!m_restoring)
        m_layoutTimer.start();
}

bool To3mainFrm::saveLayout()
{
    m_layoutTimer.stop();
    if (m_layoutFile.empty() || m_restoring)
        return false;
    ProfileEditor editor(m_layoutFile);
    editor.writeString(kLayoutSection, "geometry", saveGeometry().toBase64().toStdString());
    editor.writeString(kLayoutSection, "state", saveState(kLayoutVersion).toBase64().toStdString());
    editor.writeInt(kLayoutSection, "alarmSound", alarmSound->isChecked() ? 1 : 0);
    return editor.save();
}

bool To3mainFrm::restoreLayout()
{
    if (m_layoutFile.empty())
        return false;
    const ProfileReader reader(m_layoutFile);
    if (!reader.opened())
        return false;
    const QByteArray geometry = QByteArray::fromBase64(
        QByteArray::fromStdString(reader.readString(kLayoutSection, "geometry", "", kLayoutTextMax)));
    const QByteArray state = QByteArray::fromBase64(
        QByteArray::fromStdString(reader.readString(kLayoutSection, "state", "", kLayoutTextMax)));
    m_restoring = true;
    // A dock sizes itself by its window: each window is open while its dock
    // takes the saved place, then as it was (or, for a monitor, as saved).
    std::map<const QWidget*, bool> open;
    for (auto& [content, dock] : m_docks) {
        open[content] = !content->isHidden();
        dock->setQuiet(true);
        const_cast<QWidget*>(content)->show();
        dock->setQuiet(false);
    }
    const bool placed = !geometry.isEmpty() && restoreGeometry(geometry);
    const bool arranged = !state.isEmpty() && restoreState(state, kLayoutVersion);
    alarmSound->setChecked(reader.readInt(kLayoutSection, "alarmSound", 1) != 0);
    for (auto& [content, dock] : m_docks) {
        const bool monitor = std::find(m_monitorDocks.begin(), m_monitorDocks.end(), dock) != m_monitorDocks.end();
        const bool shown = monitor ? !dock->isHidden() : open[content];
        // The controls are always there; the rest follows the phase and the boxes.
        const_cast<QWidget*>(content)->setVisible(shown || dock == m_controlsDock);
        dock->setVisible(shown || dock == m_controlsDock);
        if (dock->isFloating() && !dock->isHidden())
            clampToScreen(*dock);
    }
    // A layout saved on a larger screen must not put anything off this one.
    clampToScreen(*this);
    m_restoring = false;
    return placed || arranged;
}

void To3mainFrm::updateAlarmStatus()
{
    QStringList lines;
    for (const auto& [stream, text] : m_alarms)
        lines << text;
    m_alarmStatus->setText(lines.isEmpty() ? QString() : "ALARM  " + lines.join("   "));
    m_alarmStatus->setVisible(!lines.isEmpty());
}

QString To3mainFrm::alarmStatusText() const
{
    return m_alarmStatus->isVisibleTo(this) ? m_alarmStatus->text() : QString();
}

void To3mainFrm::clearLiveState()
{
    clearWarning(WarningId::Port);
    m_alarms.clear();
    updateAlarmStatus();
    m_flightView->endOfAcquisition();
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
    ctx.setClimatologyPath = [this](const std::string& path) { m_climatology->load(path); };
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
    m_climatology->flightReset();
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
        (void)saveLayout();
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
        if (m_engine->state().phase == kPhaseFlight)
            m_climatology->flightStarted();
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
}

// From the surface phase on; it stays after End so the predicted landing
// can still be read for the recovery.
void To3mainFrm::showFlightView()
{
    m_viewDock->open();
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
    m_climatology->flightStarted();
    m_sfc->hide();
    m_flt->resetElapsed();
    m_flt->show();
    (void)saveLayout();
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
    clearLiveState();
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
    clearLiveState();
    btnStart->setEnabled(true);
    m_flt->hide();
    show();
    btnExit->setFocus();
    (void)saveLayout();
}

void To3mainFrm::btnExitClick()
{
    if (!MessageService::current().confirmDefaultNo("Terminate Program?"))
        return;
    m_engine->exitProgram();
    tmrUpdate.stop();
    (void)saveLayout();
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
    (void)saveLayout();
    m_serial->close();
    endProgram();
}

void To3mainFrm::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    layoutChanged();
}

void To3mainFrm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    layoutChanged();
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
    // The climatology is no data of the flight: it stays.
    if (plot == PlotId::FltO3P)
        m_climatology->refill();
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
}

void To3mainFrm::clearWarning(WarningId id)
{
    QLabel* label = m_warnings[static_cast<std::size_t>(id)];
    label->clear();
    label->hide();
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

// An alarm cannot go unseen: the flight view comes back by itself, the
// status area names it, the window asks for attention and a tone sounds.
void To3mainFrm::streamAlarm(Stream stream, bool active, const std::string& text)
{
    if (!m_flightView || !m_viewDock)
        return;
    m_flightView->streamAlarm(stream, active, text);
    if (!active) {
        m_alarms.erase(stream);
        updateAlarmStatus();
        return;
    }
    m_alarms[stream] = text.empty() ? FlightViewPanel::streamName(stream) + ": no data" : qs(text);
    updateAlarmStatus();
    m_viewDock->open();
    QApplication::alert(this);
    if (alarmSound->isChecked())
        QApplication::beep();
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

void To3mainFrm::landed(const Landing& landing)
{
    if (m_flightView)
        m_flightView->landed(landing);
}

void To3mainFrm::clearFlightView()
{
    m_alarms.clear();
    if (m_alarmStatus)
        updateAlarmStatus();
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
