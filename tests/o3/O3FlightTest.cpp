// A whole synthetic flight through the real o3 windows, with a scripted
// operator and a clock the test sets frame by frame.
#include "Cfg.h"
#include "FlightViewPanel.h"
#include "Monitors.h"
#include "O3Plots.h"
#include "O3main.h"
#include "PhaseWindows.h"
#include "PlotWidget.h"
#include "WindowDock.h"

#include "CorrectionTable.h"
#include "Displays.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "PtyMaster.h"
#include "MessageService.h"
#include "Sondesim.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace oz {

namespace {

class O3Flight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(pty.path().empty());
        ini = dir.filePath("o3.ini").toStdString();
        base = dir.filePath("flight").toStdString();
        EXPECT_TRUE(ProfileWriteString("ports", "COM1", pty.path(), ini));
        options.sondes = 2;
        options.surfaceMinutes = 3;
        options.burstHpa = 30;
        options.endHpa = 300;
        flight = std::make_unique<sondesim::Flight>(options);
        CorrectionTable bkg = flight->config().backgroundTable;
        CorrectionTable eff = flight->config().efficiencyTable;
        ASSERT_EQ(writeCorrectionTable(bkg, base + ".bkg"), TableWriteResult::Written);
        ASSERT_EQ(writeCorrectionTable(eff, base + ".eff"), TableWriteResult::Written);
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::unique_ptr<To3mainFrm> makeWindow()
    {
        auto w = std::make_unique<To3mainFrm>(ini, clock, false);
        w->probePorts();
        w->execDialog = [this, raw = w.get()](QDialog& d) { return operate(*raw, d); };
        return w;
    }

    // The operator fills in the dialogs.
    int operate(To3mainFrm& w, QDialog& d)
    {
        if (&d == &w.cfgFrm()) {
            TcfgFrm& c = w.cfgFrm();
            c.show();
            const FlightConfig& fc = flight->config();
            c.stnName->setText("Sim Station");
            c.stnLat->setText(QString::number(fc.stationLat));
            c.stnLong->setText(QString::number(fc.stationLon));
            c.stnAlt->setText(QString::number(fc.stationAlt));
            for (int k = 0; k < 2; ++k) {
                c.osSN->setText(QString::fromStdString(fc.ozonesondes[static_cast<std::size_t>(k)].serial));
                c.osBkg->setText(QString::number(fc.ozonesondes[static_cast<std::size_t>(k)].background));
                c.osFlow->setText(QString::number(fc.ozonesondes[static_cast<std::size_t>(k)].flowTime));
                if (k == 0)
                    c.btnNextClick();
            }
            c.osBkgCorr->setText(QString::fromStdString(base + ".bkg"));
            c.osPumpEff->setText(QString::fromStdString(base + ".eff"));
            c.cbxPort->setEditText("COM1");
            c.acqFilename->setText(QString::fromStdString(base));
            c.btnOKClick();
            c.hide();
            return c.result();
        }
        if (&d == &w.sfcStdFrm()) {
            TsfcStdFrm& s = w.sfcStdFrm();
            s.sfcStdP->setText(QString::number(flight->truth().surfacePressure, 'f', 2));
            s.sfcStdT->setText("20.0");
            s.sfcStdU->setText("50.0");
            s.btnAcceptClick();
            return s.result();
        }
        return QDialog::Rejected;
    }

    // Feeds frames [from, to) with the clock at each frame's time; the
    // one-second timer runs as the time passes.
    void feed(To3mainFrm& w, std::size_t from, std::size_t to)
    {
        const auto& frames = flight->frames();
        for (std::size_t i = from; i < to && i < frames.size(); ++i) {
            const double t = flight->timeOf(frames[i].ms);
            while (nextTick <= t) {
                clock.set(nextTick);
                w.tmrUpdateTimer();
                nextTick += 1.0 / 86400.0;
            }
            clock.set(t);
            w.engine().onBytes(frames[i].frame.bytes.data(), frames[i].frame.length, t);
        }
    }

    QTemporaryDir dir;
    PtyMaster pty;
    std::string ini, base;
    sondesim::Options options;
    std::unique_ptr<sondesim::Flight> flight;
    ManualClock clock;
    double nextTick = 0;
    ScriptedMessageService messages;
};

TEST_F(O3Flight, SurfaceFlightAndEndThroughTheWindows)
{
    clock.set(flight->startTime());
    nextTick = flight->startTime();
    auto w = makeWindow();
    w->show();
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface)
        << (messages.shown.empty() ? QString() : messages.shown[0].text).toStdString();
    EXPECT_TRUE(w->sfcFrm().isVisible());
    EXPECT_FALSE(w->sfcFrm().btnNext->isEnabled());
    EXPECT_EQ(w->sfcFrm().btnNext->text(), "Flight");
    EXPECT_EQ(w->portText(), QStringLiteral("COM1 %1, 1200 baud").arg(QString::fromStdString(pty.path())));

    const std::size_t surface = flight->surfaceFrameCount();
    feed(*w, 0, surface);
    EXPECT_TRUE(w->sfcFrm().btnNext->isEnabled());
    EXPECT_NE(w->monitor(Monitor::Ptu).cell(0, 0), "");
    EXPECT_GT(w->plots().plot(PlotId::SfcPr)->pointCount(0), 100);
    EXPECT_TRUE(w->plots().plot(PlotId::SfcO3)->channelVisible(1));
    EXPECT_FALSE(w->plots().plot(PlotId::SfcO3)->channelVisible(2));

    w->sfcFrm().cbxO3->setChecked(true);
    EXPECT_TRUE(w->plots().window(PlotId::SfcO3)->isVisible());
    w->plots().window(PlotId::SfcO3)->close();
    EXPECT_FALSE(w->sfcFrm().cbxO3->isChecked());

    messages.defaultQuestionAnswer = MessageService::Answer::Yes;
    w->sfcFrm().btnNext->click();
    ASSERT_EQ(w->engine().state().phase, kPhaseFlight);
    EXPECT_TRUE(w->fltFrm().isVisible());
    EXPECT_FALSE(w->sfcFrm().isVisible());
    EXPECT_EQ(w->plots().plot(PlotId::SfcPr)->pointCount(0), 0);

    feed(*w, surface, flight->frames().size());
    const AcquisitionState& s = w->engine().state();
    EXPECT_TRUE(s.launched);
    EXPECT_TRUE(s.burst);
    EXPECT_GT(s.windPoints, 10u);
    EXPECT_TRUE(w->plots().plot(PlotId::FltTaP)->channelVisible(1)); // descent trace shown
    EXPECT_GT(w->plots().plot(PlotId::FltTaP)->pointCount(1), 10);
    EXPECT_EQ(w->plots().plot(PlotId::FltO3P)->pointCount(0), w->plots().plot(PlotId::FltO3Hgt)->pointCount(0));
    EXPECT_NE(w->fltFrm().windSpeed->text(), "0.0");
    EXPECT_EQ(ProfileReadInt("recovery", "active", 0, ini), 1);

    // Fit after a zoom brings every point of every flight plot back in view.
    for (int id = static_cast<int>(PlotId::FltArP); id < kPlotCount; ++id) {
        PlotWidget* p = w->plots().plot(static_cast<PlotId>(id));
        SCOPED_TRACE(p->parentWidget()->objectName().toStdString());
        p->zoomIn();
        p->zoomIn();
        p->zoomToFit();
        for (const bool horizontal : {true, false}) {
            const auto range = p->dataRange(horizontal);
            ASSERT_TRUE(range);
            const double lo = horizontal ? p->xMin() : p->yMin();
            const double hi = lo + (horizontal ? p->xSpan() : p->ySpan());
            EXPECT_LE(lo, range->first) << (horizontal ? "horizontal" : "vertical");
            EXPECT_GE(hi, range->second) << (horizontal ? "horizontal" : "vertical");
        }
    }

    // The axis switch keeps place, size and horizontal range: a floated
    // window's frame, a docked one's tab.
    w->fltFrm().cbxO3->setChecked(true);
    PlotWindow* overP = w->plots().window(PlotId::FltO3P);
    WindowDock* dockP = w->dockOf(overP);
    dockP->setFloating(true);
    dockP->setGeometry(100, 80, 300, 400);
    overP->plot()->setXRange(5, 150);
    w->fltFrm().btnAxisClick();
    PlotWindow* overH = w->plots().window(PlotId::FltO3Hgt);
    WindowDock* dockH = w->dockOf(overH);
    EXPECT_EQ(w->fltFrm().btnAxis->text(), "H");
    EXPECT_FALSE(overP->isVisible());
    EXPECT_TRUE(overH->isVisible());
    EXPECT_TRUE(dockH->isFloating());
    EXPECT_EQ(dockH->geometry(), dockP->geometry());
    EXPECT_DOUBLE_EQ(overH->plot()->xMin(), 5.0);
    dockH->setFloating(false);
    w->fltFrm().btnAxisClick();
    EXPECT_TRUE(overP->isVisible());
    EXPECT_FALSE(dockP->isFloating());
    EXPECT_EQ(w->dockWidgetArea(dockP), w->dockWidgetArea(dockH));
    w->fltFrm().btnAxisClick();

    messages.queue(MessageService::Answer::No);
    w->fltFrm().btnEnd->click();
    EXPECT_EQ(w->engine().state().phase, kPhaseFlight);
    EXPECT_EQ(messages.shown.back().buttons, MessageService::Buttons::YesNoDefaultNo);
    w->fltFrm().btnEnd->click();
    EXPECT_EQ(w->engine().state().phase, kPhaseIdle);
    EXPECT_EQ(ProfileReadInt("recovery", "active", 1, ini), 0);
    EXPECT_TRUE(w->btnStart->isEnabled());
    EXPECT_FALSE(overH->isVisible());
    EXPECT_EQ(w->portText(), "");

    // The next flight starts without the last one's descent.
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface);
    for (int p = static_cast<int>(PlotId::FltArP); p < kPlotCount; ++p) {
        const PlotWidget* plot = w->plots().plot(static_cast<PlotId>(p));
        for (int ch = plot->channelCount() / 2; ch < plot->channelCount(); ++ch) {
            SCOPED_TRACE(testing::Message() << plotName(static_cast<PlotId>(p)) << " channel " << ch);
            EXPECT_FALSE(plot->channelVisible(ch));
        }
    }
}

// Counts the program's requests to end and keeps it running.
class QuitWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == QCoreApplication::instance() && e->type() == QEvent::Quit) {
            ++requests;
            return true;
        }
        return false;
    }
    int requests = 0;
};

// A bad slot value gives two boxes in a row; with the main window hidden the
// second one had no owner, and closing it ended o3 with status 0.
TEST_F(O3Flight, TwoMessageBoxesInARowWithTheMainWindowHiddenKeepO3Running)
{
    auto w = makeWindow();
    w->show();
    w->hide(); // as Start leaves it while the dialog is open
    TcfgFrm& c = w->cfgFrm();
    c.show();
    c.osSN->setText("SN1");
    c.osBkg->setText("0.9");
    c.osFlow->setText("5");
    MessageService::install(nullptr); // the real boxes
    QuitWatcher quit;
    QCoreApplication::instance()->installEventFilter(&quit);
    int boxes = 0;
    QTimer operatorPressesOk;
    operatorPressesOk.setInterval(0);
    QObject::connect(&operatorPressesOk, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                ++boxes;
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    operatorPressesOk.start();
    QTimer::singleShot(0, [&] {
        c.btnOK->click();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QCoreApplication::instance()->removeEventFilter(&quit);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(quit.requests, 0);
    EXPECT_TRUE(c.isVisible());
}

// One Enter must not end acquisition: every question whose Yes ends it
// defaults to No, and No changes nothing.
TEST_F(O3Flight, QuestionsThatEndAcquisitionDefaultToNo)
{
    clock.set(flight->startTime());
    auto w = makeWindow();
    w->show();
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface)
        << (messages.shown.empty() ? QString() : messages.shown[0].text).toStdString();
    struct Case {
        const char* name;
        std::function<void()> request;
        QString questionStart;
    } cases[] = {
        {"Abort", [&] { w->sfcFrm().btnAbort->click(); }, "Terminating data acquisition"},
        {"Exit", [&] { w->btnExit->click(); }, "Terminate Program?"},
        {"close box", [&] { w->close(); }, "Data acquisition is in progress."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        messages.defaultQuestionAnswer = MessageService::Answer::No;
        c.request();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.startsWith(c.questionStart));
        EXPECT_EQ(messages.shown[0].buttons, MessageService::Buttons::YesNoDefaultNo);
        EXPECT_EQ(w->engine().state().phase, kPhaseSurface);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->sfcFrm().isVisible());
    }
}

// The phase windows refuse a close request; ending the program must not
// depend on closing them (a quit that closes every window was refused).
TEST_F(O3Flight, ExitAndTheCloseBoxEndO3DuringAcquisition)
{
    struct Case {
        const char* name;
        std::function<void(To3mainFrm&)> request;
    } cases[] = {
        {"Exit", [](To3mainFrm& w) { w.btnExit->click(); }},
        {"close box", [](To3mainFrm& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(flight->startTime());
        auto w = makeWindow();
        w->show();
        w->btnStartClick();
        ASSERT_TRUE(w->sfcFrm().isVisible());
        messages.shown.clear();
        messages.defaultQuestionAnswer = MessageService::Answer::Yes;
        // Fires only when the program did not end.
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        QTimer::singleShot(0, [&] {
            c.request(*w);
            stillRunning.start(200);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

TEST_F(O3Flight, KilledAfterLaunchAndResumedEndsWithTheSamePlots)
{
    clock.set(flight->startTime());
    nextTick = flight->startTime();
    const std::size_t surface = flight->surfaceFrameCount();
    const std::size_t cut = surface + (flight->frames().size() - surface) / 2;

    // Reference: the same stream without interruption, up to the cut.
    std::vector<int> reference;
    {
        auto w = makeWindow();
        w->btnStartClick();
        feed(*w, 0, surface);
        w->sfcFrm().btnNext->click();
        feed(*w, surface, cut);
        ASSERT_TRUE(w->engine().state().launched);
        for (int p = 10; p < kPlotCount; ++p)
            reference.push_back(w->plots().plot(static_cast<PlotId>(p))->pointCount(0));
        // The window goes away without End: the flight stays resumable.
    }
    ASSERT_EQ(ProfileReadInt("recovery", "active", 0, ini), 1);

    // The flight goes on through another adapter at another rate.
    ASSERT_TRUE(ProfileWriteString("ports", "COM2", pty.path(), ini));
    ASSERT_TRUE(ProfileWriteInt("acq", "port", 2, ini));
    ASSERT_TRUE(ProfileWriteInt("acq", "baud", 9600, ini));
    auto w = makeWindow();
    messages.defaultQuestionAnswer = MessageService::Answer::Yes;
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseFlight);
    EXPECT_TRUE(w->fltFrm().isVisible());
    EXPECT_EQ(w->portText(), QStringLiteral("COM2 %1, 9600 baud").arg(QString::fromStdString(pty.path())));
    EXPECT_TRUE(w->engine().state().launched);
    for (int p = 10; p < kPlotCount; ++p) {
        SCOPED_TRACE(plotName(static_cast<PlotId>(p)));
        EXPECT_EQ(w->plots().plot(static_cast<PlotId>(p))->pointCount(0), reference[static_cast<std::size_t>(p - 10)]);
    }
}

} // namespace

// A full disk followed by a port hiccup: the port coming back must not take
// the only sign that nothing is being recorded with it.
TEST_F(O3Flight, WarningsKeepTheirOwnLinesUntilTheirOwnCauseEnds)
{
    auto w = makeWindow();
    const double rawSince = encodeDateTime({2024, 6, 1, 12, 0, 5, 0});
    const double portSince = encodeDateTime({2024, 6, 1, 12, 3, 0, 0});
    w->setWarning(WarningId::RawLog, rawSince, "raw log full");
    w->setWarning(WarningId::Port, portSince, "port gone");
    EXPECT_EQ(w->warningText(), "raw log full\nSince 12:00:05\nport gone\nSince 12:03:00");
    w->clearWarning(WarningId::Port);
    EXPECT_EQ(w->warningText(), "raw log full\nSince 12:00:05");
    w->setWarning(WarningId::ConfigFile, portSince, "cfg failed");
    w->clearWarning(WarningId::RawLog);
    EXPECT_EQ(w->warningText(), "cfg failed\nSince 12:03:00");
}

TEST_F(O3Flight, GpsDisplaysSayNoFixInsteadOfTheLastPosition)
{
    auto w = makeWindow();
    for (const PhaseWindow phase : {PhaseWindow::Surface, PhaseWindow::Flight}) {
        DockedWindow& window = phase == PhaseWindow::Surface ? static_cast<DockedWindow&>(w->sfcFrm())
                                                             : static_cast<DockedWindow&>(w->fltFrm());
        w->gpsDisplay(phase, true, 40.5, -105.25, 1.5, 8, "12:00:00");
        EXPECT_EQ(window.gps.gpsLat->text(), "40.50000");
        w->gpsDisplay(phase, false, 0.0, 0.0, -5.0, 3, "12:00:01");
        for (const AnalogDisplay* display : {window.gps.gpsLat, window.gps.gpsLng, window.gps.gpsAlt})
            EXPECT_EQ(display->text(), "no fix");
    }
}

// The flight view opens with the surface phase, in the workspace beside the
// start controls and the phase window, and shows what the engine reports
// through the main window.
TEST_F(O3Flight, TheFlightViewOpensWithTheSurfacePhaseAndShowsTheEnginesCalls)
{
    clock.set(flight->startTime());
    auto w = makeWindow();
    w->show();
    EXPECT_FALSE(w->flightView().isVisible());
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface);
    EXPECT_TRUE(w->flightView().isVisible());
    EXPECT_FALSE(w->flightViewDock().isFloating());
    EXPECT_GT(w->flightViewDock().geometry().left(), w->dockOf(&w->sfcFrm())->geometry().right());

    const FlightViewPanel& panel = w->flightView();
    const int eventsBefore = panel.events->count(); // the engine's own, such as Start
    AcquisitionView& view = *w;
    view.streamAlarm(Stream::Ptu, true, "No PTU data");
    view.trackPoint({1.0, 2.0, 1800.0, false});
    view.flightEvent({flight->startTime(), FlightEventKind::Launch, "at 830.0 hPa"});
    LiveNumbers n{};
    n.pressure = 830.0;
    view.liveNumbers(n);
    StreamAges a{};
    a[0] = {StreamLevel::Red, 31.0};
    view.streamAges(a);
    LandingPrediction landing;
    landing.east = 5.0;
    view.landingPrediction(landing);
    EXPECT_EQ(panel.alarmText(), "No PTU data");
    EXPECT_EQ(panel.ascentPointCount(), 1);
    ASSERT_EQ(panel.events->count(), eventsBefore + 1);
    EXPECT_TRUE(panel.events->item(eventsBefore)->text().endsWith("Launch: at 830.0 hPa"));
    EXPECT_EQ(panel.numbers[0]->text(), "830.0 hPa");
    EXPECT_EQ(panel.ages[0]->text(), "PTU\n31 s");
    EXPECT_EQ(panel.landingMarker(), QPointF(5.0, 0.0));
    view.clearFlightView();
    EXPECT_EQ(panel.ascentPointCount(), 0);
    EXPECT_EQ(panel.alarmText(), "");
}

// Nothing important can be lost: a closed flight view, monitor or plot comes
// back from the View menu, the flight view by itself with an alarm, which the
// status area names; End and Abort leave no alarm, age or port warning.
TEST_F(O3Flight, ClosedWindowsComeBackAndAlarmsCannotBeMissed)
{
    clock.set(flight->startTime());
    nextTick = flight->startTime();
    auto w = makeWindow();
    w->show();
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface);
    feed(*w, 0, 200);
    auto action = [&](const char* name) {
        QAction* a = w->viewMenu()->findChild<QAction*>(name);
        return a ? a : w->findChild<QAction*>(name);
    };

    struct Window {
        const char* name;
        QWidget* window;
        std::function<void()> close;
        const char* reopen;
    };
    QWidget* monitor = &w->monitor(Monitor::Gps);
    const Window windows[] = {
        {"flight view, close box", &w->flightView(), [&] { w->flightViewDock().close(); }, "actionFlightView"},
        {"monitor, close box", monitor, [&] { w->dockOf(monitor)->close(); }, "actionMonitor1"},
        {"monitor, Esc", monitor, [&] { QTest::keyClick(w->monitor(Monitor::Gps).listView, Qt::Key_Escape); },
         "actionMonitor1"},
    };
    w->btnMonitorGPS->click();
    for (const Window& c : windows) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.window->isVisible());
        c.close();
        EXPECT_FALSE(c.window->isVisible());
        ASSERT_TRUE(action(c.reopen));
        action(c.reopen)->trigger();
        EXPECT_TRUE(c.window->isVisible());
    }
    // Esc on a plot closes it as its close box does: its box is unchecked.
    w->sfcFrm().cbxO3->setChecked(true);
    PlotWindow* plot = w->plots().window(PlotId::SfcO3);
    ASSERT_TRUE(plot->isVisible());
    QTest::keyClick(plot->plot(), Qt::Key_Escape);
    EXPECT_FALSE(plot->isVisible());
    EXPECT_FALSE(w->sfcFrm().cbxO3->isChecked());

    // The stream stops with the flight view closed: 30 s on, the alarm.
    w->flightViewDock().close();
    const double last = flight->timeOf(flight->frames()[199].ms);
    for (int s = 1; s <= 31; ++s) {
        clock.set(last + s / 86400.0);
        w->tmrUpdateTimer();
    }
    EXPECT_TRUE(w->flightView().isVisible());
    EXPECT_NE(w->flightView().alarmText(), "");
    EXPECT_TRUE(w->alarmStatusText().startsWith("ALARM  No data from PTU since")) << w->alarmStatusText().toStdString();

    // Abort ends the live state with the acquisition.
    w->setWarning(WarningId::Port, last, "Serial port COM1 is gone, waiting for it to return.");
    messages.defaultQuestionAnswer = MessageService::Answer::Yes;
    w->sfcFrm().btnAbort->click();
    ASSERT_EQ(w->engine().state().phase, kPhaseIdle);
    EXPECT_EQ(w->alarmStatusText(), "");
    EXPECT_EQ(w->flightView().alarmText(), "");
    EXPECT_EQ(w->warningText(), "");
    for (std::size_t i = 0; i < w->flightView().ages.size(); ++i)
        EXPECT_EQ(w->flightView().ages[i]->text(),
                  QString(FlightViewPanel::streamName(static_cast<Stream>(i))) + QString::fromUtf8("\n\u2014"));
}

// Plots in tabs that are not shown do not repaint; the shown one does.
TEST_F(O3Flight, OnlyTheShownTabOfPlotsRepaints)
{
    clock.set(flight->startTime());
    nextTick = flight->startTime();
    auto w = makeWindow();
    w->resize(1000, 700);
    w->show();
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseSurface);
    w->sfcFrm().cbxP->setChecked(true);
    w->sfcFrm().cbxT->setChecked(true); // opened last: its tab is in front
    QApplication::processEvents();
    PlotWidget* behind = w->plots().plot(PlotId::SfcPr);
    PlotWidget* front = w->plots().plot(PlotId::SfcTa);
    ASSERT_TRUE(w->tabifiedDockWidgets(w->dockOf(w->plots().window(PlotId::SfcPr)))
                    .contains(w->dockOf(w->plots().window(PlotId::SfcTa))));
    const int behindBefore = behind->replotCount();
    const int frontBefore = front->replotCount();
    std::size_t next = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1200) {
        feed(*w, next, next + 20);
        next += 20;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_GT(front->replotCount(), frontBefore);
    EXPECT_EQ(behind->replotCount(), behindBefore);
}

// The layout is kept per user and comes back; whatever it holds, no window
// comes back outside the screen, and Reset Layout puts every dock back.
TEST_F(O3Flight, TheLayoutComesBackInsideTheScreen)
{
    const std::string layout = dir.filePath("layout.ini").toStdString();
    QRect floated;
    {
        auto w = makeWindow();
        w->setLayoutFile(layout);
        w->show();
        w->btnMonitorPTU->click();
        WindowDock* dock = w->dockOf(&w->monitor(Monitor::Ptu));
        dock->setFloating(true);
        dock->setGeometry(40, 60, 500, 300);
        QApplication::processEvents();
        floated = dock->geometry();
        ASSERT_TRUE(w->saveLayout());
    }
    {
        auto w = makeWindow();
        w->setLayoutFile(layout);
        ASSERT_TRUE(w->restoreLayout());
        w->show();
        QApplication::processEvents();
        WindowDock* dock = w->dockOf(&w->monitor(Monitor::Ptu));
        EXPECT_TRUE(w->monitor(Monitor::Ptu).isVisible());
        EXPECT_TRUE(dock->isFloating());
        EXPECT_EQ(dock->geometry(), floated);
        // A larger screen's layout: the window and the floated monitor far off this one.
        w->setGeometry(300, 200, 3000, 2000);
        dock->setGeometry(2500, 1800, 500, 300);
        QApplication::processEvents();
        ASSERT_TRUE(w->saveLayout());
    }
    auto w = makeWindow();
    w->setLayoutFile(layout);
    ASSERT_TRUE(w->restoreLayout());
    w->show();
    QApplication::processEvents();
    const QRect available = w->screen()->availableGeometry();
    WindowDock* dock = w->dockOf(&w->monitor(Monitor::Ptu));
    for (const QWidget* window : std::initializer_list<const QWidget*>{w.get(), dock}) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << window->frameGeometry().x() << ',' << window->frameGeometry().y();
    }
    // The phase windows and plots follow the phase, not the saved layout.
    EXPECT_FALSE(w->sfcFrm().isVisible());
    EXPECT_FALSE(w->flightView().isVisible());

    w->resetLayout();
    EXPECT_FALSE(dock->isFloating());
    EXPECT_TRUE(w->monitor(Monitor::Ptu).isVisible());
    EXPECT_EQ(w->dockWidgetArea(dock), Qt::RightDockWidgetArea);
}

} // namespace oz
