#include "Screenshots.h"

#include "FormHelpers.h"

#include "Gaw268Profile.h"

#include "Main.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "ClimatologyOverlay.h"
#include "ProfileFile.h"
#include "SampleClimatology.h"
#include "Sondesim.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace oz {

namespace {

constexpr QSize kResized{1000, 560};

// Lets the window system (and a window manager) place, frame and paint the window.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
}

// On a real display the picture holds the window manager's frame round the
// window, as a user sees it; elsewhere (offscreen) the window alone.
bool saveFramedPicture(QWidget* w, const QDir& dir, const QString& name)
{
    w->show();
    settle();
    QScreen* screen = w->screen();
    const QRect frame = w->frameGeometry();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !screen || frame.size() == w->size())
        return saveWindowPicture(w, dir, name);
    const QString path = dir.filePath(name + ".png");
    const bool ok = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

bool renderOzprocScreenshots(const std::string& outDir)
{
    QDir dir(QString::fromStdString(outDir));
    QTemporaryDir work;
    if (!dir.mkpath(".") || !work.isValid()) {
        std::fprintf(stderr, "ozproc: cannot create %s\n", outDir.c_str());
        return false;
    }
    sondesim::Options options;
    options.sondes = 2;
    options.extendedPtu = true;
    options.burstHpa = 8;
    options.endHpa = 300;
    const std::string base = work.filePath("sample").toStdString();
    std::string error;
    if (!sondesim::writeFlight(options, base, error)) {
        std::fprintf(stderr, "ozproc: %s\n", error.c_str());
        return false;
    }
    ScriptedMessageService messages;
    messages.defaultQuestionAnswer = MessageService::Answer::No;
    MessageService::install(&messages);
    bool ok = true;
    {
        TMainFrm w(work.filePath("ozproc.ini").toStdString(), false);
        FileChoosers c;
        c.open = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString(base + ".raw");
        };
        c.save = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString(base + ".o3csv");
        };
        c.saveNoPrompt = c.open;
        w.setFileChoosers(c);
        w.setLog([](const QString&) {});
        w.mImportClick();
        const char* tabs[6] = {"station", "radiosonde", "ozonesondes", "preferences", "surface", "total-ozone"};
        for (int i = 0; i < 6; ++i) {
            w.pageControl->setCurrentIndex(i);
            ok &= saveWindowPicture(&w, dir, QStringLiteral("ozproc-tab-%1").arg(tabs[i]));
        }
        // The window as a larger screen shows it: the tabs grow with it; the
        // status line says what an export wrote.
        w.mExportO3Click();
        w.resize(kResized);
        for (int i : {2, 5}) {
            w.pageControl->setCurrentIndex(i);
            ok &= saveFramedPicture(&w, dir, QStringLiteral("ozproc-resized-%1").arg(tabs[i]));
        }
        w.resize(TMainFrm::kMinimumSize.expandedTo(w.sizeHint()));
        w.statusBar()->clearMessage();
        w.mSurfaceClick();
        for (QCheckBox* b : {w.sfcPlot().cbxP, w.sfcPlot().cbxT, w.sfcPlot().cbxU})
            b->setChecked(true);
        ok &= saveWindowPicture(&w.sfcPlot(), dir, "ozproc-surface-plot");
        w.mFlightClick();
        for (QCheckBox* b : {w.fltPlot().cbxT, w.fltPlot().cbxO3pp})
            b->setChecked(true);
        ok &= saveWindowPicture(&w.fltPlot(), dir, "ozproc-flight-plot");
        w.mWindsClick();
        ok &= saveWindowPicture(&w.windPlot(), dir, "ozproc-wind-plot");
        w.sfcPlot().hide();
        w.fltPlot().hide();
        w.windPlot().hide();
        w.hide();
    }
    // The modern processing's flight plot: a cell with its slow and fast
    // reactions, and the uncertainty band round the ozone profile.
    sondesim::Options modern = options;
    modern.sondes = 1;
    modern.cellResponse = true;
    modern.burstHpa = 12; // the profile's top then clears the legend
    const std::string modernBase = work.filePath("modern").toStdString();
    const std::string modernIni = work.filePath("gaw268.ini").toStdString();
    if (!sondesim::writeFlight(modern, modernBase, error)) {
        std::fprintf(stderr, "ozproc: %s\n", error.c_str());
        MessageService::install(nullptr);
        return false;
    }
    if (!ProfileWriteString("pref", "processing", kProcessingGaw268, modernIni)) {
        std::fprintf(stderr, "ozproc: cannot write %s\n", modernIni.c_str());
        MessageService::install(nullptr);
        return false;
    }
    {
        TMainFrm w(modernIni, false);
        FileChoosers c;
        c.open = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString(modernBase + ".raw");
        };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w.setFileChoosers(c);
        w.mImportClick();
        // The ascent alone, tall enough to show the band's width change.
        w.fltPlot().resize(600, 760);
        w.fltPlot().setShowAll(false);
        w.mFlightClick();
        w.fltPlot().cbxO3pp->setChecked(true);
        ok &= saveWindowPicture(&w.fltPlot(), dir, "ozproc-flight-plot-gaw268");
        w.fltPlot().hide();
        w.hide();
    }
    // The station climatology behind the sample flight: a dozen June flights of the station.
    const std::string csv = work.filePath("station-climatology.csv").toStdString();
    const std::string climatologyIni = work.filePath("climatology.ini").toStdString();
    const std::optional<Climatology> climatology =
        sondesim::sampleClimatology(options, 12, work.path().toStdString(), error);
    if (!climatology || !saveClimatology(*climatology, csv, error) ||
        !ProfileWriteString("pref", "climatology", "\"" + csv + "\"", climatologyIni)) {
        std::fprintf(stderr, "ozproc: no climatology for the pictures: %s\n", error.c_str());
        MessageService::install(nullptr);
        return false;
    }
    {
        TMainFrm w(climatologyIni, false);
        FileChoosers c;
        c.open = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QString::fromStdString(base + ".raw");
        };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w.setFileChoosers(c);
        w.mImportClick();
        // Wide enough for the legend to clear the ozone maximum.
        w.fltPlot().resize(800, 760);
        w.fltPlot().setShowAll(false);
        w.mFlightClick();
        for (QCheckBox* b : {w.fltPlot().cbxT, w.fltPlot().cbxO3pp, w.fltPlot().climatology()->checkBox()})
            b->setChecked(true);
        ok &= saveWindowPicture(&w.fltPlot(), dir, "ozproc-flight-plot-climatology");
        w.fltPlot().hide();
        w.hide();
    }
    MessageService::install(nullptr);
    return ok;
}

} // namespace oz
