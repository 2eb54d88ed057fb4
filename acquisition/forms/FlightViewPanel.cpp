#include "FlightViewPanel.h"

#include "AcquisitionEngine.h"
#include "FlightWatch.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace oz {

namespace {

constexpr const char* kNoValue = "\u2014";
constexpr int kRingSegments = 120;

struct NumberRow {
    const char* caption;
    const char* format;
    const char* unit;
};
// In the order of FlightViewPanel::numbers.
constexpr std::array<NumberRow, FlightViewPanel::kNumberCount> kNumberRows{{
    {"Pressure", "%.1f", "hPa"},
    {"Temperature", "%.1f", "\u00b0C"},
    {"Humidity", "%.0f", "%"},
    {"Height", "%.0f", "m"},
    {"Ascent rate", "%.1f", "m/s"},
    {"Range", "%.1f", "km"},
    {"Elevation", "%.1f", "\u00b0"},
}};

QString valueText(double v, const char* format, const char* unit)
{
    if (!std::isfinite(v))
        return QString::fromUtf8(kNoValue);
    return QString::asprintf(format, v) + ' ' + QString::fromUtf8(unit);
}

// Pressure keeps three figures high up, where a tenth of a hectopascal is a kilometre.
QString pressureText(double hPa)
{
    return valueText(hPa, std::isfinite(hPa) && hPa < 10.0 ? "%.2f" : "%.1f", "hPa");
}

QString clockText(double dateTime)
{
    return QString::fromStdString(formatClockText(dateTime));
}

QString ageText(const StreamAge& a)
{
    switch (a.level) {
    case StreamLevel::NoFix:
        return QStringLiteral("no fix");
    case StreamLevel::Absent:
        return QString::fromUtf8(kNoValue);
    default:
        break;
    }
    if (a.age < 100.0)
        return QStringLiteral("%1 s").arg(static_cast<int>(std::floor(std::max(a.age, 0.0))));
    return QStringLiteral("%1 min").arg(static_cast<int>(std::floor(a.age / 60.0)));
}

QString latLonText(double lat, double lon)
{
    return QStringLiteral("%1\u00b0 %2, %3\u00b0 %4")
        .arg(std::fabs(lat), 0, 'f', 4)
        .arg(lat < 0 ? 'S' : 'N')
        .arg(std::fabs(lon), 0, 'f', 4)
        .arg(lon < 0 ? 'W' : 'E');
}

QCPCurve* markerCurve(QCustomPlot* plot, QCPScatterStyle::ScatterShape shape, const QColor& colour, double size)
{
    auto* c = new QCPCurve(plot->xAxis, plot->yAxis);
    c->setLineStyle(QCPCurve::lsNone);
    c->setScatterStyle(QCPScatterStyle(shape, QPen(colour, 2.0), QBrush(colour.lighter(150)), size));
    return c;
}

// Where a marker's name goes: launch below, landing above, burst to the
// right. The launch and an early landing prediction lie at one place.
enum class LabelSide { Below, Above, Right };

void alignLabel(QCPItemText* label, LabelSide side, Qt::Alignment horizontal)
{
    switch (side) {
    case LabelSide::Below:
        label->setPositionAlignment(horizontal | Qt::AlignTop);
        label->setPadding(QMargins(0, 9, 0, 0));
        break;
    case LabelSide::Above:
        label->setPositionAlignment(horizontal | Qt::AlignBottom);
        label->setPadding(QMargins(0, 0, 0, 9));
        break;
    case LabelSide::Right:
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setPadding(QMargins(11, 0, 0, 0));
        break;
    }
}

QRectF labelRect(const QCPItemText* label)
{
    return QRectF(label->topLeft->pixelPosition(), label->bottomRight->pixelPosition()).normalized();
}

// A name near the edge of the plot goes to the side of its marker that keeps
// it whole ("aunch" at the left edge otherwise).
void keepInside(QCPItemText* label, LabelSide side, const QRectF& area)
{
    alignLabel(label, side, Qt::AlignHCenter);
    if (!label->visible())
        return;
    QRectF r = labelRect(label);
    if (side == LabelSide::Right) {
        if (r.right() > area.right()) {
            label->setPositionAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setPadding(QMargins(0, 0, 11, 0));
        }
        return;
    }
    if (side == LabelSide::Below && r.bottom() > area.bottom())
        alignLabel(label, LabelSide::Above, Qt::AlignHCenter);
    else if (side == LabelSide::Above && r.top() < area.top())
        alignLabel(label, LabelSide::Below, Qt::AlignHCenter);
    const LabelSide now = label->positionAlignment().testFlag(Qt::AlignTop) ? LabelSide::Below : LabelSide::Above;
    r = labelRect(label);
    if (r.left() < area.left())
        alignLabel(label, now, Qt::AlignLeft);
    else if (r.right() > area.right())
        alignLabel(label, now, Qt::AlignRight);
}

QCPItemText* markerLabel(QCustomPlot* plot, const QString& text, const QColor& colour, LabelSide side)
{
    auto* label = new QCPItemText(plot);
    label->setText(text);
    label->setColor(colour);
    label->position->setType(QCPItemPosition::ptPlotCoords);
    alignLabel(label, side, Qt::AlignHCenter);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setVisible(false);
    return label;
}

} // namespace

FlightViewPanel::FlightViewPanel(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint)
{
    setObjectName("FlightViewPanel");
    setWindowTitle("Flight View");

    alarmBanner = new QLabel;
    alarmBanner->setObjectName("alarmBanner");
    alarmBanner->setWordWrap(true);
    alarmBanner->setAutoFillBackground(true);
    alarmBanner->setMargin(6);
    QPalette bannerColours = alarmBanner->palette();
    bannerColours.setColor(QPalette::Window, QColor(0xc0, 0x00, 0x00));
    bannerColours.setColor(QPalette::WindowText, Qt::white);
    alarmBanner->setPalette(bannerColours);
    QFont bannerFont = alarmBanner->font();
    bannerFont.setBold(true);
    alarmBanner->setFont(bannerFont);
    alarmBanner->hide();

    auto* numbersBox = new QGroupBox("Now");
    auto* grid = new QGridLayout(numbersBox);
    grid->setVerticalSpacing(2);
    grid->setHorizontalSpacing(12);
    QFont valueFont = font();
    valueFont.setBold(true);
    valueFont.setPointSizeF(valueFont.pointSizeF() * 1.15);
    for (int i = 0; i < kNumberCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        grid->addWidget(new QLabel(kNumberRows[row].caption), i, 0);
        numbers[row] = new QLabel;
        numbers[row]->setFont(valueFont);
        numbers[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(numbers[row], i, 1, 1, 2);
    }
    for (int s = 0; s < kViewOzonesondes; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        const int row = kNumberCount + s;
        ozoneCaptions[slot] = new QLabel(QStringLiteral("Ozone %1").arg(s + 1));
        ozonePressure[slot] = new QLabel;
        cellCurrent[slot] = new QLabel;
        for (QLabel* l : {ozonePressure[slot], cellCurrent[slot]}) {
            l->setFont(valueFont);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addWidget(ozoneCaptions[slot], row, 0);
        grid->addWidget(ozonePressure[slot], row, 1);
        grid->addWidget(cellCurrent[slot], row, 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* agesBox = new QGroupBox("Data age");
    auto* agesRow = new QHBoxLayout(agesBox);
    agesRow->setSpacing(4);
    for (int i = 0; i < kStreamCount; ++i) {
        QLabel* chip = new QLabel;
        chip->setObjectName(QStringLiteral("age%1").arg(i));
        chip->setAlignment(Qt::AlignCenter);
        chip->setAutoFillBackground(true);
        chip->setMargin(3);
        chip->setMinimumWidth(56);
        ages[static_cast<std::size_t>(i)] = chip;
        agesRow->addWidget(chip);
    }

    auto* milestones = new QGroupBox("Launch and burst");
    auto* ml = new QVBoxLayout(milestones);
    launchText = new QLabel;
    burstText = new QLabel;
    for (QLabel* l : {launchText, burstText})
        ml->addWidget(l);

    auto* eventsBox = new QGroupBox("Events");
    auto* el = new QVBoxLayout(eventsBox);
    events = new QListWidget;
    events->setObjectName("events");
    events->setSelectionMode(QAbstractItemView::NoSelection);
    events->setFocusPolicy(Qt::NoFocus);
    // A long line (the Start's configuration) is cut at the edge, its tooltip
    // holds it whole; a scroll bar would take a row of the few there are.
    events->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    events->setFixedHeight(events->fontMetrics().lineSpacing() * 7 + 6);
    el->addWidget(events);

    auto* left = new QVBoxLayout;
    left->addWidget(numbersBox);
    left->addWidget(agesBox);
    left->addWidget(milestones);
    left->addStretch(1);

    auto* trackBox = new QGroupBox("Track");
    auto* tl = new QVBoxLayout(trackBox);
    track = new QCustomPlot;
    track->setObjectName("track");
    // Small enough that the workspace fits a laptop's screen; it grows with it.
    track->setMinimumSize(280, 240);
    buildTrackPlot();
    predictionText = new QLabel;
    predictionText->setObjectName("prediction");
    predictionText->setWordWrap(true);
    tl->addWidget(track, 1);
    tl->addWidget(predictionText);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 0);
    columns->addWidget(trackBox, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(alarmBanner);
    outer->addLayout(columns, 1);
    outer->addWidget(eventsBox);

    clearFlightView();
    resize(820, 620);
}

void FlightViewPanel::buildTrackPlot()
{
    track->xAxis->setLabel("East (km)");
    track->yAxis->setLabel("North (km)");
    const QPen ringPen(QColor(0xa0, 0xa0, 0xa0), 1.0, Qt::DashLine);
    for (std::size_t i = 0; i < m_rings.size(); ++i) {
        m_rings[i] = new QCPCurve(track->xAxis, track->yAxis);
        m_rings[i]->setPen(ringPen);
        m_rings[i]->setVisible(false);
        m_ringLabels[i] = new QCPItemText(track);
        m_ringLabels[i]->setColor(QColor(0x80, 0x80, 0x80));
        m_ringLabels[i]->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_ringLabels[i]->position->setType(QCPItemPosition::ptPlotCoords);
        m_ringLabels[i]->setVisible(false);
    }
    auto* station = markerCurve(track, QCPScatterStyle::ssCrossSquare, Qt::black, 9);
    station->addData(0.0, 0.0);
    m_ascent = new QCPCurve(track->xAxis, track->yAxis);
    m_ascent->setPen(QPen(QColor(0x15, 0x65, 0xc0), 2.0));
    m_descent = new QCPCurve(track->xAxis, track->yAxis);
    m_descent->setPen(QPen(QColor(0xe6, 0x51, 0x00), 2.0));
    m_ascent->setName("Ascent");
    m_descent->setName("Descent");
    m_launch = markerCurve(track, QCPScatterStyle::ssTriangle, QColor(0x2e, 0x7d, 0x32), 11);
    m_burst = markerCurve(track, QCPScatterStyle::ssStar, QColor(0xc6, 0x28, 0x28), 14);
    m_landing = markerCurve(track, QCPScatterStyle::ssCircle, QColor(0x6a, 0x1b, 0x9a), 12);
    m_launchLabel = markerLabel(track, "Launch", QColor(0x2e, 0x7d, 0x32), LabelSide::Below);
    m_burstLabel = markerLabel(track, "Burst", QColor(0xc6, 0x28, 0x28), LabelSide::Right);
    m_landingLabel = markerLabel(track, "Landing", QColor(0x6a, 0x1b, 0x9a), LabelSide::Above);
    // The legend names the two track colours only.
    track->legend->clearItems();
    track->legend->addItem(new QCPPlottableLegendItem(track->legend, m_ascent));
    track->legend->addItem(new QCPPlottableLegendItem(track->legend, m_descent));
    track->legend->setVisible(true);
    track->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignLeft);
    connect(track, &QCustomPlot::afterLayout, this, &FlightViewPanel::keepAspect);
}

// Closing only hides it: the workspace's View menu, or the next alarm, brings it back.
void FlightViewPanel::closeEvent(QCloseEvent* e)
{
    e->ignore();
    hide();
}

QColor FlightViewPanel::levelBackground(StreamLevel level)
{
    switch (level) {
    case StreamLevel::Fresh:
        return {0x2e, 0x7d, 0x32};
    case StreamLevel::Amber:
    case StreamLevel::NoFix:
        return {0xff, 0xb3, 0x00};
    case StreamLevel::Red:
        return {0xc6, 0x28, 0x28};
    case StreamLevel::Absent:
        break;
    }
    return {0xe0, 0xe0, 0xe0};
}

QColor FlightViewPanel::levelForeground(StreamLevel level)
{
    switch (level) {
    case StreamLevel::Amber:
    case StreamLevel::NoFix:
        return Qt::black;
    case StreamLevel::Absent:
        return {0x90, 0x90, 0x90};
    default:
        break;
    }
    return Qt::white;
}

QString FlightViewPanel::streamName(Stream stream)
{
    switch (stream) {
    case Stream::Ptu:
        return QStringLiteral("PTU");
    case Stream::Gps:
        return QStringLiteral("GPS");
    default:
        break;
    }
    return QStringLiteral("O3 %1").arg(static_cast<int>(stream) - static_cast<int>(Stream::Ozone1) + 1);
}

void FlightViewPanel::liveNumbers(const LiveNumbers& n)
{
    m_numbers = n;
    numbers[0]->setText(pressureText(n.pressure));
    const std::array<double, kNumberCount> values{n.pressure,   n.temperature, n.humidity, n.height,
                                                  n.ascentRate, n.range,       n.elevation};
    for (std::size_t i = 1; i < values.size(); ++i)
        numbers[i]->setText(valueText(values[i], kNumberRows[i].format, kNumberRows[i].unit));
    for (std::size_t s = 0; s < kViewOzonesondes; ++s) {
        const bool on = n.ozonesonde[s];
        ozoneCaptions[s]->setVisible(on);
        ozonePressure[s]->setVisible(on);
        cellCurrent[s]->setVisible(on);
        ozonePressure[s]->setText(valueText(n.ozonePressure[s], "%.2f", "mPa"));
        cellCurrent[s]->setText(valueText(n.cellCurrent[s], "%.3f", "\u00b5A"));
    }
}

void FlightViewPanel::clearNumbers()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    m_numbers = LiveNumbers{nan, nan, nan, nan, nan, nan, nan, {}, {}, {}};
    for (QLabel* l : numbers)
        l->setText(QString::fromUtf8(kNoValue));
    for (std::size_t s = 0; s < kViewOzonesondes; ++s) {
        ozonePressure[s]->setText(QString::fromUtf8(kNoValue));
        cellCurrent[s]->setText(QString::fromUtf8(kNoValue));
        // The first sonde's row stands for all until the flight says which slots hold one.
        ozoneCaptions[s]->setVisible(s == 0);
        ozonePressure[s]->setVisible(s == 0);
        cellCurrent[s]->setVisible(s == 0);
    }
}

void FlightViewPanel::streamAges(const StreamAges& a)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        QLabel* chip = ages[i];
        const StreamLevel level = a[i].level;
        chip->setText(streamName(static_cast<Stream>(i)) + '\n' + ageText(a[i]));
        QPalette p = chip->palette();
        p.setColor(QPalette::Window, levelBackground(level));
        p.setColor(QPalette::WindowText, levelForeground(level));
        chip->setPalette(p);
        // An ozonesonde slot the flight does not use takes no room; the
        // radiosonde's streams stay, greyed, so a missing GPS is seen.
        chip->setVisible(level != StreamLevel::Absent || i < static_cast<std::size_t>(Stream::Ozone1));
    }
}

void FlightViewPanel::clearAges()
{
    StreamAges none{};
    streamAges(none);
}

void FlightViewPanel::streamAlarm(Stream stream, bool active, const std::string& text)
{
    if (active)
        m_alarms[stream] = QString::fromStdString(text);
    else
        m_alarms.erase(stream);
    showAlarms();
}

void FlightViewPanel::showAlarms()
{
    QStringList lines;
    for (const auto& [stream, text] : m_alarms)
        lines << (text.isEmpty() ? streamName(stream) + QStringLiteral(": no data") : text);
    alarmBanner->setText(lines.join('\n'));
    alarmBanner->setVisible(!lines.isEmpty());
}

QString FlightViewPanel::alarmText() const
{
    return alarmBanner->isVisibleTo(this) ? alarmBanner->text() : QString();
}

void FlightViewPanel::flightEvent(const FlightEvent& e)
{
    const QString text = QString::fromStdString(e.text);
    // The words of the event log, with the time of day.
    const QString line = clockText(e.time) + "  " + QString::fromStdString(eventText(e));
    // A prediction replaces the one just before it: a new one comes every
    // wind interval and would push launch, burst and alarms out of sight.
    const int kindRole = Qt::UserRole;
    if (e.kind == FlightEventKind::Prediction && events->count() > 0 &&
        events->item(events->count() - 1)->data(kindRole).toInt() == static_cast<int>(FlightEventKind::Prediction))
        delete events->takeItem(events->count() - 1);
    auto* item = new QListWidgetItem(line);
    item->setData(kindRole, static_cast<int>(e.kind));
    item->setToolTip(line);
    if (e.kind == FlightEventKind::Alarm || e.kind == FlightEventKind::PortLost)
        item->setForeground(QColor(0xc0, 0x00, 0x00));
    if (e.kind == FlightEventKind::Launch || e.kind == FlightEventKind::Burst) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    events->addItem(item);
    while (events->count() > kEventRows)
        delete events->takeItem(0);
    events->scrollToBottom();

    // The engine's own words where it gives them, else the newest pressure and height.
    const QString where = !text.isEmpty() ? text
                                          : QStringLiteral("at %1, %2")
                                                .arg(pressureText(m_numbers.pressure))
                                                .arg(valueText(m_numbers.height, "%.0f", "m"));
    // A text that starts with its own time is not given a second one.
    static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
    const QString milestone = timed.match(where).hasMatch() ? where : clockText(e.time) + "  " + where;
    if (e.kind == FlightEventKind::Launch) {
        launchText->setText("Launch  " + milestone);
        m_launched = true;
        setMarker(m_launch, m_launchLabel, m_lastPoint.value_or(QPointF(0.0, 0.0)));
        track->replot(QCustomPlot::rpQueuedReplot);
    } else if (e.kind == FlightEventKind::Burst) {
        burstText->setText("Burst  " + milestone);
        if (!m_burstSeen && m_lastPoint) {
            m_burstSeen = true;
            setMarker(m_burst, m_burstLabel, m_lastPoint);
            track->replot(QCustomPlot::rpQueuedReplot);
        }
    }
}

void FlightViewPanel::setMarker(QCPCurve* marker, QCPItemText* label, std::optional<QPointF> at)
{
    marker->data()->clear();
    label->setVisible(at.has_value());
    if (!at)
        return;
    marker->addData(at->x(), at->y());
    label->position->setCoords(at->x(), at->y());

    m_east0 = std::min(m_east0, at->x());
    m_east1 = std::max(m_east1, at->x());
    m_north0 = std::min(m_north0, at->y());
    m_north1 = std::max(m_north1, at->y());
    m_farthest = std::max(m_farthest, std::hypot(at->x(), at->y()));
    fitTrack();
}

void FlightViewPanel::trackPoint(const TrackPoint& p)
{
    if (!std::isfinite(p.east) || !std::isfinite(p.north))
        return;
    // The first point of the descent is where the balloon burst, unless the
    // burst event has placed it already.
    if (p.descent && !m_burstSeen && m_lastPoint) {
        m_burstSeen = true;
        setMarker(m_burst, m_burstLabel, m_lastPoint);
    }
    QCPCurve* curve = p.descent ? m_descent : m_ascent;
    // The descent starts where the ascent ended, so the track has no gap.
    if (p.descent && m_descent->dataCount() == 0 && m_lastPoint)
        curve->addData(m_lastPoint->x(), m_lastPoint->y());
    curve->addData(p.east, p.north);
    m_lastPoint = QPointF(p.east, p.north);
    m_east0 = std::min(m_east0, p.east);
    m_east1 = std::max(m_east1, p.east);
    m_north0 = std::min(m_north0, p.north);
    m_north1 = std::max(m_north1, p.north);
    m_farthest = std::max(m_farthest, std::hypot(p.east, p.north));
    fitTrack();
    track->replot(QCustomPlot::rpQueuedReplot);
}

void FlightViewPanel::landingPrediction(const LandingPrediction& p)
{
    // A prediction made before the landing was seen does not move it back.
    if (m_landed)
        return;
    setMarker(m_landing, m_landingLabel, QPointF(p.east, p.north));
    predictionText->setText(QStringLiteral("Predicted landing %1\n%2 km from the station, bearing %3\u00b0 (at %4)")
                                .arg(latLonText(p.lat, p.lon))
                                .arg(p.distance, 0, 'f', 1)
                                .arg(std::lround(p.bearing) % 360)
                                .arg(clockText(p.madeAt)));
    track->replot(QCustomPlot::rpQueuedReplot);
}

void FlightViewPanel::landed(const Landing& l)
{
    m_landed = true;
    if (l.located) {
        m_landingLabel->setText("Landed");
        setMarker(m_landing, m_landingLabel, QPointF(l.east, l.north));
        predictionText->setText(QStringLiteral("Landed at %1  %2\n%3 km from the station, bearing %4\u00b0")
                                    .arg(clockText(l.time))
                                    .arg(latLonText(l.lat, l.lon))
                                    .arg(l.distance, 0, 'f', 1)
                                    .arg(std::lround(l.bearing) % 360));
    } else {
        predictionText->setText(QStringLiteral("Landed at %1 (no GPS position)").arg(clockText(l.time)));
    }
    track->replot(QCustomPlot::rpQueuedReplot);
}

void FlightViewPanel::endOfAcquisition()
{
    clearAges();
    m_alarms.clear();
    showAlarms();
}

void FlightViewPanel::clearFlightView()
{
    m_landed = false;
    m_landingLabel->setText("Landing");
    clearNumbers();
    clearAges();
    m_alarms.clear();
    showAlarms();
    launchText->setText("Launch  " + QString::fromUtf8(kNoValue));
    burstText->setText("Burst  " + QString::fromUtf8(kNoValue));
    events->clear();
    m_ascent->data()->clear();
    m_descent->data()->clear();
    m_lastPoint.reset();
    m_launched = false;
    m_burstSeen = false;
    m_east0 = m_east1 = m_north0 = m_north1 = m_farthest = 0.0;
    setMarker(m_launch, m_launchLabel, std::nullopt);
    setMarker(m_burst, m_burstLabel, std::nullopt);
    setMarker(m_landing, m_landingLabel, std::nullopt);
    predictionText->setText("Predicted landing " + QString::fromUtf8(kNoValue));
    fitTrack();
    track->replot(QCustomPlot::rpQueuedReplot);
}

namespace {

std::optional<QPointF> markerAt(const QCPCurve* c)
{
    if (c->dataCount() == 0)
        return std::nullopt;
    const QCPCurveData& d = *c->data()->constBegin();
    return QPointF(d.key, d.value);
}

} // namespace

std::array<QRectF, 3> FlightViewPanel::markerLabelRects() const
{
    std::array<QRectF, 3> rects;
    const std::array<QCPItemText*, 3> labels{m_launchLabel, m_burstLabel, m_landingLabel};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The box of the text itself, without the padding towards the marker.
        const QMargins pad = labels[i]->padding();
        rects[i] = QRectF(labels[i]->topLeft->pixelPosition(), labels[i]->bottomRight->pixelPosition())
                       .normalized()
                       .adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom());
    }
    return rects;
}

std::vector<QRectF> FlightViewPanel::ringLabelRects() const
{
    std::vector<QRectF> rects;
    for (const QCPItemText* label : m_ringLabels)
        if (label->visible())
            rects.push_back(labelRect(label));
    return rects;
}

QString FlightViewPanel::landingLabelText() const
{
    return m_landingLabel->text();
}

int FlightViewPanel::ascentPointCount() const
{
    return m_ascent->dataCount();
}

int FlightViewPanel::descentPointCount() const
{
    return m_descent->dataCount();
}

std::optional<QPointF> FlightViewPanel::launchMarker() const
{
    return markerAt(m_launch);
}

std::optional<QPointF> FlightViewPanel::burstMarker() const
{
    return markerAt(m_burst);
}

std::optional<QPointF> FlightViewPanel::landingMarker() const
{
    return markerAt(m_landing);
}

// Rings out to the farthest thing shown, one ring at least.
void FlightViewPanel::updateRings(double extent)
{
    const int wanted = std::clamp(static_cast<int>(std::ceil(extent / kRingStep)), 1, static_cast<int>(m_rings.size()));
    if (wanted == m_ringCount)
        return;
    m_ringCount = wanted;
    for (int i = 0; i < static_cast<int>(m_rings.size()); ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool on = i < wanted;
        m_rings[k]->setVisible(on);
        m_ringLabels[k]->setVisible(on);
        if (!on || m_rings[k]->dataCount() > 0)
            continue;
        const double r = kRingStep * (i + 1);
        QVector<double> t, x, y;
        for (int j = 0; j <= kRingSegments; ++j) {
            const double a = 2.0 * std::numbers::pi * j / kRingSegments;
            t << j;
            x << r * std::sin(a);
            y << r * std::cos(a);
        }
        m_rings[k]->setData(t, x, y);
        m_ringLabels[k]->setText(QStringLiteral("%1 km").arg(r, 0, 'f', 0));
    }
}

// Equal kilometres both ways, everything in view with a margin, the station
// always included.
void FlightViewPanel::fitTrack()
{
    updateRings(m_farthest);
    m_half = std::max({(m_east1 - m_east0) / 2.0, (m_north1 - m_north0) / 2.0, kRingStep}) * 1.15;
    m_centre = QPointF((m_east0 + m_east1) / 2.0, (m_north0 + m_north1) / 2.0);
    keepAspect();
}

// After each layout step, when the data area's size is known.
void FlightViewPanel::keepAspect()
{
    track->xAxis->setRange(m_centre.x() - m_half, m_centre.x() + m_half);
    track->yAxis->setRange(m_centre.y() - m_half, m_centre.y() + m_half);
    const QRect area = track->axisRect()->rect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Widen whichever axis has room to spare, so nothing is cut off.
    if (area.width() >= area.height())
        track->xAxis->setScaleRatio(track->yAxis, 1.0);
    else
        track->yAxis->setScaleRatio(track->xAxis, 1.0);
    placeLabels();
}

// Ring names along one of eight lines out of the station: the one that keeps
// the most names whole in view and stays off the track (which runs towards
// the middle of the view); every n-th ring when the rings lie closer than a name.
void FlightViewPanel::placeLabels()
{
    const QRectF area = track->axisRect()->rect();
    const bool centred = std::hypot(m_centre.x(), m_centre.y()) < 0.1 * m_half;
    const double trackAngle = std::atan2(m_centre.x(), m_centre.y());
    const QFontMetrics fm(m_ringLabels[0]->font());
    const double width = fm.horizontalAdvance(QStringLiteral("000 km"));
    auto layOut = [&](double angle, bool show) {
        const double east = std::sin(angle);
        const double north = std::cos(angle);
        const double step = std::hypot(track->xAxis->coordToPixel(kRingStep * east) - track->xAxis->coordToPixel(0.0),
                                       track->yAxis->coordToPixel(kRingStep * north) - track->yAxis->coordToPixel(0.0));
        // Two names this far apart along the line are clear of each other one way or the other.
        const double apart = std::min(std::fabs(east) > 1e-6 ? (width + 4.0) / std::fabs(east) : 1e9,
                                      std::fabs(north) > 1e-6 ? (fm.height() + 2.0) / std::fabs(north) : 1e9);
        const int every = step > 0 ? std::max(1, static_cast<int>(std::ceil(apart / step))) : 1;
        int shown = 0;
        for (int i = 0; i < m_ringCount; ++i) {
            QCPItemText* label = m_ringLabels[static_cast<std::size_t>(i)];
            const double r = kRingStep * (i + 1);
            label->position->setCoords(r * east, r * north);
            const bool on = (i + 1) % every == 0 && area.contains(labelRect(label));
            shown += on ? 1 : 0;
            if (show)
                label->setVisible(on);
        }
        return shown;
    };
    double best = 0.0;
    int bestScore = -1000;
    for (int k = 0; k < 8; ++k) {
        const double angle = k * std::numbers::pi / 4.0;
        double off = std::fabs(std::remainder(angle - trackAngle, 2.0 * std::numbers::pi));
        int score = layOut(angle, false) * 2;
        if (!centred && off < std::numbers::pi / 4.0)
            score -= 1; // a name on the track only when no other line shows as many
        if (!centred && off < std::numbers::pi / 6.0)
            score -= 2;
        if (score > bestScore) {
            bestScore = score;
            best = angle;
        }
    }
    layOut(best, true);
    keepInside(m_launchLabel, LabelSide::Below, area);
    keepInside(m_burstLabel, LabelSide::Right, area);
    keepInside(m_landingLabel, LabelSide::Above, area);
}

} // namespace oz
