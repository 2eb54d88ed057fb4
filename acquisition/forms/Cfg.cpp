#include "Cfg.h"

#include "CorrectionTable.h"
#include "FormHelpers.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "TextFormat.h"
#include "MessageService.h"
#include "MyButton.h"
#include "NeutralTable.h"
#include "O3Settings.h"
#include "PortMap.h"
#include "PortTester.h"
#include "PortTrouble.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <map>

namespace oz {

namespace {

constexpr double kBkgMin = 0.0, kBkgMax = 0.5;
constexpr double kFlowMin = 10.0, kFlowMax = 50.0;
constexpr double kLatMin = -90.0, kLatMax = 90.0;
constexpr double kLonMin = -180.0, kLonMax = 180.0;
constexpr double kAltMin = -500.0, kAltMax = 9000.0;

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

std::string installedDataFolder()
{
    // Installed: beside the windows program in libexec; a build tree or a
    // program in bin: share/ one level up.
    const std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    if (dir.empty())
        return {};
    for (const std::filesystem::path& p :
         {(dir / OZ_LIBEXEC_TO_DATA).lexically_normal(), (dir / "../share/ozonesounding").lexically_normal()}) {
        std::error_code ec;
        if (std::filesystem::is_directory(p / "tables", ec))
            return p.string();
    }
    return {};
}

TcfgFrm::TcfgFrm(CfgContext context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_ctx(std::move(context)), m_choosers(FileChoosers::platform())
{
    // Until this run confirms a flight, the last launched flight's folder.
    const std::string lastFlight = m_ctx.settingsFile.empty() ? std::string() : recoveryFile(m_ctx.settingsFile);
    m_lastFolder = std::filesystem::path(lastFlight).parent_path().string();
    setObjectName("TcfgFrm");
    setWindowTitle("Configuration");
    cfgPageCtrl = new QTabWidget(this);
    buildStationPage();
    buildRadiosondePage();
    buildOzonesondePage();
    buildAcquisitionPage();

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
    connect(btnClimatology, &QPushButton::clicked, this, &TcfgFrm::btnClimatologyClick);
    connect(btnPumpEff, &QPushButton::clicked, this, &TcfgFrm::btnPumpEffClick);
    connect(btnSaveFile, &QPushButton::clicked, this, &TcfgFrm::btnSaveFileClick);
    connect(btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &TcfgFrm::btnCancelClick);
    connect(btnTestPort, &QPushButton::clicked, this, &TcfgFrm::btnTestPortClick);
    connect(btnRescanPorts, &QPushButton::clicked, this, &TcfgFrm::btnRescanPortsClick);
    connect(btnBkgCreate, &QPushButton::clicked, this, &TcfgFrm::btnBkgCreateClick);
    connect(btnEffCreate, &QPushButton::clicked, this, &TcfgFrm::btnEffCreateClick);
    connect(btnBkgBrowse, &QPushButton::clicked, this, &TcfgFrm::btnBkgCorrClick);
    connect(btnEffBrowse, &QPushButton::clicked, this, &TcfgFrm::btnPumpEffClick);
}

void TcfgFrm::buildStationPage()
{
    shtStn = new QWidget;
    addStationRows(new QFormLayout(shtStn), {stnName, stnLat, stnLong, stnAlt},
                   {"Name ", "Name of station where balloon is launched from", "Station latitude (N+, S-)",
                    "Station longitude (E+, W-)", "Station altitude", "degrees (N+, S-)", "degrees (E+, W-)"});
    cfgPageCtrl->addTab(shtStn, "Station");
}

void TcfgFrm::buildRadiosondePage()
{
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
}

void TcfgFrm::buildOzonesondePage()
{
    shtO3 = new QWidget;
    auto* o3 = new QFormLayout(shtO3);
    m_o3Form = o3;
    auto* numberRow = buildSlotEditors({osNumber, btnPrev, btnNext, osSN, osBkg, osFlow},
                                       {"Ozonesonde number (not serial number)", "Ozonesonde serial number",
                                        "Cell background current", "Pump flowrate", 40});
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
    m_bkgMissingRow = missingTableRow(lblBkgMissing, btnBkgCreate, btnBkgBrowse);
    o3->addRow(QString(), m_bkgMissingRow);
    o3->addRow("Pump Efficiency ", withButtons(osPumpEff, {btnPumpEff}));
    m_effMissingRow = missingTableRow(lblEffMissing, btnEffCreate, btnEffBrowse);
    o3->addRow(QString(), m_effMissingRow);
    osClimatology = hintedEdit("The station climatology (CSV of ozproc --batch --climatology) the ozone plot can "
                               "draw behind the profile; empty: none");
    btnClimatology = new QPushButton("..");
    btnClimatology->setFixedWidth(24);
    btnClimatology->setToolTip("Select the station climatology file");
    o3->addRow("Climatology ", withButtons(osClimatology, {btnClimatology}));
    lblBkgMissing->setObjectName("bkgMissing");
    lblEffMissing->setObjectName("effMissing");
    btnBkgCreate->setToolTip("Write a background correction table of factor 1 at every pressure");
    btnEffCreate->setToolTip("Write a pump efficiency table of factor 1 at every pressure");
    connect(osBkgCorr, &QLineEdit::textChanged, this, [this] { showTableState(osBkgCorr, m_bkgMissingRow); });
    connect(osPumpEff, &QLineEdit::textChanged, this, [this] { showTableState(osPumpEff, m_effMissingRow); });
    showTableState(osBkgCorr, m_bkgMissingRow);
    showTableState(osPumpEff, m_effMissingRow);
    cfgPageCtrl->addTab(shtO3, "Ozonesonde");
}

QWidget* TcfgFrm::missingTableRow(QLabel*& label, QPushButton*& create, QPushButton*& browse)
{
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    label = new QLabel("This file does not exist.");
    label->setStyleSheet("color: #c00000;");
    create = new QPushButton("Create a neutral table");
    browse = new QPushButton("Browse...");
    l->addWidget(label, 1);
    l->addWidget(create);
    l->addWidget(browse);
    return row;
}

// A table name that names no file is said at once, with the two ways on.
void TcfgFrm::showTableState(QLineEdit* field, QWidget* row)
{
    const std::string name = toStd(field->text());
    std::error_code ec;
    const bool missing = !name.empty() && !std::filesystem::is_regular_file(name, ec);
    m_o3Form->setRowVisible(row, missing);
}

void TcfgFrm::buildAcquisitionPage()
{
    shtAcq = new QWidget;
    auto* acq = new QFormLayout(shtAcq);
    cbxPort = new QComboBox;
    cbxPort->setEditable(true);
    cbxPort->setToolTip("Serial port the data is coming in on");
    cbxDevice = new QComboBox;
    cbxDevice->setObjectName("cbxDevice");
    cbxDevice->setEditable(true);
    cbxDevice->setInsertPolicy(QComboBox::NoInsert);
    cbxDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxDevice->setMinimumContentsLength(24);
    cbxDevice->setToolTip("The device this port number names: a serial device present, or any path typed in "
                          "(a pseudo-terminal)");
    btnRescanPorts = new QPushButton("Rescan");
    btnRescanPorts->setToolTip("Look for serial devices again");
    cbxBaud = new QComboBox;
    cbxBaud->setEditable(true);
    cbxBaud->setToolTip("Serial data rate");
    cbxBaud->addItems({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600"});
    btnTestPort = new QPushButton("&Test");
    btnTestPort->setToolTip("Listen on the port at this rate for a few seconds and count the frames");
    lblPortTest = new QLabel;
    lblPortTest->setObjectName("portTest");
    lblPortTest->setWordWrap(true);
    lblPortTest->setMinimumWidth(380);
    lblPortTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPortSettings = new QLabel;
    lblPortSettings->setObjectName("portSettings");
    lblPortSettings->setWordWrap(true);
    lblPortSettings->setMinimumWidth(380);
    lblPortSettings->setStyleSheet("color: #404040;");
    lblPortSettings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPortSettings->setText(QStringLiteral("OK saves the port's device as COMn= in section [ports] of %1")
                                 .arg(fromStd(absolutePath(m_ctx.settingsFile))));

    auto* portRow = new QWidget;
    auto* pl = new QHBoxLayout(portRow);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(cbxPort);
    pl->addWidget(cbxDevice, 1);
    pl->addWidget(btnRescanPorts);
    auto* baudRow = new QWidget;
    auto* bl = new QHBoxLayout(baudRow);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(cbxBaud);
    bl->addWidget(btnTestPort);
    bl->addStretch(1);
    connect(cbxPort, &QComboBox::currentTextChanged, this, &TcfgFrm::showDeviceOf);
    connect(cbxDevice, &QComboBox::activated, this, &TcfgFrm::takeListedDevice);
    m_tester = new PortTester(this);

    acqDate = hintedEdit("Date balloon launched");
    acqFilename = hintedEdit("Base data file name");
    btnSaveFile = new QPushButton("..");
    btnSaveFile->setFixedWidth(24);
    btnSaveFile->setToolTip("Select base data file");
    acqWindInt = hintedEdit(QString());
    cbAcqAsciiLogs = new QCheckBox("Enable ASCII logs");
    cbAcqAsciiLogs->setToolTip("Enable ASCII datalogging");
    acq->addRow("Comm Port ", portRow);
    acq->addRow("Baudrate ", baudRow);
    acq->addRow(QString(), lblPortTest);
    acq->addRow("Date ", acqDate);
    acq->addRow("Data Files ", withButtons(acqFilename, {btnSaveFile}));
    acq->addRow("Wind Interval ", withUnit(acqWindInt, "sec"));
    acq->addRow(QString(), cbAcqAsciiLogs);
    acq->addRow(QString(), lblPortSettings);
    cfgPageCtrl->addTab(shtAcq, "Acquisition");
}

TcfgFrm::ConfigEdit::ConfigEdit(TcfgFrm& dialog) : m_dialog(dialog)
{
    if (m_dialog.m_ctx.config)
        m_dialog.m_config = m_dialog.m_ctx.config();
}

TcfgFrm::ConfigEdit::~ConfigEdit()
{
    if (m_dialog.m_ctx.setConfig)
        m_dialog.m_ctx.setConfig(m_dialog.m_config);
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
    m_focusFirstField = true;
    stnName->setFocus(Qt::OtherFocusReason);
}

void TcfgFrm::hideEvent(QHideEvent* e)
{
    // The port is the flight's once the dialog closes.
    m_tester->stop();
    btnTestPort->setEnabled(true);
    btnTestPort->setText("&Test");
    QDialog::hideEvent(e);
}

void TcfgFrm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The fields are filled once per Start: a show after minimising keeps
    // what the operator typed, and where the focus was.
    if (m_focusFirstField) {
        stnName->setFocus(Qt::OtherFocusReason);
        m_focusFirstField = false;
    }
}

void TcfgFrm::FormActivate()
{
    if (m_ctx.config)
        m_config = m_ctx.config();
    const FlightConfig& cfg = m_config;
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
    // A first start names the packaged neutral tables, not files that are not there.
    FlightConfig names = cfg;
    applyFirstStartTables(names, m_ctx.settingsFile, m_ctx.dataFolder);
    osBkgCorr->setText(fromStd(names.backgroundTable.name));
    osPumpEff->setText(fromStd(names.efficiencyTable.name));
    showTableState(osBkgCorr, m_bkgMissingRow);
    showTableState(osPumpEff, m_effMissingRow);
    osClimatology->setText(fromStd(readO3ClimatologyPath(m_ctx.settingsFile)));
    showSlot(1);

    m_tester->stop();
    btnTestPort->setEnabled(true);
    btnTestPort->setText("&Test");
    lblPortTest->clear();
    fillDevices();
    cbxPort->clear();
    if (m_ctx.portAvailable) {
        for (int n = 1; n <= kPortCount; ++n) {
            if ((*m_ctx.portAvailable)[n - 1])
                cbxPort->addItem(QStringLiteral("COM%1").arg(n));
        }
    }
    if (cbxPort->count() > 0)
        cbxPort->setCurrentIndex(0);
    const SerialSettings serial = m_ctx.serialSettings ? m_ctx.serialSettings() : SerialSettings{};
    cbxPort->setEditText(QStringLiteral("COM%1").arg(serial.port));
    showDeviceOf(cbxPort->currentText());

    const QString rate = QString::number(serial.baud);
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
    std::string name = formatDatePicture(picture, today);
    if (name.find('/') == std::string::npos && !m_lastFolder.empty())
        name = m_lastFolder + "/" + name;
    acqFilename->setText(fromStd(name));
    cbAcqAsciiLogs->setChecked(s.alog != 0);
    acqWindInt->setText(QString::number(s.windInterval));
}

int TcfgFrm::slotNumber() const
{
    return osNumber->text().toInt();
}

void TcfgFrm::showSlot(int n)
{
    const OzonesondeCal& slot = m_config.ozonesondes[static_cast<std::size_t>(n - 1)];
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
    OzonesondeCal& slot = m_config.ozonesondes[static_cast<std::size_t>(n - 1)];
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
    const ConfigEdit edit(*this);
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
    const ConfigEdit edit(*this);
    const int n = slotNumber();
    if (n < 2 || !checkSlot())
        return;
    osNumber->setText(QString::number(n - 1));
    showSlot(n - 1);
    btnNext->setEnabled(true);
    btnPrev->setEnabled(n - 1 > 1);
}

void TcfgFrm::chooseFile(const FileChoosers::Chooser& chooser, const QString& filter, QLineEdit* field,
                         QPushButton* button)
{
    const QString f = chooser(this, QString(), filter, field->text());
    if (!f.isEmpty())
        field->setText(f);
    // The chooser may leave the focus nowhere, and Enter would then press
    // OK; back on its button, Enter opens the chooser again.
    activateWindow();
    button->setFocus(Qt::OtherFocusReason);
}

void TcfgFrm::btnBkgCorrClick()
{
    chooseFile(m_choosers.open, "bkg correction (*.bkg);;all files (*)", osBkgCorr, btnBkgCorr);
}

void TcfgFrm::btnPumpEffClick()
{
    chooseFile(m_choosers.open, "pump efficiency (*.eff);;all files (*)", osPumpEff, btnPumpEff);
}

void TcfgFrm::btnClimatologyClick()
{
    chooseFile(m_choosers.open, "station climatology (*.csv);;all files (*)", osClimatology, btnClimatology);
}

void TcfgFrm::takeClimatology()
{
    const std::string path = toStd(osClimatology->text().trimmed());
    if (path == readO3ClimatologyPath(m_ctx.settingsFile))
        return;
    // The plot takes it for this session even when the settings file cannot keep it.
    (void)writeO3ClimatologyPath(m_ctx.settingsFile, path);
    if (m_ctx.setClimatologyPath)
        m_ctx.setClimatologyPath(path);
}

void TcfgFrm::btnBkgCreateClick()
{
    createNeutralTable(osBkgCorr, "bkg correction (*.bkg);;all files (*)", "bkg");
}

void TcfgFrm::btnEffCreateClick()
{
    createNeutralTable(osPumpEff, "pump efficiency (*.eff);;all files (*)", "eff");
}

void TcfgFrm::createNeutralTable(QLineEdit* field, const QString& filter, const QString& extension)
{
    const QString initial =
        field->text().isEmpty() ? QStringLiteral("neutral.") + extension : fromStd(absolutePath(toStd(field->text())));
    const QString chosen = m_choosers.saveWithExtension(this, "Create a neutral table", filter, initial, extension);
    activateWindow();
    if (chosen.isEmpty())
        return;
    if (static_cast<std::size_t>(chosen.toStdString().size()) > kTableNameMax) {
        message(shtO3, QStringLiteral("The table file name is too long: at most %1 characters.").arg(kTableNameMax));
        return;
    }
    std::string error;
    if (!writeTableFileWhole(neutralTable(), toStd(chosen), error)) {
        message(shtO3, "Unable to create the neutral table:\n" + fromStd(error));
        return;
    }
    field->setText(chosen);
}

void TcfgFrm::btnSaveFileClick()
{
    chooseFile(m_choosers.saveNoPrompt, "all files (*)", acqFilename, btnSaveFile);
}

bool TcfgFrm::takeStation()
{
    if (!checkLength(shtStn, stnName->text(), kStationNameMax, "station name"))
        return false;
    const double lat = toDouble(stnLat->text());
    const double lon = toDouble(stnLong->text());
    const double alt = toDouble(stnAlt->text());
    const struct {
        double value, min, max;
        const char* text;
    } ranges[] = {
        {lat, kLatMin, kLatMax, "Invalid station latitude (min = %1.2f, max = %1.2f)"},
        {lon, kLonMin, kLonMax, "Invalid station longitude (min = %1.2f, max = %1.2f)"},
        {alt, kAltMin, kAltMax, "Invalid station altitude (min = %1.2f, max = %1.2f)"},
    };
    bool inRange = true;
    for (const auto& r : ranges) {
        if (r.value < r.min || r.value > r.max) {
            message(shtStn, fromStd(formatC(r.text, r.min, r.max)));
            inRange = false;
        }
    }
    if (!inRange)
        return false;
    m_config.stationName = toStd(stnName->text());
    m_config.stationLat = lat;
    m_config.stationLon = lon;
    m_config.stationAlt = alt;
    writeO3Station(m_ctx.settingsFile, m_config);
    return true;
}

bool TcfgFrm::takeDate()
{
    // Year, month and day with "/" or "-" between them.
    LaunchDate d;
    if (parseDate(acqDate->text(), '/', d) || parseDate(acqDate->text(), '-', d)) {
        m_config.launchDate = d;
        return true;
    }
    message(shtAcq, "Invalid date");
    return false;
}

bool TcfgFrm::takeRadiosonde()
{
    if (!checkLength(shtRS, rsSondeID->text(), kSondeIdMax, "radiosonde ID") ||
        !checkLength(shtRS, rsProbeID->text(), kSondeIdMax, "probe ID"))
        return false;
    m_config.sondeId = toStd(rsSondeID->text());
    m_config.probeId = toStd(rsProbeID->text());
    m_config.pressureInstalled = rsPinst->isChecked();
    m_config.gpsInstalled = rsGPSinst->isChecked();
    writeO3Radiosonde(m_ctx.settingsFile, m_config);
    return true;
}

bool TcfgFrm::takeTable(CorrectionTable& table, QLineEdit* field,
                        void (*writeName)(const std::string&, const std::string&), const char* openText,
                        const char* convertText)
{
    if (!checkLength(shtO3, field->text(), kTableNameMax, "table file name"))
        return false;
    const std::string name = toStd(field->text());
    writeName(m_ctx.settingsFile, name);
    table.name = name;
    table.empty();
    switch (readCorrectionTable(table, name, kTableLineAcq)) {
    case TableReadResult::Read:
        return true;
    case TableReadResult::CannotOpen:
        message(shtO3, fromStd(formatC(openText, name.c_str())));
        return false;
    case TableReadResult::ConversionFailure:
        table.empty();
        message(shtO3, convertText);
        return false;
    }
    return false;
}

bool TcfgFrm::takeAcquisition()
{
    const int port = toInt(cbxPort->currentText().mid(3));
    if (!takePortDevice(port))
        return false;
    const bool free = m_ctx.probePort ? m_ctx.probePort(port) : false;
    if (!free) {
        QString text = QStringLiteral("Specified port (COM%1) is currently not available").arg(port);
        text += "\n\n" + fromStd(o3PortSettingsNote(m_ctx.settingsFile, port));
        if (const std::string trouble = m_ctx.portTrouble ? m_ctx.portTrouble(port) : std::string(); !trouble.empty())
            text += "\n\n" + fromStd(trouble);
        message(shtAcq, text);
        return false;
    }
    bool rateOk = false;
    const QString rateText = cbxBaud->currentText().trimmed();
    const int rate = rateText.toInt(&rateOk);
    if (!rateOk || rate <= 0) {
        message(shtAcq, "Invalid Baudrate Specified");
        return false;
    }
    if (m_ctx.setSerialSettings)
        m_ctx.setSerialSettings({port, rate});
    writeO3Acquisition(m_ctx.settingsFile, port, toStd(rateText), cbAcqAsciiLogs->isChecked());
    // An interval of 0 would divide by zero in the wind timing.
    const int wind = toInt(acqWindInt->text());
    if (wind <= 0) {
        message(shtAcq, "Invalid Wind Interval Specified");
        return false;
    }
    writeO3WindInterval(m_ctx.settingsFile, wind);
    if (m_ctx.setWindInterval)
        m_ctx.setWindInterval(wind);
    return true;
}

// A folder that does not exist or cannot be written is refused; a nearly
// full one is the operator's call.
bool TcfgFrm::checkDataFolder(const std::string& base)
{
    const DataFolderCheck check = m_ctx.checkDataFolder ? m_ctx.checkDataFolder(base) : oz::checkDataFolder(base);
    if (check.outcome == DataFolderOutcome::Ready)
        return true;
    const QString text = fromStd(dataFolderMessage(check, base));
    if (check.outcome == DataFolderOutcome::CannotCreate) {
        message(shtAcq, text);
        return false;
    }
    cfgPageCtrl->setCurrentWidget(shtAcq);
    return MessageService::current().confirm(text);
}

bool TcfgFrm::takeFiles(const std::string& base, bool asciiLogs)
{
    if (m_ctx.setBaseName)
        m_ctx.setBaseName(base);
    return !(m_ctx.filesExist && m_ctx.filesExist(base, asciiLogs) &&
             !MessageService::current().confirm(
                 "Specified data file(s) already exist.\nAre you sure you want to overwrite these files?"));
}

void TcfgFrm::btnOKClick()
{
    // A test still listening would hold the port the probe and the flight open.
    m_tester->stop();
    btnTestPort->setEnabled(true);
    btnTestPort->setText("&Test");
    const ConfigEdit edit(*this);
    // The shown slot and the sensors are both checked, so both messages can show.
    bool ok = checkSlot();
    if (!rsPinst->isChecked() && !rsGPSinst->isChecked()) {
        message(shtRS, "Either a pressure sensor or GPS must be installed");
        ok = false;
    }
    // Then each step only after a clean one before it; the efficiency table
    // only after a clean background table.
    ok = ok && takeStation() && takeDate() && takeRadiosonde() &&
         takeTable(m_config.backgroundTable, osBkgCorr, writeO3BackgroundTableName,
                   TableMessages::kO3Background.cannotOpen, TableMessages::kO3Background.conversionFailure) &&
         takeTable(m_config.efficiencyTable, osPumpEff, writeO3EfficiencyTableName,
                   TableMessages::kO3Efficiency.cannotOpen, TableMessages::kO3Efficiency.conversionFailure);
    if (ok) {
        writeO3Ozonesondes(m_ctx.settingsFile, m_config);
        takeClimatology();
    }
    const bool asciiLogs = cbAcqAsciiLogs->isChecked();
    const std::string base = toStd(acqFilename->text());
    ok = ok && takeAcquisition() && checkDataFolder(base) && takeFiles(base, asciiLogs);
    if (ok) {
        if (m_ctx.createFiles)
            m_ctx.createFiles(base, asciiLogs);
        m_lastFolder = std::filesystem::path(base).parent_path().string();
        accept();
    }
}

void TcfgFrm::btnCancelClick()
{
    reject();
}

} // namespace oz
