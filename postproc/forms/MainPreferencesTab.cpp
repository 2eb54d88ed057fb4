// The Preferences tab: launch detection, where the flight ends, the filter,
// and the processing mode.
#include "Main.h"

#include "FlightMetadata.h"
#include "FormHelpers.h"
#include "Gaw268Profile.h"
#include "MainShared.h"
#include "MessageService.h"
#include "PlotFrms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace oz {

using namespace mainform;

void TMainFrm::buildPreferences(QWidget* page)
{
    auto* g = new QGridLayout(page);
    rbLaunchDetPTU = new QRadioButton("Detect launch with PTU data");
    rbLaunchDetGPS = new QRadioButton("Detect launch with GPS data");
    edlDetVal = hintedEdit("ascent rate detection");
    cbxEndFltPr = new QCheckBox("End flight at specified pressure");
    edEndFltPr = hintedEdit("Stop processing data when balloon reaches specified pressure");
    cbxEndFltAlt = new QCheckBox("End flight at specified altitude");
    edEndFltAlt = hintedEdit("Stop processing data when balloon reaches specified altitude");
    cbxShowAll = new QCheckBox("Show all data");
    cbxShowAll->setToolTip("Plot all data, include ascent and descent");
    edLPFilter = hintedEdit("Low-pass filter applied to ozone data");
    auto* launch = new QGroupBox;
    auto* ll = new QVBoxLayout(launch);
    ll->addWidget(rbLaunchDetPTU);
    ll->addWidget(rbLaunchDetGPS);
    g->addWidget(launch, 0, 0, 2, 1);
    g->addWidget(new QLabel("Ascent rate for launch detect"), 0, 1);
    g->addWidget(withUnit(edlDetVal, "m/sec"), 1, 1);
    g->addWidget(cbxEndFltPr, 2, 0);
    g->addWidget(withUnit(edEndFltPr, "  mbs"), 2, 1);
    g->addWidget(cbxEndFltAlt, 3, 0);
    g->addWidget(withUnit(edEndFltAlt, "  meters"), 3, 1);
    g->addWidget(cbxShowAll, 4, 0);
    auto* lp = new QWidget;
    auto* lpl = new QHBoxLayout(lp);
    lpl->setContentsMargins(0, 0, 0, 0);
    lpl->addWidget(new QLabel("Ozone low-pass filter "));
    lpl->addWidget(withUnit(edLPFilter, "sec"));
    g->addWidget(lp, 4, 1);
    cbProcessing = new QComboBox;
    QString tip;
    for (const ProcessingMode m : kProcessingModes) {
        cbProcessing->addItem(QString(processingModeName(m)) + " processing");
        tip += QString("%1%2: %3").arg(tip.isEmpty() ? "" : "\n", processingModeName(m), processingModeMeaning(m));
    }
    cbProcessing->setToolTip(tip + "\nThe modern modes take their inputs from the flight's .meta file.");
    g->addWidget(cbProcessing, 5, 0);
    edClimatologyFile = hintedEdit("The station climatology (CSV of ozproc --batch --climatology) each flight is "
                                   "compared with; empty: none");
    g->addWidget(new QLabel("Climatology file"), 6, 0);
    btnClimatologyFile = new QPushButton("..");
    btnClimatologyFile->setToolTip("Browse for the station climatology file");
    btnClimatologyFile->setFixedWidth(24);
    g->addWidget(withButtons(edClimatologyFile, {btnClimatologyFile}), 6, 1);
    // A taller window leaves the space below the rows.
    g->setRowStretch(7, 1);
    connect(rbLaunchDetPTU, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_k4.launchByGps = false;
            recalcRule();
        }
    });
    connect(rbLaunchDetGPS, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_k4.launchByGps = true;
            recalcRule();
        }
    });
    connect(cbxEndFltPr, &QCheckBox::clicked, this, [this](bool on) { endBoxClicked(true, on); });
    connect(cbxEndFltAlt, &QCheckBox::clicked, this, [this](bool on) { endBoxClicked(false, on); });
    connect(edClimatologyFile, &QLineEdit::editingFinished, this, [this] { loadClimatologyFile(); });
    connect(btnClimatologyFile, &QPushButton::clicked, this, [this] {
        const QString path = m_choosers.open(this, "Station Climatology", "Station climatology (*.csv);;All files (*)",
                                             edClimatologyFile->text());
        if (path.isEmpty())
            return;
        edClimatologyFile->setText(path);
        loadClimatologyFile();
    });
    connect(cbxShowAll, &QCheckBox::toggled, this, [this](bool on) {
        m_k4.showAll = on;
        if (m_fltPlot)
            m_fltPlot->setShowAll(on);
        if (m_windPlot)
            m_windPlot->setShowAll(on);
    });
    connect(cbProcessing, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(kProcessingModes.size()))
            return;
        m_k4.processing = kProcessingModes[static_cast<std::size_t>(index)];
        if (m_filling || !m_k4.hasFlight())
            return;
        if (isModernProcessing(m_k4.processing) && !loadGaw268ForFlight()) {
            cbProcessing->setCurrentIndex(0);
            return;
        }
        recalcRule();
    });
    for (QLineEdit* e : {edlDetVal, edEndFltPr, edEndFltAlt, edLPFilter})
        e->installEventFilter(this);
}

bool TMainFrm::loadGaw268ForFlight()
{
    const std::string problem = loadGaw268Inputs(m_k4, m_settingsPath, m_configPath);
    if (problem.empty())
        return true;
    m_k4.processing = ProcessingMode::Classic;
    MessageService::current().error(qs(problem + "\nThe flight is computed the classic way."));
    return false;
}

void TMainFrm::edEndFltPrExit()
{
    commitNumber(edEndFltPr, m_k4.endPressure, "%1.2f");
}

void TMainFrm::edEndFltAltExit()
{
    commitNumber(edEndFltAlt, m_k4.endAltitude, "%1.1f");
}

void TMainFrm::edLPFilterExit()
{
    commitNumber(edLPFilter, m_k4.filterTimeConstant, "%1.1f");
}

void TMainFrm::edlDetValExit()
{
    commitNumber(edlDetVal, m_k4.launchAscentRate, "%1.2f");
}

void TMainFrm::endBoxClicked(bool pressure, bool checked)
{
    QLineEdit* field = pressure ? edEndFltPr : edEndFltAlt;
    double& value = pressure ? m_k4.endPressure : m_k4.endAltitude;
    if (checked) {
        field->setEnabled(true);
        value = number(field->text()).value_or(0.0);
        recalcRule();
        return;
    }
    if (value != 0.0)
        recalcRule();
    field->setEnabled(false);
    field->setText(pressure ? "0.00" : "0.0");
    value = 0.0;
}

} // namespace oz
