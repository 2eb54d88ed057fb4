#include "Screenshots.h"

#include "FormHelpers.h"

#include "Cfg.h"
#include "CorrectionTable.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "MessageService.h"
#include "Monitors.h"
#include "O3Plots.h"
#include "O3main.h"
#include "PhaseWindows.h"
#include "Sondesim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace oz {

bool renderO3Screenshots(const std::string& outDir)
{
    QDir dir(QString::fromStdString(outDir));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "o3: cannot create %s\n", outDir.c_str());
        return false;
    }
    QTemporaryDir work;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (!work.isValid() || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fputs("o3: cannot set up a pseudo-terminal for the pictures\n", stderr);
        return false;
    }
    const std::string ini = work.filePath("o3.ini").toStdString();
    const std::string base = work.filePath("sample").toStdString();
    if (!ProfileWriteString("ports", "COM1", ptsname(master), ini)) {
        std::fprintf(stderr, "o3: cannot write %s\n", ini.c_str());
        return false;
    }

    sondesim::Options options;
    options.sondes = 2;
    options.surfaceMinutes = 4;
    options.burstHpa = 10;
    options.endHpa = 400; // part of the descent, so both traces show
    sondesim::Flight flight(options);
    CorrectionTable bkg = flight.config().backgroundTable;
    CorrectionTable eff = flight.config().efficiencyTable;
    bool ok = writeCorrectionTable(bkg, base + ".bkg") == TableWriteResult::Written &&
              writeCorrectionTable(eff, base + ".eff") == TableWriteResult::Written;

    ScriptedMessageService messages;
    MessageService::install(&messages);
    ManualClock clock(flight.startTime());
    {
        To3mainFrm w(ini, clock, false);
        w.probePorts();
        w.move(700, 80);
        ok &= saveWindowPicture(&w, dir, "o3-main");
        const FlightConfig& fc = flight.config();
        w.execDialog = [&](QDialog& d) {
            if (&d == &w.cfgFrm()) {
                TcfgFrm& c = w.cfgFrm();
                c.show();
                c.stnName->setText("Boulder");
                c.stnLat->setText(QString::number(fc.stationLat));
                c.stnLong->setText(QString::number(fc.stationLon));
                c.stnAlt->setText(QString::number(fc.stationAlt));
                c.osSN->setText(QString::fromStdString(fc.ozonesondes[0].serial));
                c.osBkg->setText(QString::number(fc.ozonesondes[0].background));
                c.osFlow->setText(QString::number(fc.ozonesondes[0].flowTime));
                c.btnNextClick();
                c.osSN->setText(QString::fromStdString(fc.ozonesondes[1].serial));
                c.osBkg->setText(QString::number(fc.ozonesondes[1].background));
                c.osFlow->setText(QString::number(fc.ozonesondes[1].flowTime));
                c.osBkgCorr->setText(QString::fromStdString(base + ".bkg"));
                c.osPumpEff->setText(QString::fromStdString(base + ".eff"));
                c.cbxPort->setEditText("COM1");
                c.acqFilename->setText(QString::fromStdString(base));
                const char* pages[4] = {"o3-config-station", "o3-config-radiosonde", "o3-config-ozonesonde",
                                        "o3-config-acquisition"};
                for (int i = 0; i < 4; ++i) {
                    c.cfgPageCtrl->setCurrentIndex(i);
                    ok &= saveWindowPicture(&c, dir, pages[i]);
                }
                c.btnOKClick();
                c.hide();
                return c.result();
            }
            TsfcStdFrm& s = w.sfcStdFrm();
            s.sfcStdP->setText(QString::number(flight.truth().surfacePressure, 'f', 2));
            s.sfcStdT->setText(QString::number(flight.truth().surfaceTemperature, 'f', 1));
            s.sfcStdU->setText(QString::number(flight.truth().surfaceHumidity, 'f', 1));
            ok &= saveWindowPicture(&s, dir, "o3-surface-standard");
            s.btnAcceptClick();
            s.hide();
            return s.result();
        };
        w.btnStartClick();
        double tick = flight.startTime();
        const auto& frames = flight.frames();
        auto feed = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const double t = flight.timeOf(frames[i].ms);
                while (tick <= t) {
                    clock.set(tick);
                    w.tmrUpdateTimer();
                    tick += 1.0 / 86400.0;
                }
                clock.set(t);
                w.engine().onBytes(frames[i].frame.bytes.data(), frames[i].frame.length, t);
            }
        };
        feed(0, flight.surfaceFrameCount());
        for (QCheckBox* b : w.sfcFrm().boxes)
            b->setChecked(true);
        ok &= saveWindowPicture(&w.sfcFrm(), dir, "o3-surface");
        const char* sfcNames[10] = {"pressure",     "air-temperature", "humidity",     "internal-temperature",
                                    "battery",      "ozone",           "cell-current", "pump-temperature",
                                    "pump-current", "o3-battery"};
        const PlotId sfcIds[10] = {PlotId::SfcPr, PlotId::SfcTa,    PlotId::SfcU,    PlotId::SfcTi,   PlotId::SfcVb,
                                   PlotId::SfcO3, PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp, PlotId::SfcO3vb};
        for (int i = 0; i < 10; ++i)
            ok &= saveWindowPicture(w.plots().window(sfcIds[i]), dir,
                                    QStringLiteral("o3-surface-plot-%1").arg(sfcNames[i]));
        for (Monitor m : {Monitor::Ptu, Monitor::Gps, Monitor::Ozone}) {
            const char* names[3] = {"o3-monitor-ptu", "o3-monitor-gps", "o3-monitor-ozone"};
            ok &= saveWindowPicture(&w.monitor(m), dir, names[static_cast<int>(m)]);
        }
        w.sfcFrm().btnNext->click();
        feed(flight.surfaceFrameCount(), frames.size());
        ok &= saveWindowPicture(&w.fltFrm(), dir, "o3-flight");
        for (int p = 10; p < kPlotCount; ++p) {
            const PlotId id = static_cast<PlotId>(p);
            QString name = QString::fromLatin1(plotName(id));
            ok &= saveWindowPicture(w.plots().window(id), dir, QStringLiteral("o3-flight-plot-%1").arg(name));
            w.plots().window(id)->hide();
        }
        w.recoveryFrm().status("Loading flight data...");
        w.recoveryFrm().progress(62);
        ok &= saveWindowPicture(&w.recoveryFrm(), dir, "o3-recovery");
        w.recoveryFrm().hide();
        w.plots().hideAll();
    }
    MessageService::install(nullptr);
    ::close(master);
    return ok;
}

} // namespace oz
