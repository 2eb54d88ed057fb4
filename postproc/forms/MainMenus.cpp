// The menus and their commands: ReCalc, the exports of the registry, the plot
// windows, Exit.
#include "Main.h"

#include "Export.h"
#include "ExportRegistry.h"
#include "FlightMetadata.h"
#include "MainShared.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "Provenance.h"
#include "QuickLookReport.h"
#include "Splash.h"

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QStatusBar>
#include <QStringList>

namespace oz {

using namespace mainform;

void TMainFrm::buildMenus()
{
    auto* file = menuBar()->addMenu("&File");
    mImport = file->addAction("&Import", this, &TMainFrm::mImportClick);
    for (const ExportFormat& format : exportFormats()) {
        QAction* action = file->addAction(format.menuText, this, [this, &format] { exportClick(format); });
        action->setEnabled(false);
        m_exportActions.emplace_back(&format, action);
    }
    mExportO3 = exportAction("o3");
    mExportWinds = exportAction("winds");
    mExportAll = exportAction("all");
    file->addSeparator();
    mSavePrefs = file->addAction("Save &Prefs", this, &TMainFrm::mSavePrefsClick);
    mWoudcStation = file->addAction("WOUDC &Station...", this, &TMainFrm::mWoudcStationClick);
    file->addSeparator();
    mExit = file->addAction("E&xit", this, &TMainFrm::mExitClick);
    auto* plot = menuBar()->addMenu("&Plot");
    mSurface = plot->addAction("&Surface", this, &TMainFrm::mSurfaceClick);
    mFlight = plot->addAction("&Flight", this, &TMainFrm::mFlightClick);
    plot->addSeparator();
    mWinds = plot->addAction("&Winds", this, &TMainFrm::mWindsClick);
    mReCalc = menuBar()->addAction("&ReCalc", this, &TMainFrm::mReCalcClick);
    for (QAction* a : {mSurface, mFlight, mWinds, mReCalc})
        a->setEnabled(false);
}

void TMainFrm::commitAll()
{
    edStnAltExit();
    // A cleared end-flight box keeps its field out of the model.
    if (cbxEndFltPr->isChecked())
        edEndFltPrExit();
    if (cbxEndFltAlt->isChecked())
        edEndFltAltExit();
    edO3CellBkgExit();
    edO3PumpFlowExit();
    edLPFilterExit();
    edlDetValExit();
    edResO3TableFileExit();
}

void TMainFrm::mReCalcClick()
{
    HourglassGuard hourglass;
    commitAll();
    if (runProcess()) {
        iEditTotalO3Numb->setText("1");
        btnTotalO3Prev->setEnabled(false);
        btnTotalO3Next->setEnabled(true);
        showTotal(1);
        for (const auto& [format, action] : m_exportActions) {
            if (format->needsGps)
                action->setEnabled(m_k4.config.gpsInstalled);
        }
        mWinds->setEnabled(m_k4.config.gpsInstalled);
    } else {
        MessageService::current().error("Error calculating total ozone data.");
    }
    mReCalc->setEnabled(false);
}

void TMainFrm::exportClick(const ExportFormat& format)
{
    mReCalcClick();
    const QString proposed = qs(withExtension(m_rawPath, format.extension));
    if (format.writeFiles || format.drawn) {
        // The format names its files: the chosen name gives only their folder.
        const QString path = m_choosers.saveNoPrompt(this, "Export", format.filter, proposed);
        if (path.isEmpty())
            return;
        ExportRequest request;
        request.rawPath = m_rawPath;
        request.configPath = m_configPath;
        request.settingsPath = m_settingsPath;
        request.folder = std::filesystem::path(path.toStdString()).parent_path().string();
        request.mayWrite = [this](const std::string& file) { return mayWriteFile(file); };
        request.processedUtc = provenanceTimeNow();
        request.surfaceReplaced = m_ui.surfaceReplaced;
        request.rescaleToReference = m_woudcPrefs.rescaleToReference;
        request.descent = m_woudcPrefs.descent;
        std::optional<HourglassGuard> hourglass(std::in_place);
        // The quick-look's band: the station climatology the Preferences name, as the flight plot has it.
        if (format.drawn) {
            loadClimatologyFile();
            if (!m_climatologyFile.empty() && !m_climatology)
                m_log("no climatology band on the quick-look: the climatology file cannot be read");
        }
        request.climatology = format.drawn && m_climatology ? &*m_climatology : nullptr;
        std::optional<QuickLookReport> report;
        if (format.drawn)
            report.emplace();
        const ExportOutcome outcome =
            format.drawn ? writeQuickLookFiles(*report, m_k4, request) : exportFiles(format, m_k4, request);
        hourglass.reset();
        reportWritten(format, outcome.written);
        if (!outcome.warnings.empty()) {
            // Written, but with a value the format could not take as it was.
            QStringList lines;
            for (const std::string& warning : outcome.warnings)
                lines << qs(warning);
            m_log(lines.join(QStringLiteral("; ")));
            MessageService::current().show("Written, with changes to note:\n" + lines.join('\n'),
                                           QStringLiteral("Warning"), MessageService::Icon::Warning,
                                           MessageService::Buttons::Ok);
        }
        if (outcome.result == ExportResult::MissingValue && !woudcStationProblem().empty())
            offerWoudcStation(outcome.message);
        else if (outcome.result != ExportResult::Written && !outcome.message.empty()) // else refused, and said why
            MessageService::current().error(qs(outcome.message));
        return;
    }
    const QString path = m_choosers.save(this, "Export", format.filter, proposed);
    if (path.isEmpty() || !mayWriteFile(path.toStdString()))
        return;
    std::optional<HourglassGuard> hourglass(std::in_place);
    const ExportResult result = exportFlight(format, m_k4, m_rawPath, m_configPath, path.toStdString());
    // The hourglass stays up only over a file that was written to.
    if (result == ExportResult::CannotOpen)
        hourglass.reset();
    if (result != ExportResult::Written) {
        reportWritten(format, {});
        MessageService::current().error(exportMessage(result));
        return;
    }
    // How the export was made, beside it.
    ProvenanceRun run = flightProvenanceRun(m_k4, m_rawPath, m_configPath, m_settingsPath);
    run.processedUtc = provenanceTimeNow();
    run.surfaceReplaced = m_ui.surfaceReplaced;
    run.profileRescaled = m_woudcPrefs.rescaleToReference && m_k4.referenceTotal > 0.0;
    const std::string sidecar = withExtension(path.toStdString(), kProvenanceExtension);
    const bool sidecarWritten = writeProvenanceFile(buildProvenance(m_k4, run), sidecar);
    std::vector<std::string> written{path.toStdString()};
    if (sidecarWritten)
        written.push_back(sidecar);
    reportWritten(format, written);
    if (!sidecarWritten)
        MessageService::current().error(qs(sidecar + ": the provenance file could not be written. Check the folder "
                                                     "can be written to and export again."));
}

// The files a flight is read from, and the track o3 rewrites during a
// flight: an export never replaces them.
std::string TMainFrm::protectedFileRole(const std::string& path) const
{
    if (m_rawPath.empty())
        return {};
    const struct {
        std::string file;
        const char* role;
    } inputs[] = {
        {m_rawPath, "the flight's raw log"},
        {m_configPath, "the flight's configuration"},
        {metadataSidecarPath(m_configPath), "the flight's metadata"},
        {withExtension(m_rawPath, ".kml"), "the track o3 writes during the flight"},
    };
    for (const auto& in : inputs) {
        if (sameFile(path, in.file))
            return in.role;
    }
    return {};
}

bool TMainFrm::mayWriteFile(const std::string& path)
{
    if (const std::string role = protectedFileRole(path); !role.empty()) {
        MessageService::current().error(
            qs(absolutePath(path) + " is " + role + ": ozproc does not replace it. Export to another name or folder."));
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return true;
    return MessageService::current().confirmDefaultNo(
        qs(absolutePath(path) + " already exists.\nDo you want to replace it?"));
}

void TMainFrm::reportWritten(const ExportFormat& format, const std::vector<std::string>& files)
{
    QString command = QString(format.menuText).remove('&');
    if (command.endsWith(QStringLiteral("...")))
        command.chop(3); // the menu's sign of a dialog, not part of the name

    QStringList paths;
    for (const std::string& f : files)
        paths << qs(absolutePath(f));
    const QString text =
        paths.isEmpty() ? command + ": no file written." : command + ": wrote " + paths.join(QStringLiteral(", "));
    statusBar()->showMessage(text);
    statusBar()->setToolTip(paths.join('\n'));
    m_log(text);
}

QAction* TMainFrm::exportAction(std::string_view name) const
{
    for (const auto& [format, action] : m_exportActions) {
        if (name == format->name)
            return action;
    }
    return nullptr;
}

void TMainFrm::mExportO3Click()
{
    exportClick(*findExportFormat("o3"));
}

void TMainFrm::mExportWindsClick()
{
    exportClick(*findExportFormat("winds"));
}

void TMainFrm::mExportAllClick()
{
    exportClick(*findExportFormat("all"));
}

// --- Plot menu ---

namespace {

void applyBoxRules(ChannelWindow& w, const K4& k4)
{
    for (QCheckBox* b : {w.cbxTi, w.cbxTp, w.cbxTu}) {
        b->setEnabled(k4.hasExtendedPtu);
        if (!k4.hasExtendedPtu)
            b->setChecked(false);
    }
    w.cbxP->setEnabled(k4.config.pressureInstalled);
    if (!k4.config.pressureInstalled) {
        w.cbxP->setChecked(false);
        w.cbxTp->setEnabled(false);
        w.cbxTp->setChecked(false);
    }
}

} // namespace

void TMainFrm::mSurfaceClick()
{
    applyBoxRules(*m_sfcPlot, m_k4);
    if (!m_sfcPlot->anyBoxChecked()) {
        m_sfcPlot->plot()->setXRange(0, 1.0 / 144);
        m_sfcPlot->plot()->setYRange(0, 100);
    } else {
        m_sfcPlot->plot()->zoomToFit();
    }
    m_sfcPlot->show();
    m_sfcPlot->raise();
}

void TMainFrm::mFlightClick()
{
    applyBoxRules(*m_fltPlot, m_k4);
    if (!m_fltPlot->anyBoxChecked()) {
        m_fltPlot->plot()->setXRange(0, 100);
        m_fltPlot->plot()->setYRange(0, 40);
    } else {
        m_fltPlot->plot()->zoomToFit();
    }
    m_fltPlot->show();
    m_fltPlot->raise();
}

void TMainFrm::mWindsClick()
{
    m_windPlot->windDirPlot->fitVertical();
    m_windPlot->windSpdPlot->fitHorizontal();
    m_windPlot->windSpdPlot->setYRange(m_windPlot->windDirPlot->yMin(), m_windPlot->windDirPlot->ySpan());
    m_windPlot->windDirPlot->setChannelVisible(1, m_k4.showAll);
    m_windPlot->windSpdPlot->setChannelVisible(1, m_k4.showAll);
    m_windPlot->show();
    m_windPlot->raise();
}

} // namespace oz
