#include "Cfg.h"

#include "CorrectionTable.h"
#include "FormHelpers.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "TextFormat.h"
#include "MessageService.h"
#include "MyButton.h"
#include "O3Settings.h"
#include "PortMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace oz {

namespace {

constexpr double kBkgMin = 0.0, kBkgMax = 0.5;
constexpr double kFlowMin = 10.0, kFlowMax = 50.0;

std::string toStd(const QString& s)
{
    return s.toStdString();
}

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// Year, month, day with the given separator; false unless a real calendar date.
bool parseDate(const QString& text, QChar sep, LaunchDate& out)
{
    const QStringList parts = text.trimmed().split(sep);
    if (parts.size() != 3)
        return false;
    bool okY, okM, okD;
    const int y = parts[0].toInt(&okY), m = parts[1].toInt(&okM), d = parts[2].toInt(&okD);
    if (!okY || !okM || !okD || y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    const DateTimeFields f = decodeDateTime(encodeDate(y, m, d));
    if (f.month != m || f.day != d)
        return false;
    out.year = static_cast<std::uint16_t>(y);
    out.month = static_cast<std::uint16_t>(m);
    out.day = static_cast<std::uint16_t>(d);
    return true;
}

} // namespace

TcfgFrm::TcfgFrm(CfgContext context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_ctx(std::move(context)), m_choosers(FileChoosers::platform())
{
    setObjectName("TcfgFrm");
    setWindowTitle("Configuration");
    cfgPageCtrl = new QTabWidget(this);

    // Station
    shtStn = new QWidget;
    auto* stn = new QFormLayout(shtStn);
    stnName = hintedEdit("Name of station where balloon is launched from");
    stnLat = hintedEdit("Station latitude (N+, S-)");
    stnLong = hintedEdit("Station longitude (E+, W-)");
    stnAlt = hintedEdit("Station altitude");
    stn->addRow("Name ", stnName);
    stn->addRow("Latitude ", withUnit(stnLat, "degrees (N+, S-)"));
    stn->addRow("Longitude ", withUnit(stnLong, "degrees (E+, W-)"));
    stn->addRow("Altitude ", withUnit(stnAlt, "meters"));
    cfgPageCtrl->addTab(shtStn, "Station");

    // Radiosonde
    shtRS = new QWidget;
    auto* rs = new QFormLayout(shtRS);
    rsSondeID = hintedEdit("Radiosonde ID number");
    rsProbeID = hintedEdit("Radiosonde probe number");
    rsPinst = new QCheckBox("Pressure Installed");
    rsGPSinst = new QCheckBox("GPS Installed");
    rsPinst->setChecked(true);
    rsGPSinst->setChecked(true);
    rs->addRow("Radiosonde ID ", rsSondeID);
    rs->addRow("Probe ID ", rsProbeID);
    rs->addRow(QString(), rsPinst);
    rs->addRow(QString(), rsGPSinst);
    cfgPageCtrl->addTab(shtRS, "Radiosonde");

    // Ozonesonde
    shtO3 = new QWidget;
    auto* o3 = new QFormLayout(shtO3);
    osNumber = hintedEdit("Ozonesonde number (not serial number)");
    osNumber->setReadOnly(true);
    osNumber->setText("1");
    osNumber->setFixedWidth(40);
    btnPrev = new TmyButton("<");
    btnNext = new TmyButton(">");
    auto* numberRow = stepperRow(btnPrev, osNumber, btnNext);
    osSN = hintedEdit("Ozonesonde serial number");
    osBkg = hintedEdit("Cell background current");
    osFlow = hintedEdit("Pump flowrate");
    osBkgCorr = hintedEdit("Cell background correction file");
    osPumpEff = hintedEdit("Pump efficiency file");
    btnBkgCorr = new QPushButton("..");
    btnBkgCorr->setFixedWidth(24);
    btnBkgCorr->setToolTip("Select cell background correction file");
    btnPumpEff = new QPushButton("..");
    btnPumpEff->setFixedWidth(24);
    btnPumpEff->setToolTip("Select pump efficiency file");
    o3->addRow("Ozonesonde Number ", numberRow);
    o3->addRow("Serial Number ", osSN);
    o3->addRow("Cell Background ", withUnit(osBkg, "uA"));
    o3->addRow("Pump Flowrate ", withUnit(osFlow, "sec / 100 ml"));
    o3->addRow("Bkg Correction ", withButtons(osBkgCorr, {btnBkgCorr}));
    o3->addRow("Pump Efficiency ", withButtons(osPumpEff, {btnPumpEff}));
    cfgPageCtrl->addTab(shtO3, "Ozonesonde");

    // Acquisition
    shtAcq = new QWidget;
    auto* acq = new QFormLayout(shtAcq);
    cbxPort = new QComboBox;
    cbxPort->setEditable(true);
    cbxPort->setToolTip("Serial port the data is coming in on");
    cbxBaud = new QComboBox;
    cbxBaud->setEditable(true);
    cbxBaud->setToolTip("Serial data rate");
    cbxBaud->addItems({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600"});
    auto* portDeviceLabel = new QLabel;
    portDeviceLabel->setObjectName("portDevice");
    auto* portRow = new QWidget;
    auto* pl = new QHBoxLayout(portRow);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(cbxPort);
    pl->addWidget(portDeviceLabel, 1);
    connect(cbxPort, &QComboBox::currentTextChanged, this, [this, portDeviceLabel](const QString& t) {
        bool ok = false;
        const int n = t.mid(3).toInt(&ok);
        portDeviceLabel->setText(ok ? fromStd(portDevice(n, m_ctx.settingsFile)) : QString());
    });
    acqDate = hintedEdit("Date balloon launched");
    acqFilename = hintedEdit("Base data file name");
    btnSaveFile = new QPushButton("..");
    btnSaveFile->setFixedWidth(24);
    btnSaveFile->setToolTip("Select base data file");
    acqWindInt = hintedEdit(QString());
    cbAcqAsciiLogs = new QCheckBox("Enable ASCII logs");
    cbAcqAsciiLogs->setToolTip("Enable ASCII datalogging");
    acq->addRow("Comm Port ", portRow);
    acq->addRow("Baudrate ", cbxBaud);
    acq->addRow("Date ", acqDate);
    acq->addRow("Data Files ", withButtons(acqFilename, {btnSaveFile}));
    acq->addRow("Wind Interval ", withUnit(acqWindInt, "sec"));
    acq->addRow(QString(), cbAcqAsciiLogs);
    cfgPageCtrl->addTab(shtAcq, "Acquisition");

    btnOK = new QPushButton("OK");
    btnOK->setDefault(true);
    btnOK->setToolTip("Accept current configuration and proceed to preflight");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setToolTip("Cancel changes to current configuration");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cfgPageCtrl);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnPrev, &QPushButton::clicked, this, [this] { guarded([this] { btnPrevClick(); }); });
    connect(btnNext, &QPushButton::clicked, this, [this] { guarded([this] { btnNextClick(); }); });
    connect(btnBkgCorr, &QPushButton::clicked, this, &TcfgFrm::btnBkgCorrClick);
    connect(btnPumpEff, &QPushButton::clicked, this, &TcfgFrm::btnPumpEffClick);
    connect(btnSaveFile, &QPushButton::clicked, this, &TcfgFrm::btnSaveFileClick);
    connect(btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &TcfgFrm::btnCancelClick);
}

template <typename F> void TcfgFrm::guarded(F&& handler)
{
    // A number that does not convert ends the handler; the dialog stays open.
    try {
        handler();
    } catch (const ConversionError& e) {
        showConversionError(e.message);
    }
}

void TcfgFrm::showStationPage()
{
    cfgPageCtrl->setCurrentWidget(shtStn);
}

void TcfgFrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormActivate();
}

void TcfgFrm::FormActivate()
{
    const FlightConfig& cfg = *m_ctx.config;
    stnName->setText(fromStd(cfg.stationName));
    stnLat->setText(fromStd(formatC("%1.4f", cfg.stationLat)));
    stnLong->setText(fromStd(formatC("%1.4f", cfg.stationLon)));
    stnAlt->setText(fromStd(formatC("%1.1f", cfg.stationAlt)));

    rsSondeID->setText(fromStd(cfg.sondeId));
    rsProbeID->setText(fromStd(cfg.probeId));
    rsPinst->setChecked(cfg.pressureInstalled);
    rsGPSinst->setChecked(cfg.gpsInstalled);

    osNumber->setText("1");
    btnPrev->setEnabled(false);
    btnNext->setEnabled(true);
    osBkgCorr->setText(fromStd(cfg.backgroundTable.name));
    osPumpEff->setText(fromStd(cfg.efficiencyTable.name));
    showSlot(1);

    cbxPort->clear();
    if (m_ctx.portAvailable) {
        for (int n = 1; n <= kPortCount; ++n) {
            if ((*m_ctx.portAvailable)[n - 1])
                cbxPort->addItem(QStringLiteral("COM%1").arg(n));
        }
    }
    if (cbxPort->count() > 0)
        cbxPort->setCurrentIndex(0);
    cbxPort->setEditText(QStringLiteral("COM%1").arg(m_ctx.port ? *m_ctx.port : 1));

    const QString rate = QString::number(m_ctx.baud ? *m_ctx.baud : 1200);
    int idx = cbxBaud->findText(rate);
    if (idx < 0) {
        cbxBaud->addItem(rate);
        idx = cbxBaud->count() - 1;
    }
    cbxBaud->setCurrentIndex(idx);

    const double today = m_ctx.clock ? m_ctx.clock->now() : SystemClock().now();
    acqDate->setText(fromStd(formatDatePicture("yyyy/mm/dd", today)));
    const O3DialogSettings s = readO3DialogSettings(m_ctx.settingsFile);
    const std::string picture = s.files.empty() ? O3Defaults::kFiles : s.files;
    acqFilename->setText(fromStd(formatDatePicture(picture, today)));
    cbAcqAsciiLogs->setChecked(s.alog != 0);
    acqWindInt->setText(QString::number(s.windInterval));
}

int TcfgFrm::slotNumber() const
{
    return osNumber->text().toInt();
}

void TcfgFrm::showSlot(int n)
{
    const OzonesondeCal& slot = m_ctx.config->ozonesondes[static_cast<std::size_t>(n - 1)];
    if (!slot.serial.empty()) {
        osSN->setText(fromStd(slot.serial));
        osBkg->setText(fromStd(formatC("%1.2f", slot.background)));
        osFlow->setText(fromStd(formatC("%1.1f", slot.flowTime)));
    } else {
        osSN->clear();
        osBkg->clear();
        osFlow->clear();
    }
}

void TcfgFrm::message(QWidget* page, const QString& text)
{
    cfgPageCtrl->setCurrentWidget(page);
    MessageService::current().error(text);
}

bool TcfgFrm::checkLength(QWidget* page, const QString& text, std::size_t max, const QString& field)
{
    if (static_cast<std::size_t>(text.toStdString().size()) <= max)
        return true;
    message(page, QStringLiteral("The %1 is too long: at most %2 characters.").arg(field).arg(max));
    return false;
}

bool TcfgFrm::checkSlot()
{
    const int n = slotNumber();
    if (n < 1 || n > 4)
        return false;
    OzonesondeCal& slot = m_ctx.config->ozonesondes[static_cast<std::size_t>(n - 1)];
    const QString sn = osSN->text();
    if (!checkLength(shtO3, sn, kSerialMax, "ozonesonde serial number"))
        return false;
    slot.serial = toStd(sn);
    if (sn.isEmpty()) {
        slot.background = -1.0;
        slot.flowTime = -1.0;
        return true;
    }
    bool failed = false;
    if (osBkg->text().isEmpty()) {
        message(shtO3,
                fromStd(formatC("A cell background current is required (min = %1.2f, max = %1.2f)", kBkgMin, kBkgMax)));
        failed = true;
    } else {
        const double v = toDouble(osBkg->text());
        if (v < kBkgMin || v > kBkgMax) {
            message(shtO3, fromStd(formatC("Invalid cell background (min = %1.2f, max = %1.2f)", kBkgMin, kBkgMax)));
            failed = true;
        } else {
            slot.background = v;
        }
    }
    if (osFlow->text().isEmpty()) {
        message(shtO3, fromStd(formatC("A pump flowrate is required (min = %1.2f, max = %1.2f)", kFlowMin, kFlowMax)));
        failed = true;
    } else {
        const double v = toDouble(osFlow->text());
        if (v < kFlowMin || v > kFlowMax) {
            message(shtO3, fromStd(formatC("Invalid pump flowrate (min = %1.2f, max = %1.2f)", kFlowMin, kFlowMax)));
            failed = true;
        } else {
            slot.flowTime = v;
        }
    }
    return !failed;
}

void TcfgFrm::btnNextClick()
{
    const int n = slotNumber();
    if (n > 3 || !checkSlot())
        return;
    osNumber->setText(QString::number(n + 1));
    showSlot(n + 1);
    btnPrev->setEnabled(true);
    btnNext->setEnabled(n + 1 < 4);
}

void TcfgFrm::btnPrevClick()
{
    const int n = slotNumber();
    if (n < 2 || !checkSlot())
        return;
    osNumber->setText(QString::number(n - 1));
    showSlot(n - 1);
    btnNext->setEnabled(true);
    btnPrev->setEnabled(n - 1 > 1);
}

void TcfgFrm::btnBkgCorrClick()
{
    const QString f = m_choosers.open(this, QString(), "bkg correction (*.bkg);;all files (*)", osBkgCorr->text());
    if (!f.isEmpty())
        osBkgCorr->setText(f);
}

void TcfgFrm::btnPumpEffClick()
{
    const QString f = m_choosers.open(this, QString(), "pump efficiency (*.eff);;all files (*)", osPumpEff->text());
    if (!f.isEmpty())
        osPumpEff->setText(f);
}

void TcfgFrm::btnSaveFileClick()
{
    const QString f = m_choosers.saveNoPrompt(this, QString(), "all files (*)", acqFilename->text());
    if (!f.isEmpty())
        acqFilename->setText(f);
}

void TcfgFrm::btnOKClick()
{
    FlightConfig& cfg = *m_ctx.config;
    const std::string& ini = m_ctx.settingsFile;
    bool error = false;

    // 1. The shown ozonesonde slot.
    if (!checkSlot())
        error = true;

    // 2. Sensors: runs even after a slot failure.
    if (!rsPinst->isChecked() && !rsGPSinst->isChecked()) {
        message(shtRS, "Either a pressure sensor or GPS must be installed");
        error = true;
    }

    // Settings writes ignore a failure for now: the flight runs on the values in
    // memory, and the next start reads the old settings.
    // 3. Station.
    if (!error && checkLength(shtStn, stnName->text(), kStationNameMax, "station name")) {
        const std::string name = toStd(stnName->text());
        (void)ProfileWriteString("station", "name", "\"" + name + "\"", ini);
        cfg.stationName = name;
        const double lat = toDouble(stnLat->text());
        (void)ProfileWriteFloat("station", "lat", "%1.4f", static_cast<float>(lat), ini);
        cfg.stationLat = lat;
        const double lon = toDouble(stnLong->text());
        (void)ProfileWriteFloat("station", "long", "%1.4f", static_cast<float>(lon), ini);
        cfg.stationLon = lon;
        const double alt = toDouble(stnAlt->text());
        (void)ProfileWriteFloat("station", "alt", "%1.1f", static_cast<float>(alt), ini);
        cfg.stationAlt = alt;
    } else if (!error) {
        error = true;
    }

    // 4. Date, with "/" or "-" between the parts.
    if (!error) {
        LaunchDate d;
        if (parseDate(acqDate->text(), '/', d) || parseDate(acqDate->text(), '-', d)) {
            cfg.launchDate = d;
        } else {
            message(shtAcq, "Invalid date");
            error = true;
        }
    }

    // 5. Radiosonde.
    if (!error) {
        if (!checkLength(shtRS, rsSondeID->text(), kSondeIdMax, "radiosonde ID") ||
            !checkLength(shtRS, rsProbeID->text(), kSondeIdMax, "probe ID")) {
            error = true;
        } else {
            cfg.sondeId = toStd(rsSondeID->text());
            cfg.probeId = toStd(rsProbeID->text());
            (void)ProfileWriteString("radiosonde", "sondeID", cfg.sondeId, ini);
            (void)ProfileWriteString("radiosonde", "probeID", cfg.probeId, ini);
            cfg.pressureInstalled = rsPinst->isChecked();
            cfg.gpsInstalled = rsGPSinst->isChecked();
            (void)ProfileWriteInt("radiosonde", "P_inst", cfg.pressureInstalled ? 1 : 0, ini);
            (void)ProfileWriteInt("radiosonde", "GPS_inst", cfg.gpsInstalled ? 1 : 0, ini);
        }
    }

    // 6, 7. Correction tables; the efficiency table only after a clean background table.
    auto loadTable = [&](CorrectionTable& table, QLineEdit* field, const char* key, const char* openText,
                         const char* convertText) {
        if (!checkLength(shtO3, field->text(), kTableNameMax, "table file name")) {
            error = true;
            return;
        }
        const std::string name = toStd(field->text());
        (void)ProfileWriteString("ozonesonde", key, "\"" + name + "\"", ini);
        table.name = name;
        table.empty();
        switch (readCorrectionTable(table, name, kTableLineAcq)) {
        case TableReadResult::Read:
            break;
        case TableReadResult::CannotOpen:
            message(shtO3, fromStd(formatC(openText, name.c_str())));
            error = true;
            break;
        case TableReadResult::ConversionFailure:
            table.empty();
            message(shtO3, convertText);
            error = true;
            break;
        }
    };
    if (!error)
        loadTable(cfg.backgroundTable, osBkgCorr, "bkg_corr", TableMessages::kO3Background.cannotOpen,
                  TableMessages::kO3Background.conversionFailure);
    if (!error)
        loadTable(cfg.efficiencyTable, osPumpEff, "pump_eff", TableMessages::kO3Efficiency.cannotOpen,
                  TableMessages::kO3Efficiency.conversionFailure);

    // 8. The four slots into the settings.
    if (!error) {
        for (int n = 1; n <= 4; ++n) {
            const OzonesondeCal& slot = cfg.ozonesondes[static_cast<std::size_t>(n - 1)];
            const std::string section = "ozonesonde#" + std::to_string(n);
            (void)ProfileWriteString(section, "sn", slot.serial, ini);
            if (!slot.serial.empty()) {
                (void)ProfileWriteFloat(section, "bkg", "%1.2f", static_cast<float>(slot.background), ini);
                (void)ProfileWriteFloat(section, "flow", "%1.1f", static_cast<float>(slot.flowTime), ini);
            } else {
                (void)ProfileWriteString(section, "bkg", "", ini);
                (void)ProfileWriteString(section, "flow", "", ini);
            }
        }
    }

    // 9. Port, rate, logs, wind interval.
    if (!error) {
        const int port = toInt(cbxPort->currentText().mid(3));
        const bool free = m_ctx.probePort ? m_ctx.probePort(port) : false;
        if (!free) {
            message(shtAcq, QStringLiteral("Specified port (COM%1) is currently not available").arg(port));
            error = true;
        } else {
            bool rateOk = false;
            const int rate = cbxBaud->currentText().trimmed().toInt(&rateOk);
            if (!rateOk || rate <= 0) {
                message(shtAcq, "Invalid Baudrate Specified");
                error = true;
            } else {
                if (m_ctx.port)
                    *m_ctx.port = port;
                if (m_ctx.baud)
                    *m_ctx.baud = rate;
                (void)ProfileWriteInt("acq", "port", port, ini);
                (void)ProfileWriteString("acq", "baud", toStd(cbxBaud->currentText().trimmed()), ini);
                (void)ProfileWriteInt("acq", "alog", cbAcqAsciiLogs->isChecked() ? 1 : 0, ini);
                // An interval of 0 would divide by zero in the wind timing.
                const int wind = toInt(acqWindInt->text());
                if (wind <= 0) {
                    message(shtAcq, "Invalid Wind Interval Specified");
                    error = true;
                } else {
                    (void)ProfileWriteInt("acq", "windInterval", wind, ini);
                    if (m_ctx.windInterval)
                        *m_ctx.windInterval = wind;
                }
            }
        }
    }

    // 10. Files.
    const bool asciiLogs = cbAcqAsciiLogs->isChecked();
    const std::string base = toStd(acqFilename->text());
    if (!error) {
        if (m_ctx.setBaseName)
            m_ctx.setBaseName(base);
        if (m_ctx.filesExist && m_ctx.filesExist(base, asciiLogs) &&
            !MessageService::current().confirm(
                "Specified data file(s) already exist.\nAre you sure you want to overwrite these files?"))
            error = true;
    }

    // 11, 12.
    if (!error) {
        if (m_ctx.createFiles)
            m_ctx.createFiles(base, asciiLogs);
        accept();
    }
}

void TcfgFrm::btnCancelClick()
{
    reject();
}

} // namespace oz
