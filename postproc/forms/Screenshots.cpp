#include "Screenshots.h"

#include "FormHelpers.h"

#include "Main.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "Sondesim.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace oz {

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
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w.setFileChoosers(c);
        w.mImportClick();
        const char* tabs[6] = {"station", "radiosonde", "ozonesondes", "preferences", "surface", "total-ozone"};
        for (int i = 0; i < 6; ++i) {
            w.pageControl->setCurrentIndex(i);
            ok &= saveWindowPicture(&w, dir, QStringLiteral("ozproc-tab-%1").arg(tabs[i]));
        }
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
    MessageService::install(nullptr);
    return ok;
}

} // namespace oz
