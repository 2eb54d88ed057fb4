// The Surface Data tab: the standard surface values against the radiosonde's,
// which of them the computation uses, and the offset correction.
#include "Main.h"

#include "FormHelpers.h"
#include "MainShared.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>

namespace oz {

using namespace mainform;

namespace {

// A value that rounds to zero shows no sign.
QString unsignedZero(QString text)
{
    if (text.startsWith('-') && !text.contains(QRegularExpression("[1-9]")))
        text.remove(0, 1);
    return text;
}

} // namespace

void TMainFrm::buildSurface(QWidget* page)
{
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel("Pressure (mbs)"), 0, 1, Qt::AlignCenter);
    g->addWidget(new QLabel("Temp (C)"), 0, 2, Qt::AlignCenter);
    g->addWidget(new QLabel("Humidity (%)"), 0, 3, Qt::AlignCenter);
    g->addWidget(new QLabel("Standard"), 1, 0);
    g->addWidget(new QLabel("Radiosonde"), 2, 0);
    g->addWidget(new QLabel("Difference"), 3, 0);
    edSfcStdP = hintedEdit("Standard surface pressure");
    edSfcStdT = hintedEdit("Standard surface temperature");
    edSfcStdU = hintedEdit("Standard surface humidity");
    edSfcRSP = hintedEdit("Radiosonde measured surface pressure", true);
    edSfcRST = hintedEdit("Radiosonde measured surface temperature", true);
    edSfcRSU = hintedEdit("Radiosonde measured surface humidity", true);
    edSfcDifP = hintedEdit("Difference between measured pressure and the standard", true);
    edSfcDifT = hintedEdit("Difference between measured temperature and the standard", true);
    edSfcDifU = hintedEdit("Difference between measured humidity and the standard", true);
    QLineEdit* grid[3][3] = {
        {edSfcStdP, edSfcStdT, edSfcStdU}, {edSfcRSP, edSfcRST, edSfcRSU}, {edSfcDifP, edSfcDifT, edSfcDifU}};
    for (int r = 1; r < 3; ++r)
        for (QLineEdit* e : grid[r])
            showOnly(e);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g->addWidget(grid[r][c], r + 1, c + 1);
    rbSfcUseStd = new QRadioButton("Select");
    rbSfcUseStd->setToolTip("Use the standard surface data for calculations");
    rbSfcUseRS = new QRadioButton("Select");
    rbSfcUseRS->setToolTip("Use the radiosonde surface data for calculations");
    g->addWidget(rbSfcUseStd, 1, 4);
    g->addWidget(rbSfcUseRS, 2, 4);
    cbxApplySfcCorr = new QCheckBox("Apply offset correction to radiosonde data");
    g->addWidget(cbxApplySfcCorr, 4, 0, 1, 5);
    connect(rbSfcUseStd, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_k4.useStandardSurface = true;
            recalcRule();
        }
    });
    connect(rbSfcUseRS, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_k4.useStandardSurface = false;
            recalcRule();
        }
    });
    connect(cbxApplySfcCorr, &QCheckBox::clicked, this, &TMainFrm::applySfcCorrClicked);
    for (QLineEdit* e : {edSfcStdP, edSfcStdT, edSfcStdU})
        e->installEventFilter(this);
}

void TMainFrm::showSurfaceRow(int column)
{
    const FlightConfig& c = m_k4.config;
    const double rs[3] = {c.surfacePressure, c.surfaceTemperature, c.surfaceHumidity};
    const double st[3] = {c.standardPressure, c.standardTemperature, c.standardHumidity};
    const double off[3] = {m_k4.pressureOffset, m_k4.temperatureOffset, m_k4.humidityOffset};
    QLineEdit* rsField[3] = {edSfcRSP, edSfcRST, edSfcRSU};
    QLineEdit* difField[3] = {edSfcDifP, edSfcDifT, edSfcDifU};
    const char* format = column == 0 ? "%1.2f" : "%1.1f";
    rsField[column]->setText(fmt(format, rs[column] - off[column]));
    difField[column]->setText(unsignedZero(fmt(format, rs[column] - st[column] - off[column])));
}

void TMainFrm::showSurfaceFields()
{
    const FlightConfig& c = m_k4.config;
    edSfcStdP->setText(fmt("%1.2f", c.standardPressure));
    edSfcStdT->setText(fmt("%1.1f", c.standardTemperature));
    edSfcStdU->setText(fmt("%1.1f", c.standardHumidity));
    for (int col = 0; col < 3; ++col)
        showSurfaceRow(col);
}

void TMainFrm::edSfcStdExit(int column)
{
    QLineEdit* fields[3] = {edSfcStdP, edSfcStdT, edSfcStdU};
    const auto v = number(fields[column]->text());
    if (!v)
        return; // the text stays, the model keeps its value
    FlightConfig& c = m_k4.config;
    double* st[3] = {&c.standardPressure, &c.standardTemperature, &c.standardHumidity};
    if (*st[column] != *v) {
        *st[column] = *v;
        recalcRule();
    }
    fields[column]->setText(fmt(column == 0 ? "%1.2f" : "%1.1f", *v));
    showSurfaceRow(column);
}

void TMainFrm::applySfcCorrClicked(bool checked)
{
    FlightConfig& c = m_k4.config;
    rbSfcUseStd->setEnabled(!checked);
    rbSfcUseRS->setEnabled(!checked && c.pressureInstalled);
    if (checked) {
        m_k4.pressureOffset = c.surfacePressure - c.standardPressure;
        m_k4.temperatureOffset = c.surfaceTemperature - c.standardTemperature;
        m_k4.humidityOffset = c.surfaceHumidity - c.standardHumidity;
    } else {
        m_k4.pressureOffset = m_k4.temperatureOffset = m_k4.humidityOffset = 0.0;
    }
    for (int col = 0; col < 3; ++col)
        showSurfaceRow(col);
    recalcRule();
}

} // namespace oz
