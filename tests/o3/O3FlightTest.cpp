// A whole synthetic flight through the real o3 windows, with a scripted
// operator and a clock the test sets frame by frame.
#include "Cfg.h"
#include "Monitors.h"
#include "O3Plots.h"
#include "O3main.h"
#include "PhaseWindows.h"

#include "CorrectionTable.h"
#include "Displays.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "PtyMaster.h"
#include "MessageService.h"
#include "Sondesim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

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

    // The axis switch keeps place, size and horizontal range.
    w->fltFrm().cbxO3->setChecked(true);
    PlotWindow* overP = w->plots().window(PlotId::FltO3P);
    overP->setGeometry(100, 120, 420, 560);
    overP->plot()->setXRange(5, 150);
    w->fltFrm().btnAxisClick();
    PlotWindow* overH = w->plots().window(PlotId::FltO3Hgt);
    EXPECT_EQ(w->fltFrm().btnAxis->text(), "H");
    EXPECT_FALSE(overP->isVisible());
    EXPECT_TRUE(overH->isVisible());
    EXPECT_EQ(overH->geometry(), overP->geometry());
    EXPECT_DOUBLE_EQ(overH->plot()->xMin(), 5.0);

    messages.queue(MessageService::Answer::No);
    w->fltFrm().btnEnd->click();
    EXPECT_EQ(w->engine().state().phase, kPhaseFlight);
    w->fltFrm().btnEnd->click();
    EXPECT_EQ(w->engine().state().phase, kPhaseIdle);
    EXPECT_EQ(ProfileReadInt("recovery", "active", 1, ini), 0);
    EXPECT_TRUE(w->btnStart->isEnabled());
    EXPECT_FALSE(overH->isVisible());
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

    auto w = makeWindow();
    messages.defaultQuestionAnswer = MessageService::Answer::Yes;
    w->btnStartClick();
    ASSERT_EQ(w->engine().state().phase, kPhaseFlight);
    EXPECT_TRUE(w->fltFrm().isVisible());
    EXPECT_TRUE(w->engine().state().launched);
    for (int p = 10; p < kPlotCount; ++p) {
        SCOPED_TRACE(plotName(static_cast<PlotId>(p)));
        EXPECT_EQ(w->plots().plot(static_cast<PlotId>(p))->pointCount(0), reference[static_cast<std::size_t>(p - 10)]);
    }
}

} // namespace

} // namespace oz
