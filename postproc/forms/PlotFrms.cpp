#include "PlotFrms.h"

#include <algorithm>
#include <cstdint>

#include "ClimatologyOverlay.h"
#include "DateTime.h"
#include "FormHelpers.h"
#include "MyButton.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

namespace oz {

namespace {

constexpr int kStripWidth = 75;
constexpr double kMarkerSize = 2.0;
constexpr int kBandAlpha = 60; // light enough to show the trace and the grid through it

// Ticks at whole multiples of an axis's increment, as many as fit; a time
// axis (days) labels them with the time of day.
class StepTicker : public QCPAxisTickerFixed {
public:
    StepTicker(double step, bool timeOfDay) : m_timeOfDay(timeOfDay)
    {
        setTickStep(step);
        setScaleStrategy(ssMultiples);
    }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        if (!m_timeOfDay)
            return QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
        const DateTimeFields f = decodeDateTime(tick);
        return QString::asprintf("%02d:%02d:%02d", f.hour, f.minute, f.second);
    }

private:
    bool m_timeOfDay;
};

} // namespace

void setTickSteps(PlotWidget& plot, const TickSteps& steps)
{
    QCustomPlot* cp = plot.customPlot();
    cp->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new StepTicker(steps.x, steps.timeOfDay)));
    cp->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new StepTicker(steps.y, false)));
    if (steps.wholeX) {
        cp->xAxis->setNumberFormat("f");
        cp->xAxis->setNumberPrecision(0);
    }
}

namespace {

struct RsChannel {
    const char* name;
    QColor ascent;
    QColor descent;
    const char* hint;
};

const RsChannel kRs[] = {
    {"P", QColor(0xFF, 0x80, 0x80), QColor(0x80, 0x40, 0x40), "Pressure (mbs)"},
    {"T", QColor(0x00, 0xC8, 0x00), QColor(0x00, 0x80, 0x00), "Air temperature (\u00B0C)"},
    {"U", QColor(0x80, 0x80, 0xFF), QColor(0x00, 0x80, 0xFF), "Relative humidity (%)"},
    {"Vb", QColor(0xFF, 0x80, 0xC0), QColor(0x80, 0x00, 0x80), "Battery voltage (V)"},
    {"Ti", QColor(0x00, 0xFF, 0x00), QColor(0x80, 0x80, 0x00), "Internal temperature (\u00B0C)"},
    {"Tp", QColor(0xFF, 0x00, 0xFF), QColor(0x80, 0x00, 0x80), "Pressure sensor temperature (\u00B0C)"},
    {"Tu", QColor(0xFF, 0x80, 0x40), QColor(0xFF, 0x66, 0x1C), "Humidity sensor temperature (\u00B0C)"},
};
// The flight window's humidity-sensor temperature has its own ascent colour.
const QColor kFltTuAscent(0xFF, 0xAD, 0x5B);

struct OzChannel {
    const char* name;
    QColor ascent;
    QColor descent;
    const char* box;
    const char* hint;
};

const QColor kDefaultTrace(200, 0, 0);
const OzChannel kOz[] = {
    {"O3pp", kDefaultTrace, QColor(0x80, 0x40, 0x40), "O3pp", "Ozone partial pressure (nbs)"},
    {"Icell", QColor(0x00, 0x00, 0xFF), QColor(0x00, 0x00, 0x80), "Icell", "Cell current (uA)"},
    {"Tpmp", QColor(0x00, 0xA0, 0x00), QColor(0x00, 0x64, 0x00), "Tpmp", "Pump temperature (\u00B0C)"},
    {"Ipmp", QColor(0xFF, 0xFF, 0x00), QColor(0xC8, 0xC8, 0x00), "Ipmp", "Pump current (mA)"},
    {"Vbat", QColor(0xFF, 0x00, 0x80), QColor(0x80, 0x00, 0x40), "Vbat", "Battery voltage (V)"},
};
const PlotWidget::Marker kSondeMarker[4] = {PlotWidget::Marker::Square, PlotWidget::Marker::Diamond,
                                            PlotWidget::Marker::Triangle, PlotWidget::Marker::TriangleDown};

QCheckBox* box(const QString& text, const QString& hint)
{
    auto* b = new QCheckBox(text);
    b->setToolTip(hint);
    return b;
}

} // namespace

ChannelWindow::ChannelWindow(const QString& className, const QString& caption, bool flight, QWidget* parent)
    : QWidget(parent, Qt::Window), m_flight(flight)
{
    setObjectName(className);
    setWindowTitle(caption);
    m_strip = new QWidget(this);
    m_strip->setFixedWidth(kStripWidth);
    auto* strip = new QVBoxLayout(m_strip);
    strip->setContentsMargins(2, 2, 2, 2);
    strip->setSpacing(2);

    auto* rsGroup = new QGroupBox("Radiosonde");
    auto* rl = new QVBoxLayout(rsGroup);
    rl->setContentsMargins(3, 2, 3, 2);
    rl->setSpacing(0);
    QCheckBox** rsPtrs[7] = {&cbxP, &cbxT, &cbxU, &cbxVb, &cbxTi, &cbxTp, &cbxTu};
    for (int i = 0; i < 7; ++i) {
        *rsPtrs[i] = box(kRs[i].name, kRs[i].hint);
        rsBoxes.push_back(*rsPtrs[i]);
        rl->addWidget(*rsPtrs[i]);
    }
    if (flight) {
        cbxARate = box("ARate", "Ascent rate (M/min)");
        rsBoxes.push_back(cbxARate);
        rl->addWidget(cbxARate);
    }
    strip->addWidget(rsGroup);

    auto* ozGroup = new QGroupBox("Ozone");
    auto* ol = new QVBoxLayout(ozGroup);
    ol->setContentsMargins(3, 2, 3, 2);
    ol->setSpacing(0);
    QCheckBox** ozPtrs[5] = {&cbxO3pp, &cbxIcell, &cbxTpmp, &cbxIpmp, &cbxVbat};
    for (int q = 0; q < 5; ++q) {
        *ozPtrs[q] = box(kOz[q].box, kOz[q].hint);
        ozBoxes[static_cast<std::size_t>(q)] = *ozPtrs[q];
        ol->addWidget(*ozPtrs[q]);
    }
    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(1);
    btnPrev = new TmyButton("<");
    btnPrev->setToolTip("Previous ozonesonde");
    btnNext = new TmyButton(">");
    btnNext->setToolTip("Next ozonesonde");
    osNumber = new QLineEdit("1");
    osNumber->setReadOnly(true);
    osNumber->setToolTip("Ozonesonde number (not serial number)");
    osNumber->setFixedWidth(22);
    makeArrow(btnPrev);
    makeArrow(btnNext);
    btnPrev->setEnabled(false);
    stepper->addWidget(btnPrev);
    stepper->addWidget(osNumber);
    stepper->addWidget(btnNext);
    ol->addLayout(stepper);
    strip->addWidget(ozGroup);
    strip->addStretch(1);

    m_plot = new PlotWidget(flight, this);
    m_plot->setLineWidth(2);
    m_plot->setMarkerSize(kMarkerSize);
    m_plot->setLegendVisible(true);
    if (flight) {
        m_plot->setAxes(PlotWidget::Axis{QString(), 0, 100, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed},
                        PlotWidget::Axis{"Height (Km)", 0, 40, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed});
        for (int i = 0; i < 8; ++i) {
            const bool ascentRate = i == 7;
            const QString name = ascentRate ? "ARate" : kRs[i].name;
            const QColor a = ascentRate ? QColor(0x80, 0x80, 0x80) : (i == 6 ? kFltTuAscent : kRs[i].ascent);
            const QColor d = ascentRate ? QColor(0x40, 0x80, 0x80) : kRs[i].descent;
            m_plot->addChannel(name + "(A)", a, false);
            m_plot->addChannel(name + "(D)", d, false);
        }
        for (int k = 1; k <= 4; ++k) {
            for (const OzChannel& q : kOz) {
                const int a = m_plot->addChannel(QStringLiteral("%1.%2(A)").arg(q.name).arg(k), q.ascent, false);
                const int d = m_plot->addChannel(QStringLiteral("%1.%2(D)").arg(q.name).arg(k), q.descent, false);
                m_plot->setChannelMarker(a, kSondeMarker[k - 1]);
                m_plot->setChannelMarker(d, kSondeMarker[k - 1]);
            }
        }
        // gaw268 uncertainty bands: only a flight processed that way fills them.
        for (unsigned k = 1; k <= 4; ++k) {
            QColor fill = kOz[0].ascent;
            fill.setAlpha(kBandAlpha);
            const int ch = m_plot->addChannel(QStringLiteral("O3pp.%1(A) band").arg(k), fill, false,
                                              QStringLiteral("O3pp.%1 \u00B11\u03C3").arg(k));
            m_plot->setChannelFill(ch, fill);
        }
        // The station climatology, behind the ozone and temperature traces.
        m_climatology = new ClimatologyOverlay(*m_plot, this);
        m_climatology->addQuantity(QStringLiteral("O3pp"), kOz[0].ascent);
        m_climatology->addQuantity(QStringLiteral("T"), kRs[1].ascent);
        m_climatology->setAvailable(false, QStringLiteral("No climatology file is set (Preferences)"));
        connect(m_climatology, &ClimatologyOverlay::changed, this, [this] { m_plot->zoomToFit(); });
    } else {
        m_plot->setAxes(PlotWidget::Axis{"Time", 0, 1.0 / 144, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed},
                        PlotWidget::Axis{QString(), 0, 100, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed});
        m_plot->setTimeOfDayLabels(true);
        for (const RsChannel& c : kRs)
            m_plot->addChannel(c.name, c.ascent, false);
        for (int k = 1; k <= 4; ++k) {
            for (const OzChannel& q : kOz) {
                const int ch = m_plot->addChannel(QStringLiteral("%1.%2").arg(q.name).arg(k), q.ascent, false);
                m_plot->setChannelMarker(ch, kSondeMarker[k - 1]);
            }
        }
    }
    m_steps = flight ? TickSteps{0.1, 2.0} : TickSteps{1.0 / 720, 1.0, true};
    setTickSteps(*m_plot, m_steps);
    for (int i = 0; i < static_cast<int>(rsBoxes.size()); ++i) {
        connect(rsBoxes[static_cast<std::size_t>(i)], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!m_updating)
                applyBox(rsChannel(i), on);
        });
    }
    for (int q = 0; q < 5; ++q) {
        connect(ozBoxes[static_cast<std::size_t>(q)], &QCheckBox::toggled, this, [this, q](bool on) {
            if (!m_updating)
                applyBox(ozChannel(q, ozonesonde()), on);
        });
    }
    connect(btnPrev, &QPushButton::clicked, this, &ChannelWindow::btnPrevClick);
    connect(btnNext, &QPushButton::clicked, this, &ChannelWindow::btnNextClick);
    resize(flight ? 560 : 700, flight ? 600 : 420);
}

int ChannelWindow::rsChannel(int index) const
{
    return m_flight ? 2 * index : index;
}

int ChannelWindow::ozChannel(int quantity, int sonde) const
{
    return m_flight ? PlotChannel::flightOzone(static_cast<unsigned>(sonde), quantity)
                    : PlotChannel::surfaceOzone(static_cast<unsigned>(sonde), quantity);
}

int ChannelWindow::ozonesonde() const
{
    const int n = osNumber->text().toInt();
    return n >= 1 && n <= 4 ? n : 1;
}

void ChannelWindow::applyBox(int channel, bool checked)
{
    m_plot->setChannelVisible(channel, checked);
    if (m_flight)
        m_plot->setChannelVisible(channel + 1, checked && m_showAll);
    showBands();
    m_plot->zoomToFit();
}

void ChannelWindow::showBands()
{
    if (!m_flight)
        return;
    // A flight processed the classic way has no band, and no legend entry for one.
    for (unsigned n = 1; n <= 4; ++n) {
        const int band = PlotChannel::flightOzoneBand(n);
        m_plot->setChannelVisible(band, m_plot->pointCount(band) > 0 &&
                                            m_plot->channelVisible(PlotChannel::flightOzone(n, 0)));
    }
    bool ozone = false;
    for (unsigned n = 1; n <= 4; ++n)
        ozone = ozone || m_plot->channelVisible(PlotChannel::flightOzone(n, 0));
    m_climatology->setQuantityWanted(PlotChannel::kFltClimatologyOzone, ozone);
    m_climatology->setQuantityWanted(PlotChannel::kFltClimatologyTemperature,
                                     m_plot->channelVisible(PlotChannel::kFltTemperature));
}

bool ChannelWindow::anyBoxChecked() const
{
    for (const QCheckBox* b : rsBoxes)
        if (b->isChecked())
            return true;
    for (const QCheckBox* b : ozBoxes)
        if (b->isChecked())
            return true;
    return false;
}

void ChannelWindow::refreshOzoneBoxes()
{
    const int n = ozonesonde();
    for (int q = 0; q < 5; ++q) {
        const bool visible = m_plot->channelVisible(ozChannel(q, n));
        m_updating = true;
        ozBoxes[static_cast<std::size_t>(q)]->setChecked(visible);
        m_updating = false;
        if (m_flight && visible)
            m_plot->setChannelVisible(ozChannel(q, n) + 1, m_showAll);
    }
    showBands();
}

void ChannelWindow::btnPrevClick()
{
    const int n = ozonesonde();
    if (n <= 1)
        return;
    osNumber->setText(QString::number(n - 1));
    btnPrev->setEnabled(n - 1 > 1);
    btnNext->setEnabled(true);
    refreshOzoneBoxes();
}

void ChannelWindow::btnNextClick()
{
    const int n = ozonesonde();
    if (n >= 4)
        return;
    osNumber->setText(QString::number(n + 1));
    btnNext->setEnabled(n + 1 < 4);
    btnPrev->setEnabled(true);
    refreshOzoneBoxes();
}

void ChannelWindow::resetStepper()
{
    osNumber->setText("1");
    btnPrev->setEnabled(false);
    btnNext->setEnabled(true);
}

void ChannelWindow::clearPlot()
{
    m_plot->clearData();
    setTickSteps(*m_plot, m_steps);
}

void ChannelWindow::setShowAll(bool on)
{
    m_showAll = on;
    if (!m_flight)
        return;
    for (int ch = 0; ch + 1 < PlotChannel::kFlightChannels; ch += 2)
        m_plot->setChannelVisible(ch + 1, on && m_plot->channelVisible(ch));
    showBands();
    m_plot->zoomToFit();
}

void ChannelWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_plot->zoomToFit();
}

void ChannelWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_strip->setGeometry(0, 0, kStripWidth, height());
    m_plot->setGeometry(kStripWidth, 0, std::max(0, width() - kStripWidth), height());
}

TsfcPlotFrm::TsfcPlotFrm(QWidget* parent) : ChannelWindow("TsfcPlotFrm", "Surface", false, parent) {}

TfltPlotFrm::TfltPlotFrm(QWidget* parent) : ChannelWindow("TfltPlotFrm", "Flight", true, parent) {}

TwindPlotFrm::TwindPlotFrm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("TwindPlotFrm");
    setWindowTitle("Winds");
    lblTitle = new QLabel("Wind Data", this);
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont f = lblTitle->font();
    f.setBold(true);
    lblTitle->setFont(f);
    windDirPlot = new PlotWidget(true, this);
    windSpdPlot = new PlotWidget(true, this);
    for (PlotWidget* p : {windDirPlot, windSpdPlot}) {
        p->setLineWidth(2);
        p->setMarkerSize(kMarkerSize);
    }
    windDirPlot->setAxes(
        PlotWidget::Axis{"Direction (deg)", 0, 360, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed},
        PlotWidget::Axis{"Height (Km)", 0, 40, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed});
    windSpdPlot->setAxes(PlotWidget::Axis{"Speed (m/s)", 0, 100, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed},
                         PlotWidget::Axis{"Height (Km)", 0, 40, -1e9, 1e9, false, false, PlotWidget::AxisMode::Fixed});
    const int dirA = windDirPlot->addChannel("Dir(A)", QColor(0, 0, 0xFF), true);
    windDirPlot->setChannelMarker(dirA, PlotWidget::Marker::Square);
    windDirPlot->addChannel("Dir(D)", QColor(0, 0, 0x80), false);
    setTickSteps(*windDirPlot, kDirSteps);
    setTickSteps(*windSpdPlot, kSpdSteps);
    windSpdPlot->addChannel("Spd(A)", QColor(0xFF, 0x80, 0x80), true);
    windSpdPlot->addChannel("Spd(D)", QColor(0x80, 0x40, 0x40), false);
    for (PlotWidget* p : {windDirPlot, windSpdPlot}) {
        p->setLegendVisible(false);
        p->setChannelInLegend(0, false);
    }
    // The two height axes move together.
    connect(windDirPlot, &PlotWidget::verticalRangeChanged, this, [this](double min, double span) {
        if (m_coupling)
            return;
        m_coupling = true;
        windSpdPlot->setYRange(min, span);
        m_coupling = false;
    });
    connect(windSpdPlot, &PlotWidget::verticalRangeChanged, this, [this](double min, double span) {
        if (m_coupling)
            return;
        m_coupling = true;
        windDirPlot->setYRange(min, span);
        m_coupling = false;
    });
    connect(windDirPlot, &PlotWidget::toolbarClicked, this, [this](const QString& button) {
        if (button == "fit")
            windAxisRule();
    });
    resize(700, 560);
}

void TwindPlotFrm::clearPlots()
{
    lblTitle->setText("Wind Data");
    windDirPlot->clearData();
    windSpdPlot->clearData();
    setTickSteps(*windDirPlot, kDirSteps);
    setTickSteps(*windSpdPlot, kSpdSteps);
}

void TwindPlotFrm::setShowAll(bool on)
{
    m_showAll = on;
    windDirPlot->setChannelVisible(1, on);
    windSpdPlot->setChannelVisible(1, on);
    windDirPlot->setChannelInLegend(1, false);
    windSpdPlot->setChannelInLegend(1, false);
    windAxisRule();
}

void TwindPlotFrm::windAxisRule()
{
    // The span comes from the top of the data, not of the fitted axis with its margin.
    const auto speeds = windSpdPlot->dataRange(true);
    const double top = speeds ? speeds->second : windSpdPlot->xMin() + windSpdPlot->xSpan();
    double span = 5.0 * std::floor(top * 1.02 * 0.2 + 0.5);
    if (span > 500.0)
        span = 500.0;
    if (span <= 0.0)
        span = 5.0;
    windSpdPlot->setXRange(0.0, span);
    windSpdPlot->fitVertical();
    windDirPlot->setXRange(0.0, 360.0);
    windDirPlot->fitVertical();
}

void TwindPlotFrm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    windAxisRule();
}

void TwindPlotFrm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // An even width gives the two plots equal halves.
    if (width() % 2 != 0) {
        resize(width() - 1, height());
        return;
    }
    const int titleHeight = lblTitle->sizeHint().height() + 4;
    lblTitle->setGeometry(0, 2, width(), titleHeight - 4);
    const int half = width() / 2;
    windDirPlot->setGeometry(0, titleHeight, half, height() - titleHeight);
    windSpdPlot->setGeometry(half, titleHeight, half, height() - titleHeight);
}

void fillPlots(const std::vector<PlotPoint>& points, TsfcPlotFrm& sfc, TfltPlotFrm& flt, TwindPlotFrm& wind)
{
    PlotWidget* const plots[] = {sfc.plot(), flt.plot(), wind.windDirPlot, wind.windSpdPlot};
    // Channel by channel, so the axes and an operator's zoom stay as they are.
    for (PlotWidget* p : plots) {
        for (int ch = 0; ch < p->channelCount(); ++ch)
            p->clearChannel(ch);
    }
    // Each channel's points in a block of their own; the channels are then
    // filled in the order of their last point, so every plot ends on the
    // point it would have ended on one by one.
    constexpr std::size_t kChannels = 256;
    constexpr std::uint16_t kNone = 0xFFFF;
    std::vector<std::uint16_t> blockOfPoint(points.size(), kNone);
    std::vector<std::size_t> counts(4 * kChannels, 0);
    std::vector<std::size_t> last(4 * kChannels, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PlotPoint& p = points[i];
        const int plot = p.plot == ProcPlotId::Surface         ? 0
                         : p.plot == ProcPlotId::Flight        ? 1
                         : p.plot == ProcPlotId::WindDirection ? 2
                         : p.plot == ProcPlotId::WindSpeed     ? 3
                                                               : -1;
        if (plot < 0 || p.channel < 0 || static_cast<std::size_t>(p.channel) >= kChannels ||
            p.channel >= plots[plot]->channelCount())
            continue;
        const std::size_t k = static_cast<std::size_t>(plot) * kChannels + static_cast<std::size_t>(p.channel);
        blockOfPoint[i] = static_cast<std::uint16_t>(k);
        ++counts[k];
        last[k] = i;
    }
    std::vector<std::vector<std::pair<double, double>>> blocks(4 * kChannels);
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (counts[k] > 0) {
            blocks[k].reserve(counts[k]);
            order.push_back(k);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (blockOfPoint[i] != kNone)
            blocks[blockOfPoint[i]].emplace_back(points[i].x, points[i].y);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return last[a] < last[b]; });
    for (const std::size_t k : order)
        plots[k / kChannels]->addPoints(static_cast<int>(k % kChannels), blocks[k]);
    // The new data are shown whole unless the operator has zoomed.
    for (ChannelWindow* w : {static_cast<ChannelWindow*>(&sfc), static_cast<ChannelWindow*>(&flt)}) {
        if (w->plot()->following())
            w->plot()->zoomToFit();
    }
    flt.showBands();
    if (wind.windDirPlot->following() && wind.windSpdPlot->following())
        wind.windAxisRule();
}

void fillClimatology(const ClimatologyPlot& plot, TfltPlotFrm& flt)
{
    ClimatologyOverlay& overlay = *flt.climatology();
    for (const auto& [band, series] : {std::pair{PlotChannel::kFltClimatologyOzone, &plot.ozone},
                                       std::pair{PlotChannel::kFltClimatologyTemperature, &plot.temperature}}) {
        std::vector<std::pair<double, double>> outline, median;
        for (const PlotPoint& p : plot.points) {
            if (p.plot == ProcPlotId::Flight && p.channel == band)
                outline.emplace_back(p.x, p.y);
            else if (p.plot == ProcPlotId::Flight && p.channel == band + 1)
                median.emplace_back(p.x, p.y);
        }
        overlay.setQuantity(band, outline, median,
                            outline.empty() ? QString() : QString::fromStdString(climatologyBasisText(*series)));
    }
    flt.showBands();
    if (flt.plot()->following())
        flt.plot()->zoomToFit();
}

} // namespace oz
