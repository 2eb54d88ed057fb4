// The Radiosonde tab: its identity and which sensors it carries; the sensor
// boxes keep one sensor installed and steer launch detection and the surface row.
#include "Main.h"

#include "FormHelpers.h"
#include "MainShared.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QRadioButton>

namespace oz {

using namespace mainform;

void TMainFrm::buildRadiosonde(QWidget* page)
{
    auto* f = new QFormLayout(page);
    edRSId = hintedEdit("Radiosonde serial number");
    edRSProbeId = hintedEdit("T/U Probe number (if visible)");
    cbxRSPrInst = new QCheckBox("Pressure Sensor Installed");
    cbxRSPrInst->setToolTip("Check if there is a pressure sensor installed on the radiosonde");
    cbxRSGPSInst = new QCheckBox("GPS Installed");
    cbxRSGPSInst->setToolTip("Check if there is a GPS installed on the radiosonde");
    cbxRSPrInst->setChecked(true);
    cbxRSGPSInst->setChecked(true);
    f->addRow("Radiosonde ID ", edRSId);
    f->addRow("Probe ID ", edRSProbeId);
    f->addRow(QString(), cbxRSPrInst);
    f->addRow(QString(), cbxRSGPSInst);
    connect(cbxRSPrInst, &QCheckBox::clicked, this, &TMainFrm::pressureBoxClicked);
    connect(cbxRSGPSInst, &QCheckBox::clicked, this, &TMainFrm::gpsBoxClicked);
}

void TMainFrm::pressureBoxClicked(bool checked)
{
    FlightConfig& c = m_k4.config;
    c.pressureInstalled = checked;
    recalcRule();
    if (checked) {
        rbLaunchDetPTU->setEnabled(true);
        rbSfcUseRS->setEnabled(true);
    } else {
        c.gpsInstalled = true;
        cbxRSGPSInst->setChecked(true);
        rbLaunchDetGPS->setEnabled(true);
        rbLaunchDetGPS->setChecked(true);
        rbLaunchDetPTU->setEnabled(false);
        rbSfcUseRS->setEnabled(false);
        rbSfcUseStd->setChecked(true);
        m_k4.useStandardSurface = true;
    }
    edSfcRSP->setEnabled(c.pressureInstalled);
    edSfcDifP->setEnabled(c.pressureInstalled);
}

void TMainFrm::gpsBoxClicked(bool checked)
{
    FlightConfig& c = m_k4.config;
    c.gpsInstalled = checked;
    recalcRule();
    if (checked) {
        rbLaunchDetGPS->setEnabled(true);
    } else {
        c.pressureInstalled = true;
        cbxRSPrInst->setChecked(true);
        rbLaunchDetPTU->setEnabled(true);
        rbLaunchDetPTU->setChecked(true);
        rbLaunchDetGPS->setEnabled(false);
        rbSfcUseRS->setEnabled(true);
    }
    edSfcRSP->setEnabled(c.pressureInstalled);
    edSfcDifP->setEnabled(c.pressureInstalled);
}

} // namespace oz
