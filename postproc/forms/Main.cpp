#include "Main.h"

#include "CorrectionTable.h"
#include "Export.h"
#include "ExportRegistry.h"
#include "FlightMetadata.h"
#include "FormHelpers.h"
#include "Gaw268Profile.h"
#include "MessageService.h"
#include "MyButton.h"
#include "Numbers.h"
#include "PlotFrms.h"
#include "Preferences.h"
#include "ProfileFile.h"
#include "Provenance.h"
#include "SondeMetadata.h"
#include "WoudcDialog.h"
#include "Splash.h"
#include "TextFormat.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace oz {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QString fmt(const char* format, double v)
{
    return qs(formatC(format, v));
}

// The text as a number, or nothing.
std::optional<double> number(const QString& text)
{
    if (const auto v = wholeDecimal(text.trimmed().toStdString()))
        return *v;
    return std::nullopt;
}

std::string fileNamePart(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::string stem(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

std::string withExtension(const std::string& path, const char* ext)
{
    return std::filesystem::path(path).replace_extension(ext).string();
}

// A value that rounds to zero shows no sign.
QString unsignedZero(QString text)
{
    if (text.startsWith('-') && !text.contains(QRegularExpression("[1-9]")))
        text.remove(0, 1);
    return text;
}

// A field the program fills: it looks read-only and is left out of the Tab order.
void showOnly(QLineEdit* e)
{
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
}

} // namespace

bool WindowProcessUi::askYesNo(const std::string& text, const std::string& caption)
{
    const bool yes = MessageService::current().show(qs(text), qs(caption), MessageService::Icon::Question,
                                                    MessageService::Buttons::YesNo) == MessageService::Answer::Yes;
    surfaceReplaced = surfaceReplaced || yes;
    return yes;
}

void WindowProcessUi::showError(const std::string& text)
{
    MessageService::current().error(qs(text));
}

TMainFrm::TMainFrm(const std::string& settingsPath, bool splash, QWidget* parent)
    : QMainWindow(parent), m_settingsPath(settingsPath), m_choosers(FileChoosers::platform())
{
    setObjectName("TMainFrm");
    StartupSplash startup(splash, "OZPROC", "Ozonesonde post-processing");
    setWindowTitle("Ozproc");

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

    pageControl = new QTabWidget;
    const char* titles[6] = {"Station", "Radiosonde", "Ozonesonde(s)", "Preferences", "Surface Data", "Total Ozone"};
    QWidget* pages[6];
    for (int i = 0; i < 6; ++i) {
        pages[i] = new QWidget;
        pageControl->addTab(pages[i], titles[i]);
    }
    buildStation(pages[0]);
    buildRadiosonde(pages[1]);
    buildOzonesonde(pages[2]);
    buildPreferences(pages[3]);
    buildSurface(pages[4]);
    buildTotal(pages[5]);
    setCentralWidget(pageControl);
    setFixedSize(600, 300);

    m_sfcPlot = std::make_unique<TsfcPlotFrm>();
    m_fltPlot = std::make_unique<TfltPlotFrm>();
    m_windPlot = std::make_unique<TwindPlotFrm>();

    applySettings();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    startup.finish();
    pageControl->setCurrentIndex(0);
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::buildStation(QWidget* page)
{
    auto* f = new QFormLayout(page);
    addStationRows(f, {edStation, edStnLat, edStnLong, edStnAlt},
                   {"Station Name ", "Station name where balloon was launched from",
                    "Station latitude in decimal degrees (North +)", "Station longitude in decimal degrees (East +)",
                    "Station altitude in meters", "+N / -S", "+E / -W"});
    edStnAlt->installEventFilter(this);
}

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

void TMainFrm::buildOzonesonde(QWidget* page)
{
    auto* f = new QFormLayout(page);
    auto* stepper =
        buildSlotEditors({iEditO3Numb, btnO3Prev, btnO3Next, edO3sn, edO3CellBkg, edO3PumpFlow},
                         {"Ozonesonde position in the chain", "Ozonesonde serial number",
                          "Ozonesonde cell background current without ozone", "Ozonesonde pump flowrate", 30});
    edO3EffFile = hintedEdit("Ozonesonde pump efficiency correction filename");
    edO3BkgFile = hintedEdit("Ozoneosnde cell background adjust filename");
    btnO3EffLoad = new QPushButton("Load");
    btnO3EffLoad->setToolTip("Load pump efficiency data from a file");
    btnO3EffSave = new QPushButton("Save");
    btnO3EffSave->setToolTip("Save pump efficiency data to a file");
    btnO3BkgLoad = new QPushButton("Load");
    btnO3BkgLoad->setToolTip("Load cell background correction from a file");
    btnO3BkgSave = new QPushButton("Save");
    btnO3BkgSave->setToolTip("Save cell background correction to a file");
    auto tableRow = [](QLineEdit* e, QPushButton* load, QPushButton* save) {
        load->setEnabled(false);
        save->setEnabled(false);
        return withButtons(e, {load, save});
    };
    f->addRow("Ozonesonde Number", stepper);
    f->addRow("Serial Number ", edO3sn);
    f->addRow("Cell Background ", withUnit(edO3CellBkg, "uA"));
    f->addRow("Pump Flowrate ", withUnit(edO3PumpFlow, "sec / 100ml"));
    f->addRow("Pump Efficiency ", tableRow(edO3EffFile, btnO3EffLoad, btnO3EffSave));
    f->addRow("Cell Bkg Ajdust ", tableRow(edO3BkgFile, btnO3BkgLoad, btnO3BkgSave));
    lblO3Gaw268 = new QLabel;
    lblO3Gaw268->setWordWrap(true);
    lblO3Gaw268->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblO3Gaw268->setToolTip("What the gaw268 and trc processing take from the flight's .meta file (or the "
                            "settings); edit that file to change it");
    f->addRow("gaw268/trc Inputs ", lblO3Gaw268);
    for (TmyButton* b : {btnO3Prev, btnO3Next})
        b->setToolTip("Ozonesonde position in the chain");
    btnO3Prev->setEnabled(false);
    connect(btnO3Prev, &QPushButton::clicked, this, &TMainFrm::btnO3PrevClick);
    connect(btnO3Next, &QPushButton::clicked, this, &TMainFrm::btnO3NextClick);
    connect(btnO3EffLoad, &QPushButton::clicked, this, &TMainFrm::btnO3EffLoadClick);
    connect(btnO3EffSave, &QPushButton::clicked, this, &TMainFrm::btnO3EffSaveClick);
    connect(btnO3BkgLoad, &QPushButton::clicked, this, &TMainFrm::btnO3BkgLoadClick);
    connect(btnO3BkgSave, &QPushButton::clicked, this, &TMainFrm::btnO3BkgSaveClick);
    edO3CellBkg->installEventFilter(this);
    edO3PumpFlow->installEventFilter(this);
}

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

void TMainFrm::buildTotal(QWidget* page)
{
    auto* f = new QFormLayout(page);
    iEditTotalO3Numb = hintedEdit(QString(), true);
    iEditTotalO3Numb->setText("1");
    iEditTotalO3Numb->setFixedWidth(30);
    btnTotalO3Prev = new TmyButton("<");
    btnTotalO3Next = new TmyButton(">");
    btnTotalO3Prev->setEnabled(false);
    auto* stepper = stepperRow(btnTotalO3Prev, iEditTotalO3Numb, btnTotalO3Next);
    edTotalO3sn = hintedEdit("Ozonesonde serial number", true);
    edTotalO3Measured = hintedEdit("Total measured ozone", true);
    edTotalO3Residual = hintedEdit("Residual ozone from where the flight ended to the top of the atmosphere", true);
    edTotalO3 = hintedEdit("Total column of ozone", true);
    for (QLineEdit* e : {iEditTotalO3Numb, edTotalO3sn, edTotalO3Measured, edTotalO3Residual, edTotalO3})
        showOnly(e);
    rbCMR = new QRadioButton("Constant Mixing Ratio");
    rbTable = new QRadioButton("Table Look-up");
    // The two sit in different rows (parents), so only a group keeps one checked.
    auto* residual = new QButtonGroup(this);
    residual->addButton(rbCMR);
    residual->addButton(rbTable);
    edResO3TableFile = hintedEdit("File containing data for calculating residual ozone");
    btnBrowse = new QPushButton("..");
    btnBrowse->setToolTip("Browse for table look-up file");
    btnBrowse->setFixedWidth(24);
    auto* tableRow = new QWidget;
    auto* tl = new QHBoxLayout(tableRow);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(rbTable);
    tl->addWidget(edResO3TableFile, 1);
    tl->addWidget(btnBrowse);
    f->addRow("Ozonesonde Number", stepper);
    f->addRow("  Serial Number", edTotalO3sn);
    f->addRow("Measured Ozone  ", withUnit(edTotalO3Measured, "DU"));
    f->addRow("Residual Ozone  ", withUnit(edTotalO3Residual, "DU"));
    f->addRow("Total Ozone  ", withUnit(edTotalO3, "DU"));
    edTotalO3Gaw268 = hintedEdit("Total column of the gaw268 processing and its standard uncertainty", true);
    edTotalO3Difference = hintedEdit("gaw268 total less the classic total", true);
    showOnly(edTotalO3Gaw268);
    showOnly(edTotalO3Difference);
    f->addRow("gaw268 Total  ", withUnit(edTotalO3Gaw268, "DU"));
    f->addRow("  gaw268 - Classic  ", withUnit(edTotalO3Difference, "DU"));
    // A co-located column only compared with the sonde's: the profile is not rescaled.
    edRefTotalO3 = hintedEdit("Reference total ozone from a co-located instrument (Dobson, Brewer, satellite); "
                              "empty: none");
    edRefInstrument = hintedEdit("Reference instrument, e.g. Dobson 131");
    edNormFactor = hintedEdit("Normalisation factor: reference total divided by the sonde's total", true);
    showOnly(edNormFactor);
    f->addRow("Reference Total  ", withUnit(edRefTotalO3, "DU"));
    f->addRow("  Instrument", edRefInstrument);
    cbxRescale = new QCheckBox("Rescale WOUDC profile");
    cbxRescale->setToolTip("Multiply the WOUDC file's ozone profile by the normalisation factor (written positive; "
                           "unticked it is written negative: calculated, not applied); "
                           "saved with the preferences");
    auto* factorRow = new QWidget;
    auto* fl = new QHBoxLayout(factorRow);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(edNormFactor);
    fl->addWidget(cbxRescale);
    f->addRow("Normalisation Factor  ", factorRow);
    connect(cbxRescale, &QCheckBox::toggled, this, [this](bool on) { m_woudcPrefs.rescaleToReference = on; });
    connect(edRefTotalO3, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double du = edRefTotalO3->text().trimmed().toDouble(&ok);
        m_k4.referenceTotal = ok && du > 0.0 && du < 1000.0 ? du : 0.0;
        if (m_k4.referenceTotal <= 0.0)
            edRefTotalO3->clear();
        showTotal(iEditTotalO3Numb->text().toInt());
    });
    connect(edRefInstrument, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_k4.referenceInstrument = text.trimmed().toStdString(); });
    f->addRow(QString(), rbCMR);
    f->addRow(QString(), tableRow);
    connect(btnTotalO3Prev, &QPushButton::clicked, this, &TMainFrm::btnTotalO3PrevClick);
    connect(btnTotalO3Next, &QPushButton::clicked, this, &TMainFrm::btnTotalO3NextClick);
    connect(rbCMR, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            residualMethod(false);
    });
    connect(rbTable, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            residualMethod(true);
    });
    connect(btnBrowse, &QPushButton::clicked, this, &TMainFrm::btnBrowseClick);
    edResO3TableFile->installEventFilter(this);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edStnAlt)
            edStnAltExit();
        else if (watched == edEndFltPr)
            edEndFltPrExit();
        else if (watched == edEndFltAlt)
            edEndFltAltExit();
        else if (watched == edLPFilter)
            edLPFilterExit();
        else if (watched == edlDetVal)
            edlDetValExit();
        else if (watched == edO3CellBkg)
            edO3CellBkgExit();
        else if (watched == edO3PumpFlow)
            edO3PumpFlowExit();
        else if (watched == edResO3TableFile)
            edResO3TableFileExit();
        else if (watched == edSfcStdP)
            edSfcStdExit(0);
        else if (watched == edSfcStdT)
            edSfcStdExit(1);
        else if (watched == edSfcStdU)
            edSfcStdExit(2);
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Settings ---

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
    applyPreferences(p, m_k4);
    m_woudcPrefs = readWoudcPreferences(m_settingsPath);
    cbxRescale->setChecked(m_woudcPrefs.rescaleToReference);
    m_fltPlot->setShowAll(p.showAll);
    m_windPlot->setShowAll(p.showAll);
    m_filling = false;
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

void TMainFrm::mExitClick()
{
    close();
}

void TMainFrm::closeEvent(QCloseEvent* e)
{
    if (MessageService::current().confirm("Terminate program?")) {
        e->accept();
        m_sfcPlot->close();
        m_fltPlot->close();
        m_windPlot->close();
        QCoreApplication::quit();
    } else {
        e->ignore();
    }
}

// --- Rules ---

void TMainFrm::recalcRule()
{
    if (!m_filling && m_k4.hasFlight())
        mReCalc->setEnabled(true);
}

void TMainFrm::commitNumber(QLineEdit* field, double& value, const char* format)
{
    if (const auto v = number(field->text())) {
        if (*v != value) {
            value = *v;
            recalcRule();
        }
    }
    field->setText(fmt(format, value));
}

void TMainFrm::edStnAltExit()
{
    commitNumber(edStnAlt, m_k4.config.stationAlt, "%1.1f");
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

void TMainFrm::edO3CellBkgExit()
{
    const int n = iEditO3Numb->text().toInt();
    if (n < 1 || n > 4)
        return;
    commitNumber(edO3CellBkg, m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)].background, "%1.2f");
}

void TMainFrm::edO3PumpFlowExit()
{
    const int n = iEditO3Numb->text().toInt();
    if (n < 1 || n > 4)
        return;
    commitNumber(edO3PumpFlow, m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)].flowTime, "%1.2f");
}

void TMainFrm::edResO3TableFileExit()
{
    const std::string path = edResO3TableFile->text().toStdString();
    if (path != m_k4.residualTablePath) {
        m_k4.residualTablePath = path;
        recalcRule();
    }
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

void TMainFrm::residualMethod(bool byTable)
{
    m_k4.residualByTable = byTable;
    edResO3TableFile->setEnabled(byTable);
    if (byTable)
        m_k4.residualTablePath = edResO3TableFile->text().toStdString();
    recalcRule();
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

// --- Steppers ---

void TMainFrm::showOzonesonde(int n)
{
    const OzonesondeCal& s = m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)];
    edO3sn->setText(qs(s.serial));
    if (s.serial.empty()) {
        edO3CellBkg->clear();
        edO3PumpFlow->clear();
    } else {
        edO3CellBkg->setText(fmt("%1.2f", s.background));
        edO3PumpFlow->setText(fmt("%1.2f", s.flowTime));
    }
    lblO3Gaw268->setText(s.serial.empty() || m_configPath.empty() ? QString() : qs(gaw268InputsText(n - 1)));
}

// The modern processing's inputs of slot as the files give them, read afresh
// so an edited .meta shows; a missing one named as the processing names it.
std::string TMainFrm::gaw268InputsText(int slot) const
{
    Gaw268::SondeInputs in;
    const std::string problem = readSondeMetadata(m_settingsPath, metadataSidecarPath(m_configPath), slot, in);
    if (!problem.empty())
        return problem;
    const std::string ib2 = in.ib2 >= 0.0 ? formatC("%.3f", in.ib2) : std::string("-");
    const std::string pump =
        in.flowCalPumpTemperature > -273.15 ? formatC("%.1f C", in.flowCalPumpTemperature) : std::string("not given");
    const std::string minutes = in.ib1Seconds >= 0.0 ? formatC("%.1f min", in.ib1Seconds / 60.0) : "not given";
    return formatC("I_B0 %.3f, I_B1 %.3f, I_B2 %s uA; I_B1 before launch %s; %s %s, %.1f cm3; flow calibrated at "
                   "%.1f C, %.0f %% RH, %.1f hPa, pump %s; pump thermistor %s",
                   in.ib0, in.ib1, ib2.c_str(), minutes.c_str(), Gaw268::makerName(in.maker),
                   Gaw268::solutionName(in.solution), in.solutionVolume, in.flowCalTemperature, in.flowCalHumidity,
                   in.flowCalPressure, pump.c_str(), Gaw268::locationName(in.location));
}

void TMainFrm::showTotal(int n)
{
    const std::size_t i = static_cast<std::size_t>(n - 1);
    const OzonesondeCal& s = m_k4.config.ozonesondes[i];
    edTotalO3sn->setText(qs(s.serial));
    if (s.serial.empty()) {
        edTotalO3Measured->clear();
        edTotalO3Residual->clear();
        edTotalO3->clear();
    } else {
        edTotalO3Measured->setText(fmt("%1.2f", m_k4.measuredOzone[i]));
        edTotalO3Residual->setText(fmt("%1.2f", m_k4.residualOzone[i]));
        edTotalO3->setText(fmt("%1.2f", m_k4.measuredOzone[i] + m_k4.residualOzone[i]));
    }
    const Gaw268Sonde& modern = m_k4.gaw268[i];
    if (!s.serial.empty() && modern.computed) {
        edTotalO3Gaw268->setText(qs(formatC("%1.2f +- %1.2f", modern.total(), modern.totalUncertainty())));
        edTotalO3Difference->setText(fmt("%1.2f", modern.total() - m_k4.measuredOzone[i] - m_k4.residualOzone[i]));
    } else {
        edTotalO3Gaw268->clear();
        edTotalO3Difference->clear();
    }
    const double factor = s.serial.empty() ? 0.0 : normalisationFactor(m_k4, i);
    if (factor > 0.0)
        edNormFactor->setText(fmt("%1.3f", factor));
    else
        edNormFactor->clear();
}

namespace {

// One step of a position stepper; the new position.
int step(QLineEdit* number, TmyButton* prev, TmyButton* next, int delta)
{
    int n = number->text().toInt() + delta;
    n = std::clamp(n, 1, 4);
    number->setText(QString::number(n));
    prev->setEnabled(n > 1);
    next->setEnabled(n < 4);
    return n;
}

} // namespace

void TMainFrm::btnO3PrevClick()
{
    showOzonesonde(step(iEditO3Numb, btnO3Prev, btnO3Next, -1));
}

void TMainFrm::btnO3NextClick()
{
    showOzonesonde(step(iEditO3Numb, btnO3Prev, btnO3Next, +1));
}

void TMainFrm::btnTotalO3PrevClick()
{
    showTotal(step(iEditTotalO3Numb, btnTotalO3Prev, btnTotalO3Next, -1));
}

void TMainFrm::btnTotalO3NextClick()
{
    showTotal(step(iEditTotalO3Numb, btnTotalO3Prev, btnTotalO3Next, +1));
}

// --- Tables ---

namespace {

const char* kEffFilter = "Pump efficiency files (*.eff);;All files (*)";
const char* kBkgFilter = "Cell background correction files (*.bkg);;All files (*)";

} // namespace

// Loads a correction table chosen by the user; a table that cannot be
// opened is left as it was, one with a bad number is taken as far as it reads.
void TMainFrm::loadTable(CorrectionTable& table, QLineEdit* fileBox, const char* caption, const char* filter,
                         const char* openMessage, const char* convertMessage)
{
    const QString path = m_choosers.open(this, caption, filter, fileBox->text());
    if (path.isEmpty())
        return;
    CorrectionTable copy = table;
    switch (readCorrectionTable(copy, path.toStdString(), kTableLinePost)) {
    case TableReadResult::CannotOpen:
        MessageService::current().error(qs(formatC(openMessage, path.toStdString().c_str())));
        return;
    case TableReadResult::ConversionFailure:
        MessageService::current().error(convertMessage);
        break;
    case TableReadResult::Read:
        break;
    }
    table = copy;
    fileBox->setText(path);
    recalcRule();
}

void TMainFrm::saveTable(const CorrectionTable& table, const QLineEdit* fileBox, const char* filter,
                         const char* extension)
{
    const QString path = m_choosers.saveWithExtension(this, QString(), filter, fileBox->text(), extension);
    if (path.isEmpty())
        return;
    if (writeCorrectionTable(table, path.toStdString()) != TableWriteResult::Written)
        MessageService::current().error(TableMessages::kPostSave);
}

void TMainFrm::btnO3EffLoadClick()
{
    loadTable(m_k4.config.efficiencyTable, edO3EffFile, "Pump Efficiency", kEffFilter,
              TableMessages::kPostEfficiency.cannotOpen, TableMessages::kPostEfficiency.conversionFailure);
}

void TMainFrm::btnO3BkgLoadClick()
{
    loadTable(m_k4.config.backgroundTable, edO3BkgFile, "Cell Background", kBkgFilter,
              TableMessages::kPostBackground.cannotOpen, TableMessages::kPostBackground.conversionFailure);
}

void TMainFrm::btnO3EffSaveClick()
{
    saveTable(m_k4.config.efficiencyTable, edO3EffFile, kEffFilter, "eff");
}

void TMainFrm::btnO3BkgSaveClick()
{
    saveTable(m_k4.config.backgroundTable, edO3BkgFile, kBkgFilter, "bkg");
}

void TMainFrm::btnBrowseClick()
{
    const QString path = m_choosers.open(this, "Residual Ozone Table",
                                         "Residual ozone table data (*.toz);;All files (*)", edResO3TableFile->text());
    if (path.isEmpty())
        return;
    edResO3TableFile->setText(path);
    m_k4.residualTablePath = path.toStdString();
    recalcRule();
}

// --- Import ---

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
    fillPlots(m_k4.plotPoints, *m_sfcPlot, *m_fltPlot, *m_windPlot);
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

// --- ReCalc and exports ---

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
    if (format.writeFiles) {
        // The format names its files: the chosen name gives only their folder.
        const QString path =
            m_choosers.saveNoPrompt(this, "Export", format.filter, qs(withExtension(m_rawPath, format.extension)));
        if (path.isEmpty())
            return;
        ExportRequest request;
        request.rawPath = m_rawPath;
        request.configPath = m_configPath;
        request.settingsPath = m_settingsPath;
        request.folder = std::filesystem::path(path.toStdString()).parent_path().string();
        request.processedUtc = provenanceTimeNow();
        request.surfaceReplaced = m_ui.surfaceReplaced;
        request.rescaleToReference = m_woudcPrefs.rescaleToReference;
        request.descent = m_woudcPrefs.descent;
        std::optional<HourglassGuard> hourglass(std::in_place);
        const ExportOutcome outcome = exportFiles(format, m_k4, request);
        hourglass.reset();
        if (outcome.result != ExportResult::Written)
            MessageService::current().error(qs(outcome.message));
        return;
    }
    const QString path = m_choosers.save(this, "Export", format.filter, qs(withExtension(m_rawPath, format.extension)));
    if (path.isEmpty())
        return;
    std::optional<HourglassGuard> hourglass(std::in_place);
    const ExportResult result = exportFlight(format, m_k4, m_rawPath, m_configPath, path.toStdString());
    // The hourglass stays up only over a file that was written to.
    if (result == ExportResult::CannotOpen)
        hourglass.reset();
    if (result != ExportResult::Written) {
        MessageService::current().error(exportMessage(result));
        return;
    }
    // How the export was made, beside it.
    ProvenanceRun run = flightProvenanceRun(m_k4, m_rawPath, m_configPath, m_settingsPath);
    run.processedUtc = provenanceTimeNow();
    run.surfaceReplaced = m_ui.surfaceReplaced;
    run.profileRescaled = m_woudcPrefs.rescaleToReference && m_k4.referenceTotal > 0.0;
    const std::string sidecar = withExtension(path.toStdString(), kProvenanceExtension);
    if (!writeProvenanceFile(buildProvenance(m_k4, run), sidecar))
        MessageService::current().error(qs(sidecar + ": the provenance file could not be written. Check the folder "
                                                     "can be written to and export again."));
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
