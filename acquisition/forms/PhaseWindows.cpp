#include "PhaseWindows.h"

#include "Displays.h"
#include "MessageService.h"
#include "O3Plots.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QVBoxLayout>

namespace oz {

namespace {

constexpr PlotId kSurfacePlotOfBox[10] = {PlotId::SfcPr,   PlotId::SfcTa,  PlotId::SfcU,     PlotId::SfcTi,
                                          PlotId::SfcVb,   PlotId::SfcO3,  PlotId::SfcIcell, PlotId::SfcTpmp,
                                          PlotId::SfcIpmp, PlotId::SfcO3vb};
constexpr PlotId kFlightPlotOfBox[10] = {PlotId::FltArP,   PlotId::FltTaP,  PlotId::FltUP,     PlotId::FltTiP,
                                         PlotId::FltVbP,   PlotId::FltO3P,  PlotId::FltIcellP, PlotId::FltTpmpP,
                                         PlotId::FltIpmpP, PlotId::FltO3vbP};

QGroupBox* checkGroup(const QString& title, const std::array<QCheckBox**, 5>& boxes,
                      const std::array<const char*, 5>& captions, Led** led, QPushButton* extra = nullptr)
{
    auto* g = new QGroupBox(title);
    auto* l = new QGridLayout(g);
    l->setContentsMargins(6, 4, 6, 4);
    l->setVerticalSpacing(0);
    for (int i = 0; i < 5; ++i) {
        *boxes[static_cast<std::size_t>(i)] = new QCheckBox(captions[static_cast<std::size_t>(i)]);
        l->addWidget(*boxes[static_cast<std::size_t>(i)], i, 0);
    }
    *led = new Led;
    if (extra) {
        extra->setFixedSize(22, 20);
        l->addWidget(extra, 0, 1, Qt::AlignRight | Qt::AlignTop);
    }
    l->addWidget(*led, 4, 1, Qt::AlignRight | Qt::AlignBottom);
    return g;
}

GpsGroup gpsGroup()
{
    GpsGroup g;
    g.box = new QGroupBox("GPS");
    auto* l = new QGridLayout(g.box);
    l->setContentsMargins(6, 4, 6, 4);
    g.gpsLat = new AnalogDisplay("Latitude", 5);
    g.gpsLng = new AnalogDisplay("Longitude", 5);
    g.gpsAlt = new AnalogDisplay("Altitude (km)", 3);
    g.gpsSats = new IntegerDisplay("nSatellites");
    g.gpsTime = new TextDisplay("GPS Time");
    g.gpsTime->setText("00:00:00");
    g.led = new Led;
    l->addWidget(g.gpsLat, 0, 0);
    l->addWidget(g.gpsLng, 0, 1);
    l->addWidget(g.gpsAlt, 1, 0);
    l->addWidget(g.gpsSats, 1, 1);
    l->addWidget(g.gpsTime, 2, 0);
    l->addWidget(g.led, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    return g;
}

TimerGroup timerGroup()
{
    TimerGroup t;
    t.box = new QGroupBox("Timer");
    auto* l = new QHBoxLayout(t.box);
    l->setContentsMargins(6, 4, 6, 4);
    t.tmrPCtime = new TextDisplay("PC Time");
    t.tmrEtime = new TextDisplay("Elapsed Time");
    t.tmrPCtime->setText("00:00:00");
    t.tmrEtime->setText("00:00:00");
    l->addWidget(t.tmrPCtime);
    l->addWidget(t.tmrEtime);
    return t;
}

void greyGroup(QGroupBox* box, bool inactive)
{
    for (TextDisplay* d : box->findChildren<TextDisplay*>())
        d->setInactive(inactive);
    QPalette pal = box->palette();
    pal.setColor(QPalette::WindowText, inactive ? pal.color(QPalette::Disabled, QPalette::WindowText)
                                                : pal.color(QPalette::Active, QPalette::WindowText));
    box->setPalette(pal);
}

} // namespace

DockedWindow::DockedWindow(const QString& className, QSize clientSize, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(className);
    m_clientSize = clientSize;
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
}

void DockedWindow::fixSize()
{
    // At least the documented size; larger where this desktop's fonts need it.
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), m_clientSize.width()), std::max(hint.height(), m_clientSize.height()));
}

void DockedWindow::showGps(bool fix, double lat, double lon, double altKm, int satellites, const QString& gpsTime)
{
    if (fix) {
        gps.gpsLat->setValue(lat);
        gps.gpsLng->setValue(lon);
        gps.gpsAlt->setValue(altKm);
    } else {
        for (AnalogDisplay* display : {gps.gpsLat, gps.gpsLng, gps.gpsAlt})
            display->setText(QStringLiteral("no fix"));
    }
    gps.gpsSats->setValue(satellites);
    gps.gpsTime->setText(gpsTime);
}

void DockedWindow::showTimes(const QString& pcTime, const QString& elapsed)
{
    timer.tmrPCtime->setText(pcTime);
    timer.tmrEtime->setText(elapsed);
}

void DockedWindow::setLed(Instrument instrument, bool on)
{
    Led* led = instrument == Instrument::Ptu ? m_ptuLed : instrument == Instrument::Gps ? gps.led : m_ozoneLed;
    led->setActive(on);
}

void DockedWindow::resetElapsed()
{
    timer.tmrEtime->setText("00:00:00");
}

void DockedWindow::dock()
{
    if (!m_main || m_docking)
        return;
    m_docking = true;
    const QRect mainFrame = m_main->frameGeometry();
    const int width = frameGeometry().width();
    move(mainFrame.left() - width, mainFrame.top());
    m_docking = false;
}

void DockedWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormActivate();
}

void DockedWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // A move by the operator is undone at once.
    dock();
}

void DockedWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void DockedWindow::closeEvent(QCloseEvent* e)
{
    // The phase buttons and the plot boxes live here: while acquisition runs
    // only Next, Abort or End may take this window away.
    e->ignore();
}

void DockedWindow::FormActivate()
{
    dock();
    if (m_main && m_main->isVisible())
        m_main->raise();
}

TsfcFrm::TsfcFrm(O3PlotSet& plots, QWidget* parent) : DockedWindow("TsfcFrm", QSize(316, 264), parent), m_plots(plots)
{
    setWindowTitle("Surface Data");
    auto* rs =
        checkGroup("Radiosonde", {&cbxP, &cbxT, &cbxU, &cbxTi, &cbxVb},
                   {"Pressure", "Air Temperature", "Humidity", "Internal Temperature", "Battery Voltage"}, &iSfcPTU);
    auto* oz = checkGroup("Ozonesonde(s)", {&cbxO3, &cbxIcell, &cbxTpmp, &cbxIpmp, &cbxO3vb},
                          {"Ozone", "Cell Current", "Pump Temperature", "Pump Current", "Battery Voltage"}, &iSfcO3);
    gps = gpsGroup();
    setInstrumentLeds(iSfcPTU, iSfcO3);
    timer = timerGroup();
    btnNext = new QPushButton("Flight");
    btnNext->setDefault(true);
    btnNext->setEnabled(false);
    btnNext->setToolTip("Switch to logging surface data");
    btnAbort = new QPushButton("&Abort");
    btnAbort->setToolTip("Terminate data acquisition");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    grid->addWidget(rs, 0, 0);
    grid->addWidget(oz, 0, 1);
    grid->addWidget(gps.box, 1, 0);
    auto* right = new QVBoxLayout;
    right->addWidget(timer.box);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNext);
    buttons->addWidget(btnAbort);
    right->addLayout(buttons);
    grid->addLayout(right, 1, 1);
    fixSize();

    boxes = {cbxP, cbxT, cbxU, cbxTi, cbxVb, cbxO3, cbxIcell, cbxTpmp, cbxIpmp, cbxO3vb};
    for (int i = 0; i < 10; ++i) {
        connect(boxes[static_cast<std::size_t>(i)], &QCheckBox::toggled, this,
                [this, i](bool on) { boxChanged(i, on); });
        PlotWindow* w = m_plots.window(kSurfacePlotOfBox[i]);
        connect(w, &PlotWindow::closedByUser, this,
                [this, i] { boxes[static_cast<std::size_t>(i)]->setChecked(false); });
    }
    connect(btnNext, &QPushButton::clicked, this, [this] {
        if (onNext)
            onNext();
    });
    connect(btnAbort, &QPushButton::clicked, this, [this] {
        if (onAbort)
            onAbort();
    });
}

void TsfcFrm::boxChanged(int index, bool checked)
{
    PlotWindow* w = m_plots.window(kSurfacePlotOfBox[index]);
    if (checked) {
        w->plot()->setTitle(windowTitle());
        w->show();
        w->raise();
    } else {
        w->hide();
        w->plot()->clearSelection();
    }
}

void TsfcFrm::beginSurface()
{
    setWindowTitle("Surface Data");
    btnNext->setText("Flight");
    btnNext->setEnabled(false);
    resetElapsed();
}

void TsfcFrm::setNextEnabled(bool enabled)
{
    btnNext->setEnabled(enabled);
}

void TsfcFrm::uncheckAll()
{
    for (QCheckBox* b : boxes)
        b->setChecked(false);
}

void TsfcFrm::FormActivate()
{
    DockedWindow::FormActivate();
    cbxP->setEnabled(m_pressure);
    greyGroup(gps.box, !m_gps);
}

TsfcStdFrm::TsfcStdFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName("TsfcStdFrm");
    setWindowTitle("Surface Data");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Radiosonde"), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel("Standard"), 0, 2, Qt::AlignCenter);
    const char* rows[3] = {"Pressure (mb)", "Temperature (\u00B0C)", "Humidity (%)"};
    QLabel** values[3] = {&sfcP, &sfcT, &sfcU};
    QLineEdit** edits[3] = {&sfcStdP, &sfcStdT, &sfcStdU};
    const char* initial[3] = {"0.00", "0.0", "0.0"};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(rows[r])), r + 1, 0);
        *values[r] = new QLabel(initial[r]);
        (*values[r])->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        (*values[r])->setMinimumWidth(70);
        grid->addWidget(*values[r], r + 1, 1);
        *edits[r] = new QLineEdit(initial[r]);
        grid->addWidget(*edits[r], r + 1, 2);
    }
    btnAccept = new QPushButton("&Accept");
    btnAccept->setDefault(true);
    btnCancel = new QPushButton("&Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(btnAccept, &QPushButton::clicked, this, [this] {
        try {
            btnAcceptClick();
        } catch (const ConversionError& e) {
            showConversionError(e.message);
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TsfcStdFrm::FormShow(double pressure, double temperature, double humidity)
{
    sfcP->setText(QString::asprintf("%1.2f", pressure));
    sfcT->setText(QString::asprintf("%1.1f", temperature));
    sfcU->setText(QString::asprintf("%1.1f", humidity));
    sfcStdP->setFocus();
}

void TsfcStdFrm::btnAcceptClick()
{
    // All three convert before any changes: a bad field changes nothing.
    const double p = toDouble(sfcStdP->text());
    const double t = toDouble(sfcStdT->text());
    const double u = toDouble(sfcStdU->text());
    standardPressure = p;
    standardTemperature = t;
    standardHumidity = u;
    accept();
}

TfltFrm::TfltFrm(O3PlotSet& plots, QWidget* parent) : DockedWindow("TfltFrm", QSize(316, 332), parent), m_plots(plots)
{
    setWindowTitle("Flight");
    btnAxis = new QPushButton("P");
    auto* rs = checkGroup("Radiosonde", {&cbxAr, &cbxT, &cbxU, &cbxTi, &cbxVb},
                          {"Ascent Rate", "Air Temperature", "Humidity", "Internal Temperature", "Battery Voltage"},
                          &iFltPTU, btnAxis);
    auto* oz = checkGroup("Ozonesonde(s)", {&cbxO3, &cbxIcell, &cbxTpmp, &cbxIpmp, &cbxO3vb},
                          {"Ozone", "Cell Current", "Pump Temperature", "Pump Current", "Battery Voltage"}, &iFltO3);
    gps = gpsGroup();
    setInstrumentLeds(iFltPTU, iFltO3);
    timer = timerGroup();
    windBox = new QGroupBox("Winds");
    auto* wl = new QHBoxLayout(windBox);
    wl->setContentsMargins(6, 4, 6, 4);
    windSpeed = new AnalogDisplay("Speed (M/S)", 1);
    windDir = new AnalogDisplay("Direction", 0);
    wl->addWidget(windSpeed);
    wl->addWidget(windDir);
    dirBox = new QGroupBox("Balloon Direction");
    auto* dl = new QHBoxLayout(dirBox);
    dl->setContentsMargins(6, 4, 6, 4);
    dirAz = new AnalogDisplay("Azimuth", 1);
    dirEl = new AnalogDisplay("Elevation", 1);
    dl->addWidget(dirAz);
    dl->addWidget(dirEl);
    btnEnd = new QPushButton("&End");
    btnEnd->setToolTip("Terminate data acquisition");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    grid->addWidget(rs, 0, 0);
    grid->addWidget(oz, 0, 1);
    grid->addWidget(gps.box, 1, 0, 2, 1);
    grid->addWidget(timer.box, 1, 1);
    grid->addWidget(windBox, 2, 1);
    grid->addWidget(dirBox, 3, 0);
    grid->addWidget(btnEnd, 3, 1, Qt::AlignCenter);
    fixSize();

    boxes = {cbxAr, cbxT, cbxU, cbxTi, cbxVb, cbxO3, cbxIcell, cbxTpmp, cbxIpmp, cbxO3vb};
    for (int i = 0; i < 10; ++i) {
        connect(boxes[static_cast<std::size_t>(i)], &QCheckBox::toggled, this,
                [this, i](bool on) { boxChanged(i, on); });
        for (PlotId id : {kFlightPlotOfBox[i], O3PlotSet::partner(kFlightPlotOfBox[i])}) {
            connect(m_plots.window(id), &PlotWindow::closedByUser, this,
                    [this, i] { boxes[static_cast<std::size_t>(i)]->setChecked(false); });
        }
    }
    connect(btnAxis, &QPushButton::clicked, this, &TfltFrm::btnAxisClick);
    connect(btnEnd, &QPushButton::clicked, this, [this] {
        if (onEnd)
            onEnd();
    });
}

PlotId TfltFrm::shownOf(int index) const
{
    const PlotId p = kFlightPlotOfBox[index];
    return m_mode == 'P' ? p : O3PlotSet::partner(p);
}

void TfltFrm::boxChanged(int index, bool checked)
{
    PlotWindow* w = m_plots.window(shownOf(index));
    if (checked) {
        w->show();
        w->raise();
    } else {
        w->hide();
        w->plot()->clearSelection();
    }
}

void TfltFrm::btnAxisClick()
{
    const bool toPressure = btnAxis->text() == "H";
    m_mode = toPressure ? 'P' : 'H';
    btnAxis->setText(QString(QChar(m_mode)));
    for (int i = 0; i < 10; ++i) {
        const PlotId overPressure = kFlightPlotOfBox[i];
        const PlotId overHeight = O3PlotSet::partner(overPressure);
        PlotWindow* source = m_plots.window(toPressure ? overHeight : overPressure);
        PlotWindow* target = m_plots.window(toPressure ? overPressure : overHeight);
        // Place, size and the quantity's range survive the switch.
        if (m_plots.takePlace)
            m_plots.takePlace(toPressure ? overHeight : overPressure, toPressure ? overPressure : overHeight);
        else
            target->setGeometry(source->geometry());
        target->plot()->setXRange(source->plot()->xMin(), source->plot()->xSpan());
        if (source->isVisible()) {
            source->plot()->clearSelection();
            source->hide();
            target->show();
        }
    }
}

void TfltFrm::showWind(double speed, double direction)
{
    windSpeed->setValue(speed);
    windDir->setValue(direction);
}

void TfltFrm::showAzimuth(double azimuth)
{
    dirAz->setValue(azimuth);
}

void TfltFrm::showElevation(double elevation)
{
    dirEl->setValue(elevation);
}

void TfltFrm::uncheckAll()
{
    for (QCheckBox* b : boxes)
        b->setChecked(false);
}

void TfltFrm::FormActivate()
{
    DockedWindow::FormActivate();
    greyGroup(gps.box, !m_gps);
    greyGroup(windBox, !m_gps);
    greyGroup(dirBox, !m_gps);
}

TRecoveryFrm::TRecoveryFrm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName("TRecoveryFrm");
    setWindowTitle("Recovery");
    lblStatus = new QLabel;
    pgLoaded = new QProgressBar;
    pgLoaded->setRange(0, 100);
    btnCancel = new QPushButton("&Cancel");
    auto* l = new QVBoxLayout(this);
    l->addWidget(lblStatus);
    l->addWidget(pgLoaded);
    l->addWidget(btnCancel, 0, Qt::AlignCenter);
    resize(300, 110);
    connect(btnCancel, &QPushButton::clicked, this, &TRecoveryFrm::btnCancelClick);
}

void TRecoveryFrm::status(const std::string& text)
{
    lblStatus->setText(QString::fromStdString(text));
}

void TRecoveryFrm::progress(int percent)
{
    pgLoaded->setValue(percent);
}

bool TRecoveryFrm::cancelled()
{
    QCoreApplication::processEvents();
    return m_cancel;
}

void TRecoveryFrm::btnCancelClick()
{
    if (MessageService::current().confirm("Terminate recovery?"))
        m_cancel = true;
}

} // namespace oz
