// File > Import: a flight's raw log and configuration read into the model,
// the tabs and plots filled from it, and the first computation.
#include "Main.h"

#include "Export.h"
#include "ExportRegistry.h"
#include "FlightMetadata.h"
#include "MainShared.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "Splash.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace oz {

using namespace mainform;

void TMainFrm::resetTabs()
{
    m_filling = true;
    for (QLineEdit* e :
         {edStation, edStnLat, edStnLong, edStnAlt, edRSId, edRSProbeId, edO3EffFile, edO3BkgFile, edO3sn, edO3CellBkg,
          edO3PumpFlow, edTotalO3sn, edTotalO3Measured, edTotalO3Residual, edTotalO3})
        e->clear();
    cbxRSPrInst->setChecked(true);
    cbxRSGPSInst->setChecked(true);
    iEditO3Numb->setText("1");
    btnO3Prev->setEnabled(false);
    btnO3Next->setEnabled(true);
    iEditTotalO3Numb->setText("1");
    btnTotalO3Prev->setEnabled(false);
    btnTotalO3Next->setEnabled(true);
    m_filling = false;
    for (ChannelWindow* w :
         {static_cast<ChannelWindow*>(m_sfcPlot.get()), static_cast<ChannelWindow*>(m_fltPlot.get())}) {
        w->plot()->setTitle(QString());
        for (QCheckBox* b : {w->cbxP, w->cbxTi, w->cbxTp, w->cbxTu})
            b->setEnabled(false);
        w->resetStepper();
    }
    // An import that fails leaves no flight to show.
    m_sfcPlot->clearPlot();
    m_fltPlot->clearPlot();
    m_windPlot->clearPlots();
    fillClimatology({}, *m_fltPlot);
}

void TMainFrm::showConfiguration()
{
    const FlightConfig& c = m_k4.config;
    edStation->setText(qs(c.stationName));
    edStnLat->setText(fmt("%1.4f", c.stationLat));
    edStnLong->setText(fmt("%1.4f", c.stationLon));
    edStnAlt->setText(fmt("%1.1f", c.stationAlt));
    edRSId->setText(qs(c.sondeId));
    edRSProbeId->setText(qs(c.probeId));
    // The import rules choose the sensors (as the batch does); the boxes then
    // show them, pressure box first, with the sensor rules as for a click.
    applyImportRules(m_k4);
    const bool pressure = c.pressureInstalled;
    const bool gps = c.gpsInstalled;
    m_filling = true;
    cbxRSPrInst->setChecked(pressure);
    pressureBoxClicked(pressure);
    cbxRSGPSInst->setChecked(gps);
    gpsBoxClicked(gps);
    // The boxes have kept a sensor installed; the rules choose launch
    // detection and the surface row, and the buttons show the choice.
    applyImportRules(m_k4);
    const bool pressureSensor = m_k4.config.pressureInstalled;
    rbLaunchDetPTU->setEnabled(pressureSensor);
    (pressureSensor ? rbLaunchDetPTU : rbLaunchDetGPS)->setChecked(true);
    rbSfcUseRS->setEnabled(pressureSensor);
    (pressureSensor ? rbSfcUseRS : rbSfcUseStd)->setChecked(true);
    rbLaunchDetGPS->setEnabled(m_k4.config.gpsInstalled);
    edO3EffFile->setText(qs(fileNamePart(c.efficiencyTable.name)));
    edO3BkgFile->setText(qs(fileNamePart(c.backgroundTable.name)));
    showOzonesonde(1);
    for (QPushButton* b : {btnO3EffLoad, btnO3EffSave, btnO3BkgLoad, btnO3BkgSave})
        b->setEnabled(true);
    edTotalO3sn->setText(qs(c.ozonesondes[0].serial));
    showSurfaceFields();
    m_filling = false;
}

void TMainFrm::setExportCommands(bool loaded)
{
    const bool gps = m_k4.config.gpsInstalled;
    for (const auto& [format, action] : m_exportActions)
        action->setEnabled(loaded && (gps || !format->needsGps));
    for (QAction* a : {mSurface, mFlight})
        a->setEnabled(loaded);
    mWinds->setEnabled(loaded && gps);
}

bool TMainFrm::runProcess()
{
    const bool ok = m_k4.process(m_ui);
    m_totalsMode = m_k4.processing;
    showTotalsStale();
    fillPlots(m_k4.plotPoints, *m_sfcPlot, *m_fltPlot, *m_windPlot);
    showClimatology();
    // The radiosonde surface values may have been replaced by the measured ones.
    showSurfaceFields();
    return ok;
}

void TMainFrm::mImportClick()
{
    if (m_k4.hasFlight() && !MessageService::current().confirm("Unload current flight and import new flight?"))
        return;
    const QString raw = m_choosers.open(this, "Import Data", "Raw data files (*.raw);;All files (*)", QString());
    if (raw.isEmpty())
        return;
    m_rawPath = raw.toStdString();
    m_configPath = withExtension(m_rawPath, ".cfg");
    if (!QFileInfo::exists(qs(m_configPath))) {
        const QString cfg =
            m_choosers.open(this, "Import Configuration", "Configuration files (*.cfg);;All files (*)", QString());
        if (cfg.isEmpty()) {
            MessageService::current().error("Flight config not found, load aborted.");
            return;
        }
        m_configPath = cfg.toStdString();
    }
    repaint();
    HourglassGuard hourglass;
    setWindowTitle("Ozproc");
    setExportCommands(false);
    mReCalc->setEnabled(false);
    resetTabs();
    // A reference column belongs to one flight.
    m_ui.surfaceReplaced = false;
    m_k4.referenceTotal = 0.0;
    edRefTotalO3->clear();
    edRefInstrument->clear();
    m_k4.clearConfig();
    if (!m_k4.loadConfig(m_configPath)) {
        // An implausible value names its field.
        const std::string problem = m_k4.configProblem.empty() ? std::string() : "\n" + m_k4.configProblem;
        MessageService::current().error(qs("Error loading flight config, load aborted." + problem));
        return;
    }
    showConfiguration();
    if (!m_k4.importRaw(m_rawPath)) {
        MessageService::current().error("Error loading flight data, load aborted.");
        return;
    }
    if (const std::string skipped = importReportText(m_k4.importReport); !skipped.empty())
        MessageService::current().show(
            qs("Imported with " + skipped + ".\nIf the results look wrong, check the raw log at these lines."),
            QStringLiteral("Import"), MessageService::Icon::Warning, MessageService::Buttons::Ok);
    const QString name = qs(stem(m_rawPath));
    setWindowTitle(QStringLiteral("Ozproc - %1").arg(name));
    cbxApplySfcCorr->setChecked(false);
    rbSfcUseStd->setEnabled(true);
    rbSfcUseRS->setEnabled(m_k4.config.pressureInstalled);
    if (const auto v = number(edLPFilter->text())) {
        m_k4.filterTimeConstant = *v;
    } else {
        m_k4.filterTimeConstant = 0.0;
        edLPFilter->setText("0.0");
    }
    if (isModernProcessing(m_k4.processing) && !loadGaw268ForFlight())
        cbProcessing->setCurrentIndex(0);
    if (runProcess())
        showTotal(1);
    else
        MessageService::current().error("Error calculating total ozone data.");
    if (m_k4.clockStepBack > 0.0)
        MessageService::current().error(qs(clockStepMessage(m_k4)));
    setExportCommands(true);
    mReCalc->setEnabled(false);
    m_sfcPlot->plot()->setTitle("Surface Data - " + name);
    m_fltPlot->plot()->setTitle("Flight Data - " + name);
    m_windPlot->lblTitle->setText("Wind Data - " + name);
    for (ChannelWindow* w :
         {static_cast<ChannelWindow*>(m_sfcPlot.get()), static_cast<ChannelWindow*>(m_fltPlot.get())}) {
        w->cbxP->setEnabled(m_k4.config.pressureInstalled);
        if (!m_k4.config.pressureInstalled)
            w->cbxP->setChecked(false);
        for (QCheckBox* b : {w->cbxTi, w->cbxTp, w->cbxTu}) {
            b->setEnabled(m_k4.hasExtendedPtu);
            b->setChecked(false);
        }
    }
    m_sfcPlot->plot()->zoomToFit();
    m_fltPlot->setShowAll(m_k4.showAll);
    m_windPlot->setShowAll(m_k4.showAll);
}

} // namespace oz
