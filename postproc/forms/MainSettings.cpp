// The preferences: read from the settings file at start, checked and saved
// by File > Save Prefs; the WOUDC station values beside them.
#include "Main.h"

#include <algorithm>

#include "ClimatologyOverlay.h"
#include "ClimatologyPlot.h"
#include "FlightMetadata.h"
#include "MainShared.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "Preferences.h"
#include "SettingsPath.h"
#include "WoudcDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>

namespace oz {

using namespace mainform;

void TMainFrm::applySettings()
{
    const PostPreferences p = readPostPreferences(m_settingsPath);
    m_filling = true;
    (p.launchByGps ? rbLaunchDetGPS : rbLaunchDetPTU)->setChecked(true);
    edlDetVal->setText(fmt("%1.2f", p.launchAscentRate));
    cbxEndFltPr->setChecked(p.endAtPressure);
    edEndFltPr->setEnabled(p.endAtPressure);
    cbxEndFltAlt->setChecked(p.endAtAltitude);
    edEndFltAlt->setEnabled(p.endAtAltitude);
    edEndFltPr->setText(fmt("%1.2f", p.endPressureField));
    edEndFltAlt->setText(fmt("%1.1f", p.endAltitudeField));
    cbxShowAll->setChecked(p.showAll);
    edLPFilter->setText(fmt("%1.1f", p.filterField));
    (p.residualByTable ? rbTable : rbCMR)->setChecked(true);
    edResO3TableFile->setEnabled(p.residualByTable);
    edResO3TableFile->setText(qs(p.residualTablePath));
    cbProcessing->setCurrentIndex(static_cast<int>(
        std::find(kProcessingModes.begin(), kProcessingModes.end(), p.processing) - kProcessingModes.begin()));
    edClimatologyFile->setText(qs(p.climatologyPath));
    applyPreferences(p, m_k4);
    m_woudcPrefs = readWoudcPreferences(m_settingsPath);
    cbxRescale->setChecked(m_woudcPrefs.rescaleToReference);
    m_fltPlot->setShowAll(p.showAll);
    m_windPlot->setShowAll(p.showAll);
    m_filling = false;
    loadClimatologyFile();
}

void TMainFrm::loadClimatologyFile()
{
    const std::string file = edClimatologyFile->text().trimmed().toStdString();
    if (m_climatology && file == m_climatologyFile)
        return;
    m_climatologyFile = file;
    m_climatology.reset();
    ClimatologyOverlay& overlay = *m_fltPlot->climatology();
    if (file.empty()) {
        overlay.setAvailable(false, "No climatology file is set: Preferences, Climatology file");
    } else {
        std::string problem;
        m_climatology = loadClimatology(resolveSettingsPath(file), problem);
        if (!m_climatology)
            overlay.setAvailable(false, qs("The climatology file cannot be read: " + problem));
    }
    showClimatology();
}

void TMainFrm::showClimatology()
{
    if (!m_climatology) {
        fillClimatology({}, *m_fltPlot);
        return;
    }
    const ClimatologyPlot plot =
        m_k4.hasFlight() && !m_k4.plotPoints.empty() ? climatologyPlot(m_k4, *m_climatology) : ClimatologyPlot{};
    fillClimatology(plot, *m_fltPlot);
    QString tip = "The station climatology behind the profile: the 10-90 % band (filled) and the median (dashed) "
                  "of the flight's launch month";
    if (!plot.points.empty())
        tip += qs("\nO3pp: " + climatologyBasisText(plot.ozone) + "\nT: " + climatologyBasisText(plot.temperature));
    tip += qs("\n" + m_climatologyFile);
    m_fltPlot->climatology()->setAvailable(true, tip);
}

bool TMainFrm::prefValid(QLineEdit* field) const
{
    const auto v = number(field->text());
    return v && *v >= 0.0;
}

void TMainFrm::mSavePrefsClick()
{
    auto fail = [this](QLineEdit* field, const char* text) {
        MessageService::current().error(text);
        pageControl->setCurrentIndex(3);
        field->setFocus();
    };
    if (!prefValid(edEndFltPr)) {
        if (edEndFltPr->isEnabled())
            return fail(edEndFltPr, "Pressure value for ending flight is not valid.");
        edEndFltPr->setText("0.0");
    }
    if (!prefValid(edEndFltAlt)) {
        if (edEndFltAlt->isEnabled())
            return fail(edEndFltAlt, "Altitude value for ending flight is not valid.");
        edEndFltAlt->setText("0");
    }
    if (!prefValid(edlDetVal))
        return fail(edlDetVal, "Launch detect ascent rate is not valid.");
    if (!prefValid(edLPFilter))
        return fail(edLPFilter, "Low-pass filter time constant is not valid,\nthe time constant must be a positive "
                                "number (0 for no filtering).");
    PostPreferences p;
    p.launchByGps = rbLaunchDetGPS->isChecked();
    p.launchAscentRate = *number(edlDetVal->text());
    p.endAtPressure = cbxEndFltPr->isChecked();
    p.endAtAltitude = cbxEndFltAlt->isChecked();
    p.endPressureField = *number(edEndFltPr->text());
    p.endAltitudeField = *number(edEndFltAlt->text());
    p.showAll = cbxShowAll->isChecked();
    p.filterField = *number(edLPFilter->text());
    p.residualByTable = !rbCMR->isChecked();
    p.residualTablePath = edResO3TableFile->text().toStdString();
    p.processing = kProcessingModes[static_cast<std::size_t>(std::max(cbProcessing->currentIndex(), 0))];
    p.climatologyPath = edClimatologyFile->text().toStdString();
    // The note below has always followed the writes; a failed write is not
    // reported yet, and the preferences in memory stay in use.
    (void)writePostPreferences(p, m_settingsPath);
    (void)writeWoudcPreferences(m_woudcPrefs, m_settingsPath);
    MessageService::current().status("Preferences have been saved.");
}

std::unique_ptr<TWoudcDlg> TMainFrm::woudcStationDialog()
{
    auto dlg = std::make_unique<TWoudcDlg>(m_settingsPath, m_woudcPrefs, this);
    connect(dlg.get(), &QDialog::accepted, this, [this, d = dlg.get()] { m_woudcPrefs = d->preferences(); });
    return dlg;
}

void TMainFrm::mWoudcStationClick()
{
    (void)woudcStationDialog()->exec();
}

std::string TMainFrm::woudcStationProblem() const
{
    FlightMetadata meta = readFlightMetadata(m_settingsPath, metadataSidecarPath(m_configPath));
    // As the export does: the flight's station name for an empty one.
    if (meta.platformName.empty())
        meta.platformName = m_k4.config.stationName;
    return missingMetadata(meta);
}

void TMainFrm::offerWoudcStation(const std::string& message)
{
    const QString text = qs(message) + "\n\nOpen File > WOUDC Station... to set them now?";
    if (MessageService::current().show(text, "WOUDC Station", MessageService::Icon::Warning,
                                       MessageService::Buttons::YesNo) == MessageService::Answer::Yes)
        mWoudcStationClick();
}

} // namespace oz
