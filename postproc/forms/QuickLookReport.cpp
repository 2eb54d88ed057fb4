#include "QuickLookReport.h"

#include <QApplication>
#include <QBuffer>
#include <QMetaObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <qcustomplot.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <iostream>
#include <thread>

#include <malloc.h>

#include <png.h>
#include <unistd.h>

#include "Batch.h"
#include "WholeFile.h"

namespace oz {

namespace {

constexpr int kMargin = 50;
const QColor kTemperatureColour(200, 30, 30);
const QColor kThermalColour(30, 60, 200);
const QColor kOzoneTropopauseColour(0, 110, 50);
const QColor kOzoneColours[] = {QColor(0, 130, 60), QColor(0, 110, 180), QColor(140, 60, 170), QColor(150, 120, 0)};
const QColor kOzoneBand(120, 200, 120, 90);
const QColor kTemperatureBand(240, 150, 150, 90);

// Pixel sizes, not points: QCustomPlot measures its labels with the screen's
// metrics, so only pixel sizes lay out alike on the PDF and on the image.
QFont pageFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

const QList<double> kPressureTicks = {1000, 700, 500, 300, 200, 100, 70, 50, 30, 20, 10, 7, 5, 3, 2, 1};

void styleAxis(QCPAxis* axis, const QString& label, const QColor& colour = Qt::black)
{
    axis->setVisible(true);
    axis->setLabel(label);
    axis->setLabelFont(pageFont(16));
    axis->setTickLabelFont(pageFont(14));
    axis->setLabelColor(colour);
    axis->setTickLabelColor(colour);
    axis->setBasePen(QPen(colour));
    axis->setTickPen(QPen(colour));
    axis->setSubTickPen(QPen(colour));
    axis->grid()->setSubGridVisible(false);
    axis->grid()->setPen(QPen(QColor(210, 210, 210), 0, Qt::DotLine));
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->setNumberFormat(QStringLiteral("g"));
    axis->setNumberPrecision(5);
}

// Pressure upwards: a log axis with 1000 hPa at the bottom.
void pressureAxis(QCPAxis* axis, const QuickLook& q, bool labelled)
{
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setRangeReversed(true);
    const double ground = q.groundPressure > 0.0 ? std::max(q.groundPressure * 1.03, 100.0) : 1050.0;
    const double top = q.topPressure > 0.0 ? std::max(std::min(q.topPressure * 0.9, ground / 10.0), 1.0) : 5.0;
    axis->setRange(top, std::min(ground, 1100.0));
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    for (const double p : kPressureTicks)
        ticker->addTick(p, labelled ? QString::number(p) : QString());
    axis->setTicker(ticker);
    styleAxis(axis, labelled ? QStringLiteral("Pressure (hPa)") : QString());
    axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
    // The same top and bottom margins on the three plots side by side, with or
    // without a top axis, so one pressure lies at one height across the page.
    QCPAxisRect* rect = axis->axisRect();
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMargins(QMargins(0, 72, 0, 66));
}

QCPCurve* curve(QCPAxis* key, QCPAxis* value, const std::vector<QuickLookPoint>& points, const QPen& pen)
{
    auto* c = new QCPCurve(key, value);
    QVector<double> t, x, y;
    t.reserve(points.size());
    x.reserve(points.size());
    y.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        t.push_back(static_cast<double>(i));
        x.push_back(points[i].value);
        y.push_back(points[i].pressure);
    }
    c->setData(t, x, y, true);
    c->setPen(pen);
    return c;
}

// The band's 10 to 90 % as one closed shape and its median, at the pressures themselves.
void band(QCPAxis* key, QCPAxis* value, const ClimatologySeries& series, const QColor& fill, const QColor& line)
{
    const ClimatologyPlace atPressure = [](double p) { return p; };
    const auto points = [](const std::vector<std::pair<double, double>>& outline) {
        std::vector<QuickLookPoint> out;
        for (const auto& [v, p] : outline)
            out.push_back({p, v});
        return out;
    };
    const std::vector<QuickLookPoint> outline = points(climatologyOutline(series, atPressure));
    if (outline.empty())
        return;
    QCPCurve* shape = curve(key, value, outline, Qt::NoPen);
    shape->setBrush(fill);
    curve(key, value, points(climatologyMedian(series, atPressure)), QPen(line, 1.5, Qt::DashLine));
}

// Lowest and highest value of the series (and the band), with a little room.
QCPRange valueRange(std::initializer_list<const std::vector<QuickLookPoint>*> series, double low, double high)
{
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (const auto* s : series)
        for (const QuickLookPoint& p : *s) {
            lo = any ? std::min(lo, p.value) : p.value;
            hi = any ? std::max(hi, p.value) : p.value;
            any = true;
        }
    if (!any)
        return QCPRange(low, high);
    const double pad = std::max((hi - lo) * 0.05, 1.0);
    return QCPRange(lo - pad, hi + pad);
}

void noData(QCustomPlot& plot, const QString& text)
{
    auto* label = new QCPItemText(&plot);
    label->position->setType(QCPItemPosition::ptAxisRectRatio);
    label->position->setCoords(0.5, 0.5);
    label->setText(text);
    label->setFont(pageFont(16));
    label->setColor(QColor(90, 90, 90));
}

void resetPlot(QCustomPlot& plot)
{
    plot.clearPlottables();
    plot.clearItems();
    for (QCPAxis* a : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2}) {
        a->setScaleType(QCPAxis::stLinear);
        a->setRangeReversed(false);
        a->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        a->setLabel(QString());
        a->setVisible(false);
        a->grid()->setVisible(a == plot.xAxis || a == plot.yAxis);
    }
    plot.axisRect()->setAutoMargins(QCP::msAll);
}

void paintPlot(QCustomPlot& plot, QCPPainter& painter, const QRect& area)
{
    painter.save();
    painter.translate(area.topLeft());
    plot.toPainter(&painter, area.width(), area.height());
    painter.restore();
}

void plotTitle(QPainter& painter, const QRect& area, const QString& title)
{
    painter.setFont(pageFont(18, true));
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.top() - 30, area.width(), 28), Qt::AlignLeft | Qt::AlignBottom, title);
}

// Coloured line samples with their names, left to right.
void legend(QPainter& painter, QPoint at, const std::vector<std::pair<QPen, QString>>& entries, int width)
{
    painter.setFont(pageFont(14));
    const QFontMetrics fm(painter.font());
    int x = at.x();
    int y = at.y();
    for (const auto& [pen, text] : entries) {
        const int w = 34 + fm.horizontalAdvance(text) + 18;
        if (x + w > at.x() + width) {
            x = at.x();
            y += fm.height() + 4;
        }
        if (pen.brush().style() != Qt::NoBrush && pen.widthF() > 6) {
            painter.fillRect(QRect(x, y + fm.height() / 2 - 6, 28, 12), pen.color());
        } else {
            painter.setPen(pen);
            painter.drawLine(x, y + fm.height() / 2, x + 28, y + fm.height() / 2);
        }
        painter.setPen(Qt::black);
        painter.drawText(QPoint(x + 34, y + fm.ascent()), text);
        x += w;
    }
}

// Places the tropopause labels so that none covers another: alternately at
// the right and the left edge where two lie closer than a label's height.
void tropopauses(QCustomPlot& plot, const QuickLook& q, int plotHeight)
{
    std::vector<QuickLookTropopause> sorted = q.tropopauses;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.pressure > b.pressure; });
    const QCPRange range = plot.yAxis->range();
    const double pixelsPerLn = plotHeight * 0.8 / std::log(range.upper / range.lower);
    double lastRightLn = -1e9, lastLeftLn = -1e9;
    for (const QuickLookTropopause& t : sorted) {
        if (!(t.pressure > range.lower && t.pressure < range.upper))
            continue;
        const QColor colour = t.thermal ? kThermalColour : kOzoneTropopauseColour;
        auto* line = new QCPItemLine(&plot);
        line->setPen(QPen(colour, 1.5, t.thermal ? Qt::DashLine : Qt::DashDotLine));
        for (QCPItemPosition* pos : {line->start, line->end}) {
            pos->setTypeX(QCPItemPosition::ptAxisRectRatio);
            pos->setTypeY(QCPItemPosition::ptPlotCoords);
        }
        line->start->setCoords(0.0, t.pressure);
        line->end->setCoords(1.0, t.pressure);
        const double ln = -std::log(t.pressure);
        bool right = (ln - lastRightLn) * pixelsPerLn > 22;
        if (!right && (ln - lastLeftLn) * pixelsPerLn <= 22)
            right = true; // both crowded: the right, over the line
        (right ? lastRightLn : lastLeftLn) = ln;
        auto* label = new QCPItemText(&plot);
        label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        label->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->position->setCoords(right ? 0.99 : 0.01, t.pressure);
        label->setPositionAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom);
        label->setText(qs(t.label));
        label->setFont(pageFont(14, true));
        label->setColor(colour);
        label->setBrush(QColor(255, 255, 255, 200));
        label->setPadding(QMargins(2, 0, 2, 0));
    }
}

} // namespace

QuickLookLayout quickLookLayout()
{
    QuickLookLayout l;
    const int right = kQuickLookPageWidth - kMargin;
    const int plotTop = 160;
    const int plotHeight = 780;
    l.profile = QRect(kMargin - 10, plotTop, 600, plotHeight);
    l.humidity = QRect(l.profile.right() + 6, plotTop, 220, plotHeight);
    l.wind = QRect(l.humidity.right() + 6, plotTop, right - l.humidity.right() - 6, plotHeight);
    const int lowerTop = plotTop + plotHeight + 130;
    l.track = QRect(kMargin - 10, lowerTop, 470, 500);
    l.table = QRect(l.track.right() + 30, lowerTop, right - l.track.right() - 30, kQuickLookPageHeight - lowerTop - 40);
    return l;
}

QuickLookReport::QuickLookReport() : m_plot(std::make_unique<QCustomPlot>())
{
    m_plot->setAttribute(Qt::WA_DontShowOnScreen);
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setBackground(Qt::white);
}

QuickLookReport::~QuickLookReport() = default;

void QuickLookReport::drawProfile(QCPPainter& painter, const QuickLook& q, const QRect& area)
{
    QCustomPlot& plot = *m_plot;
    resetPlot(plot);
    pressureAxis(plot.yAxis, q, true);
    styleAxis(plot.xAxis, QStringLiteral("Ozone partial pressure (mPa)"), kOzoneColours[0].darker(120));
    styleAxis(plot.xAxis2, QStringLiteral("Temperature (\u00B0C)"), kTemperatureColour);
    plot.xAxis2->grid()->setVisible(false);
    const auto edges = [](const ClimatologySeries& b) {
        std::vector<QuickLookPoint> out;
        for (std::size_t i = 0; i < b.pressure.size(); ++i)
            out.insert(out.end(), {{b.pressure[i], b.p10[i]}, {b.pressure[i], b.p90[i]}});
        return out;
    };
    const std::vector<QuickLookPoint> ozoneBand = edges(q.ozoneBand), temperatureBand = edges(q.temperatureBand);
    std::vector<const std::vector<QuickLookPoint>*> all{&ozoneBand};
    for (const QuickLookSeries& s : q.ozone)
        all.push_back(&s.points);
    double ozoneHigh = 0.0;
    for (const auto* s : all)
        for (const QuickLookPoint& p : *s)
            if (p.pressure >= plot.yAxis->range().lower)
                ozoneHigh = std::max(ozoneHigh, p.value);
    plot.xAxis->setRange(0.0, ozoneHigh > 0.0 ? ozoneHigh * 1.08 : 20.0);
    plot.xAxis2->setRange(valueRange({&q.temperature.points, &temperatureBand}, -80.0, 30.0));
    band(plot.xAxis2, plot.yAxis, q.temperatureBand, kTemperatureBand, kTemperatureColour.lighter(130));
    band(plot.xAxis, plot.yAxis, q.ozoneBand, kOzoneBand, kOzoneColours[0].lighter(130));
    curve(plot.xAxis2, plot.yAxis, q.temperature.points, QPen(kTemperatureColour, 2.0));
    for (std::size_t k = 0; k < q.ozone.size(); ++k)
        curve(plot.xAxis, plot.yAxis, q.ozone[k].points, QPen(kOzoneColours[k % 4], 2.0));
    if (q.ozone.empty() && q.temperature.points.empty())
        noData(plot, QStringLiteral("No ascent"));
    tropopauses(plot, q, area.height());
    paintPlot(plot, painter, area);
}

void QuickLookReport::drawHumidity(QCPPainter& painter, const QuickLook& q, const QRect& area)
{
    QCustomPlot& plot = *m_plot;
    resetPlot(plot);
    pressureAxis(plot.yAxis, q, false);
    styleAxis(plot.xAxis, QStringLiteral("RH (%)"));
    plot.xAxis->setRange(0.0, 100.0);
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(25.0);
    plot.xAxis->setTicker(ticker);
    curve(plot.xAxis, plot.yAxis, q.humidity.points, QPen(QColor(20, 90, 200), 2.0));
    if (q.humidity.points.empty())
        noData(plot, QStringLiteral("No humidity"));
    paintPlot(plot, painter, area);
}

void QuickLookReport::drawWind(QCPPainter& painter, const QuickLook& q, const QRect& area)
{
    QCustomPlot& plot = *m_plot;
    resetPlot(plot);
    pressureAxis(plot.yAxis, q, false);
    styleAxis(plot.xAxis, QStringLiteral("Speed (m/s)"), QColor(60, 60, 60));
    styleAxis(plot.xAxis2, QStringLiteral("Direction (\u00B0)"), QColor(150, 90, 0));
    plot.xAxis2->grid()->setVisible(false);
    const QCPRange speed = valueRange({&q.windSpeed.points}, 0.0, 20.0);
    plot.xAxis->setRange(0.0, std::max(speed.upper, 10.0));
    plot.xAxis2->setRange(0.0, 360.0);
    QSharedPointer<QCPAxisTickerFixed> degrees(new QCPAxisTickerFixed);
    degrees->setTickStep(90.0);
    plot.xAxis2->setTicker(degrees);
    QCPCurve* direction = curve(plot.xAxis2, plot.yAxis, q.windDirection.points, Qt::NoPen);
    direction->setLineStyle(QCPCurve::lsNone);
    direction->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(150, 90, 0), 4));
    curve(plot.xAxis, plot.yAxis, q.windSpeed.points, QPen(QColor(60, 60, 60), 2.0));
    if (q.windSpeed.points.empty())
        noData(plot, QStringLiteral("No winds"));
    paintPlot(plot, painter, area);
}

void QuickLookReport::drawTrack(QCPPainter& painter, const QuickLook& q, const QRect& area)
{
    if (!q.hasGps) {
        painter.setPen(QPen(QColor(150, 150, 150), 1.5));
        painter.setBrush(QColor(246, 246, 246));
        painter.drawRect(area.adjusted(60, 10, -10, -50));
        painter.setFont(pageFont(18));
        painter.setPen(QColor(70, 70, 70));
        painter.drawText(area.adjusted(60, 10, -10, -50), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("No GPS on this flight:\nno track to show"));
        return;
    }
    QCustomPlot& plot = *m_plot;
    resetPlot(plot);
    styleAxis(plot.xAxis, QStringLiteral("Longitude (\u00B0)"));
    styleAxis(plot.yAxis, QStringLiteral("Latitude (\u00B0)"));
    plot.xAxis->setTickLabelFont(pageFont(13));
    plot.yAxis->setTickLabelFont(pageFont(13));
    // East and north at one scale around the flight, the station included.
    std::vector<QuickLookPlace> places = q.track;
    for (const QuickLookPlace& p : {q.station, q.launch, q.burst, q.end})
        if (p.valid)
            places.push_back(p);
    double latLo = places.front().latitude, latHi = latLo, lonLo = places.front().longitude, lonHi = lonLo;
    for (const QuickLookPlace& p : places) {
        latLo = std::min(latLo, p.latitude);
        latHi = std::max(latHi, p.latitude);
        lonLo = std::min(lonLo, p.longitude);
        lonHi = std::max(lonHi, p.longitude);
    }
    const double midLat = (latLo + latHi) / 2.0;
    const double cosLat = std::max(std::cos(midLat * M_PI / 180.0), 0.05);
    const double plotW = area.width() - 110.0, plotH = area.height() - 90.0; // less the axes' labels
    double spanLat = std::max(latHi - latLo, 0.01) * 1.4;
    double spanLon = std::max(lonHi - lonLo, 0.01 / cosLat) * 1.4;
    if (spanLon * cosLat / plotW > spanLat / plotH)
        spanLat = spanLon * cosLat * plotH / plotW;
    else
        spanLon = spanLat / cosLat * plotW / plotH;
    plot.xAxis->setRange((lonLo + lonHi) / 2.0 - spanLon / 2.0, (lonLo + lonHi) / 2.0 + spanLon / 2.0);
    plot.yAxis->setRange(midLat - spanLat / 2.0, midLat + spanLat / 2.0);
    for (QCPAxis* a : {plot.xAxis, plot.yAxis}) {
        QSharedPointer<QCPAxisTicker> ticker(new QCPAxisTicker);
        ticker->setTickCount(4);
        a->setTicker(ticker);
        a->setNumberFormat(QStringLiteral("f"));
        a->setNumberPrecision(2);
    }
    std::vector<QuickLookPoint> line;
    for (const QuickLookPlace& p : q.track)
        line.push_back({p.latitude, p.longitude});
    curve(plot.xAxis, plot.yAxis, line, QPen(QColor(40, 40, 40), 1.5));
    // Each name on the side of its mark towards the map's middle, so none runs off the map.
    const double midLon = (lonLo + lonHi) / 2.0;
    const auto mark = [&](const QuickLookPlace& p, QCPScatterStyle::ScatterShape shape, const QColor& colour,
                          const QString& name, Qt::Alignment vertical) {
        if (!p.valid)
            return;
        const Qt::Alignment align = (p.longitude <= midLon ? Qt::AlignLeft : Qt::AlignRight) | vertical;
        QCPCurve* c = curve(plot.xAxis, plot.yAxis, {{p.latitude, p.longitude}}, Qt::NoPen);
        c->setLineStyle(QCPCurve::lsNone);
        c->setScatterStyle(QCPScatterStyle(shape, colour, colour, 13));
        auto* label = new QCPItemText(&plot);
        label->position->setCoords(p.longitude, p.latitude);
        label->setPositionAlignment(align);
        label->setPadding(QMargins(10, 4, 10, 4));
        label->setText(name);
        label->setFont(pageFont(14, true));
        label->setColor(colour.darker(130));
    };
    mark(q.station, QCPScatterStyle::ssCrossSquare, QColor(60, 60, 60), QStringLiteral("Station"), Qt::AlignTop);
    mark(q.launch, QCPScatterStyle::ssDisc, QColor(0, 150, 60), QStringLiteral("Launch"), Qt::AlignBottom);
    mark(q.burst, QCPScatterStyle::ssStar, QColor(210, 30, 30), QStringLiteral("Burst"), Qt::AlignBottom);
    mark(q.end, QCPScatterStyle::ssSquare, QColor(20, 80, 200),
         q.landed ? QStringLiteral("Landing") : QStringLiteral("Last fix"), Qt::AlignTop);
    paintPlot(plot, painter, area);
}

void QuickLookReport::drawPage(QCPPainter& painter, const QuickLook& q)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(0, 0, kQuickLookPageWidth, kQuickLookPageHeight), Qt::white);
    const int right = kQuickLookPageWidth - kMargin;

    painter.setPen(Qt::black);
    painter.setFont(pageFont(30, true));
    painter.drawText(QRect(kMargin, 30, right - kMargin, 44), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Ozone sounding quick-look"));
    painter.setFont(pageFont(22));
    painter.drawText(QRect(kMargin, 76, right - kMargin, 32), Qt::AlignLeft | Qt::AlignVCenter, qs(q.title));
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    painter.drawLine(QLineF(kMargin, 114, right, 114));

    const QuickLookLayout layout = quickLookLayout();
    const QRect& profile = layout.profile;
    const QRect& humidity = layout.humidity;
    const QRect& wind = layout.wind;
    const int plotTop = profile.top();
    const int plotHeight = profile.height();
    plotTitle(painter, profile, QStringLiteral("Ozone and temperature"));
    plotTitle(painter, humidity, QStringLiteral("Humidity"));
    plotTitle(painter, wind, QStringLiteral("Wind"));
    drawProfile(painter, q, profile);
    drawHumidity(painter, q, humidity);
    drawWind(painter, q, wind);

    std::vector<std::pair<QPen, QString>> entries;
    for (std::size_t k = 0; k < q.ozone.size(); ++k)
        entries.emplace_back(QPen(kOzoneColours[k % 4], 2.5), qs(q.ozone[k].name));
    entries.emplace_back(QPen(kTemperatureColour, 2.5), QStringLiteral("T"));
    if (q.hasBand()) {
        entries.emplace_back(QPen(QBrush(kOzoneBand.darker(115)), 12), QStringLiteral("O3 10-90 %"));
        entries.emplace_back(QPen(QBrush(kTemperatureBand.darker(115)), 12), QStringLiteral("T 10-90 %"));
        entries.emplace_back(QPen(Qt::gray, 1.5, Qt::DashLine), QStringLiteral("median"));
    }
    entries.emplace_back(QPen(kThermalColour, 1.5, Qt::DashLine), QStringLiteral("thermal TP"));
    entries.emplace_back(QPen(kOzoneTropopauseColour, 1.5, Qt::DashDotLine), QStringLiteral("ozone TP"));
    legend(painter, QPoint(kMargin, plotTop + plotHeight + 8), entries, right - kMargin);
    painter.setFont(pageFont(14));
    painter.setPen(QColor(70, 70, 70));
    painter.drawText(QRect(kMargin, plotTop + plotHeight + 60, right - kMargin, 24), Qt::AlignLeft,
                     !q.hasBand() ? QStringLiteral("Bands: no station climatology")
                                  : QStringLiteral("Bands: station climatology, ") + qs(q.bandNote));

    const QRect& track = layout.track;
    plotTitle(painter, track, QStringLiteral("Track"));
    drawTrack(painter, q, track);

    // The table: names in bold, values wrapped in the column beside them.
    const QRect& table = layout.table;
    plotTitle(painter, table, QStringLiteral("Flight"));
    const int labelWidth = 215;
    int y = table.top() + 4;
    const QFont labelFont = pageFont(15, true);
    const QFont valueFont = pageFont(15);
    for (const QuickLookRow& row : q.table) {
        painter.setFont(valueFont);
        const QRect valueBox(table.left() + labelWidth, y, table.width() - labelWidth, 10000);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QRect used = painter.boundingRect(valueBox, flags, qs(row.value));
        painter.setFont(labelFont);
        const QRect labelBox(table.left(), y, labelWidth - 10, 10000);
        const int height = std::max(used.height(), painter.boundingRect(labelBox, flags, qs(row.label)).height());
        if (y + height > table.bottom())
            break;
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(labelBox, flags, qs(row.label));
        painter.setFont(valueFont);
        painter.drawText(valueBox, flags, qs(row.value));
        y += height + 7;
    }
}

namespace {

// libpng's errors jump back here: only plain C calls run inside, so no
// destructor is skipped.
template <typename F> bool pngCall(png_structp png, F&& f)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    f();
    return true;
}

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

} // namespace

QByteArray QuickLookReport::png(const QPicture& page)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    const auto dotsPerMetre = static_cast<png_uint_32>(std::lround(kQuickLookDpi / 0.0254));
    bool ok = pngCall(png, [&] {
        png_set_write_fn(png, &out, appendPng, nullptr);
        png_set_IHDR(png, info, kQuickLookPageWidth, kQuickLookPageHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, dotsPerMetre, dotsPerMetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
    });
    // The page a strip at a time: a whole page of pixels would be the largest
    // block of memory of a batch run.
    QImage strip(kQuickLookPageWidth, kQuickLookStripRows, QImage::Format_RGB888);
    // A picture is replayed scaled by the device's resolution over its own: the same, not scaled.
    strip.setDotsPerMeterX(static_cast<int>(std::lround(page.logicalDpiX() / 0.0254)));
    strip.setDotsPerMeterY(static_cast<int>(std::lround(page.logicalDpiY() / 0.0254)));
    for (int top = 0; ok && top < kQuickLookPageHeight; top += kQuickLookStripRows) {
        strip.fill(Qt::white);
        QPainter painter(&strip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(0, -top);
        painter.drawPicture(0, 0, page);
        painter.end();
        const int rows = std::min(kQuickLookStripRows, kQuickLookPageHeight - top);
        ok = pngCall(png, [&] {
            for (int r = 0; r < rows; ++r)
                png_write_row(png, strip.constScanLine(r));
        });
    }
    ok = ok && pngCall(png, [&] { png_write_end(png, nullptr); });
    png_destroy_write_struct(&png, &info);
    return ok ? out : QByteArray();
}

QPicture QuickLookReport::picture(const QuickLook& q)
{
    QPicture page;
    page.setBoundingRect(QRect(0, 0, kQuickLookPageWidth, kQuickLookPageHeight));
    QCPPainter painter;
    if (!painter.begin(&page))
        return QPicture();
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    drawPage(painter, q);
    painter.end();
    return page;
}

QuickLookReport::Pages QuickLookReport::render(const QuickLook& q)
{
    // Drawn once as painting commands; the PDF and the image replay them.
    const QPicture page = picture(q);
    Pages pages;
    {
        QBuffer buffer(&pages.pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At the picture's own resolution, which it is replayed unscaled at.
        pdf.setResolution(page.logicalDpiX());
        pdf.setCreator(QStringLiteral("ozproc"));
        pdf.setTitle(QStringLiteral("Quick-look ") + qs(q.title));
        QPainter painter;
        if (!painter.begin(&pdf))
            return {};
        painter.scale(pdf.width() / double(kQuickLookPageWidth), pdf.height() / double(kQuickLookPageHeight));
        painter.drawPicture(0, 0, page);
        if (!painter.end())
            return {};
    }
    pages.png = png(page);
    if (pages.pdf.isEmpty() || pages.png.isEmpty())
        return {};
    return pages;
}

std::vector<std::string> quickLookPaths(const ExportRequest& request)
{
    return {exportPath(request.rawPath, kReportPdfExtension, request.folder),
            exportPath(request.rawPath, kReportPngExtension, request.folder)};
}

ExportOutcome writeQuickLook(const ExportRequest& request, const std::function<QuickLookReport::Pages()>& draw)
{
    ExportOutcome outcome;
    const std::vector<std::string> paths = quickLookPaths(request);
    for (const std::string& path : paths) {
        // The caller said why when it refuses one (no message here); then neither is written.
        if (request.mayWrite && !request.mayWrite(path)) {
            outcome.result = ExportResult::CannotOpen;
            return outcome;
        }
    }
    const QuickLookReport::Pages pages = draw();
    if (pages.pdf.isEmpty() || pages.png.isEmpty()) {
        outcome.result = ExportResult::WriteFailed;
        outcome.message = paths.front() + ": the quick-look page could not be drawn.";
        return outcome;
    }
    const QByteArray* bytes[] = {&pages.pdf, &pages.png};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bool cannotOpen = false;
        if (!writeWholeFile(paths[i], std::string(bytes[i]->constData(), bytes[i]->size()), &cannotOpen)) {
            outcome.result = cannotOpen ? ExportResult::CannotOpen : ExportResult::WriteFailed;
            outcome.message =
                paths[i] + (cannotOpen ? ": Unable to open file to export data." : ": Error exporting data.");
            return outcome;
        }
        outcome.written.push_back(paths[i]);
    }
    return outcome;
}

ExportOutcome writeQuickLookFiles(QuickLookReport& report, const K4& k4, const ExportRequest& request)
{
    return writeQuickLook(request, [&] { return report.render(quickLook(k4, request.climatology)); });
}

int runDrawnBatch(int argc, char** argv, const std::vector<std::string>& args)
{
    // No display needed and no window shown: the page is drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Blocks from 256 KiB up (a flight's records, the page's strips) are the
    // system's own mappings, given back when freed: else two flights and a
    // page leave the heap at their high-water mark for the rest of the run.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QuickLookReport report; // on this thread, reused for every flight
    const BatchProgress progress = isatty(STDERR_FILENO) ? BatchProgress::Terminal : BatchProgress::Lines;
    int status = kBatchUsageOrLoad;
    std::thread run([&] {
        status = runBatch(args, std::cout, std::cerr, progress, [&](const K4& k4, const ExportRequest& request) {
            return writeQuickLook(request, [&] {
                // Built on the flight's thread from its model; only the small page data crosses over.
                const QuickLook q = quickLook(k4, request.climatology);
                QuickLookReport::Pages pages;
                QMetaObject::invokeMethod(
                    &app, [&] { pages = report.render(q); }, Qt::BlockingQueuedConnection);
                return pages;
            });
        });
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    run.join();
    return status;
}

} // namespace oz
