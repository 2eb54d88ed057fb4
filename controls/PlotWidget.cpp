#include "PlotWidget.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

namespace oz {

namespace {

constexpr int kReplotIntervalMs = 250;
// A window waits at least kReplotCostShare times its last repaint's CPU time
// before the next one, so a plot full of a long flight takes at most about 1 %
// of a core however fast the data come: thirty such windows stay well under
// half a core. Never longer than kReplotMaxIntervalMs.
constexpr double kReplotCostShare = 100.0;
constexpr int kReplotMaxIntervalMs = 2000;
// A profile of a whole flight holds far more points than its window has
// pixels: each repaint draws only the points at least this far (pixels) from
// the last one drawn, which leaves the line where it was.
constexpr double kThinPixels = 0.5;
constexpr std::size_t kThinFrom = 1000;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

QCPScatterStyle::ScatterShape shapeOf(PlotWidget::Marker m)
{
    switch (m) {
    case PlotWidget::Marker::None:
        return QCPScatterStyle::ssNone;
    case PlotWidget::Marker::Circle:
        return QCPScatterStyle::ssCircle;
    case PlotWidget::Marker::Square:
        return QCPScatterStyle::ssSquare;
    case PlotWidget::Marker::Cross:
        return QCPScatterStyle::ssCross;
    case PlotWidget::Marker::Plus:
        return QCPScatterStyle::ssPlus;
    case PlotWidget::Marker::Triangle:
        return QCPScatterStyle::ssTriangle;
    case PlotWidget::Marker::TriangleDown:
        return QCPScatterStyle::ssTriangleInverted;
    case PlotWidget::Marker::Diamond:
        return QCPScatterStyle::ssDiamond;
    }
    return QCPScatterStyle::ssNone;
}

// On a layer beneath every line, so the traces keep their own colour.
void beneathTraces(QCustomPlot& plot, QCPAbstractPlottable& p)
{
    if (!plot.layer(QStringLiteral("fills")))
        plot.addLayer(QStringLiteral("fills"), plot.layer(QStringLiteral("main")), QCustomPlot::limBelow);
    p.setLayer(QStringLiteral("fills"));
}

// Date-time values (days since 1899-12-30) labelled with their time of day.
class DayTimeTicker : public QCPAxisTicker {
protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override
    {
        double f = tick - std::floor(tick);
        long long s = std::llround(f * 86400.0) % 86400;
        return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
};

// Tells when the operator moves the axes with the mouse: a drag or a wheel
// zoom moves them, a mere click does not.
class OperatorPlot : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;
    std::function<void()> movedByOperator;
    // Each repaint and picture lays the plot out before drawing: the place
    // to know how many pixels the data cover.
    std::function<void()> laidOut;

protected:
    // Tick labels never run into each other: an axis too short for the
    // preferred number of ticks gets fewer, and more again when it grows.
    void updateLayout() override
    {
        for (QCPAxis* a : {xAxis, yAxis})
            if (managed(a))
                a->ticker()->setTickCount(kPreferredTicks);
        QCustomPlot::updateLayout();
        for (int pass = 0; pass < kPreferredTicks - 2; ++pass) {
            bool fewer = false;
            for (QCPAxis* a : {xAxis, yAxis}) {
                if (managed(a) && crowded(a) && a->ticker()->tickCount() > 2) {
                    a->ticker()->setTickCount(a->ticker()->tickCount() - 1);
                    fewer = true;
                }
            }
            if (!fewer)
                break;
            QCustomPlot::updateLayout();
        }
        if (laidOut)
            laidOut();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const auto before = ranges();
        QCustomPlot::mouseMoveEvent(e);
        if (ranges() != before && movedByOperator)
            movedByOperator();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        const auto before = ranges();
        QCustomPlot::wheelEvent(e);
        if (ranges() != before && movedByOperator)
            movedByOperator();
    }

private:
    static constexpr int kPreferredTicks = 5;

    // A window that sets its own fixed tick steps keeps them.
    static bool managed(const QCPAxis* a) { return !a->ticker().dynamicCast<QCPAxisTickerFixed>(); }

    // Two neighbouring labels closer than their half sizes and a character's gap.
    static bool crowded(const QCPAxis* a)
    {
        const QVector<double> ticks = a->tickVector();
        const QVector<QString> labels = a->tickVectorLabels();
        if (!a->tickLabels() || ticks.size() < 2 || labels.size() != ticks.size())
            return false;
        const QFontMetrics fm(a->tickLabelFont());
        const bool horizontal = a->orientation() == Qt::Horizontal;
        const double gap = fm.horizontalAdvance(QLatin1Char('0'));
        auto extent = [&](const QString& l) {
            return horizontal ? fm.boundingRect(QRect(), 0, l).width() : fm.boundingRect(QRect(), 0, l).height();
        };
        for (int i = 1; i < ticks.size(); ++i) {
            const double d = std::fabs(a->coordToPixel(ticks[i]) - a->coordToPixel(ticks[i - 1]));
            if (d < 0.5 * (extent(labels[i]) + extent(labels[i - 1])) + gap)
                return true;
        }
        return false;
    }

    [[nodiscard]] std::pair<QCPRange, QCPRange> ranges() const { return {xAxis->range(), yAxis->range()}; }
};

} // namespace

PlotWidget::PlotWidget(bool xy, QWidget* parent) : QWidget(parent), m_xy(xy)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar
        ->addAction(QStringLiteral("Zoom In"), this,
                    [this] {
                        zoomIn();
                        emit toolbarClicked("zoomIn");
                    })
        ->setToolTip("Zoom in (x2)");
    m_toolbar
        ->addAction(QStringLiteral("Zoom Out"), this,
                    [this] {
                        zoomOut();
                        emit toolbarClicked("zoomOut");
                    })
        ->setToolTip("Zoom out (x2)");
    m_toolbar
        ->addAction(QStringLiteral("Fit"), this,
                    [this] {
                        zoomToFit();
                        emit toolbarClicked("fit");
                    })
        ->setToolTip("Zoom to fit the data and follow it");
    m_toolbar->addAction(QStringLiteral("Save"), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Plot"), QString(),
                                                          QStringLiteral("PNG image (*.png);;PDF document (*.pdf)"));
        if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            savePdf(path);
        else if (!path.isEmpty())
            savePng(path);
    });
    auto* notFollowing = new QLabel(QStringLiteral("Not following: press Fit"), m_toolbar);
    notFollowing->setToolTip(
        QStringLiteral("A drag or zoom stopped the plot following the data; Fit follows it again"));
    notFollowing->setStyleSheet(QStringLiteral("color: #b00000; padding-left: 4px;"));
    m_notFollowing = m_toolbar->addWidget(notFollowing);
    m_notFollowing->setVisible(false);
    layout->addWidget(m_toolbar);

    auto* plot = new OperatorPlot(this);
    m_plot = plot;
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // The legend sits top left: annotations take the top right corner.
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);
    m_plot->axisRect()->setRangeZoomFactor(0.5);
    layout->addWidget(m_plot, 1);

    // A drag or wheel zoom by the operator stops the automatic ranges until "Fit".
    plot->movedByOperator = [this] { setFollowing(false); };
    plot->laidOut = [this] { thinCurves(); };
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& r) {
        clampRange(true);
        emit horizontalRangeChanged(r.lower, r.size());
    });
    connect(m_plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& r) {
        clampRange(false);
        emit verticalRangeChanged(r.lower, r.size());
    });

    m_replotTimer.setSingleShot(true);
    m_replotTimer.setInterval(kReplotIntervalMs);
    // A plot in a tab behind another counts as visible but is out of sight:
    // it repaints when its tab comes to the front.
    connect(&m_replotTimer, &QTimer::timeout, this, [this] {
        if (m_dirty && isVisible() && !visibleRegion().isEmpty())
            replotNow();
    });
}

void PlotWidget::setTitle(const QString& title)
{
    if (!m_title) {
        m_plot->plotLayout()->insertRow(0);
        m_title = new QCPTextElement(m_plot, title, QFont(font().family(), 10, QFont::Bold));
        m_plot->plotLayout()->addElement(0, 0, m_title);
    } else {
        m_title->setText(title);
    }
    scheduleReplot();
}

QString PlotWidget::title() const
{
    return m_title ? m_title->text() : QString();
}

void PlotWidget::setAxes(const Axis& x, const Axis& y)
{
    m_x = x;
    m_y = y;
    applyAxis(true);
    applyAxis(false);
    scheduleReplot();
}

void PlotWidget::applyAxis(bool horizontal)
{
    const Axis& a = horizontal ? m_x : m_y;
    QCPAxis* axis = horizontal ? m_plot->xAxis : m_plot->yAxis;
    axis->setLabel(a.title);
    if (a.log) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
        axis->setTicker(ticker);
        axis->setNumberFormat(QStringLiteral("g"));
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        if (horizontal && m_timeLabels)
            axis->setTicker(QSharedPointer<QCPAxisTicker>(new DayTimeTicker));
        else
            axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    axis->setRangeReversed(a.reversed);
    axis->setRange(a.min, a.min + a.span);
}

void PlotWidget::setLegendVisible(bool on)
{
    m_plot->legend->setVisible(on);
    scheduleReplot();
}

void PlotWidget::setTimeOfDayLabels(bool on)
{
    m_timeLabels = on;
    const QCPRange r = m_plot->xAxis->range();
    applyAxis(true);
    m_plot->xAxis->setRange(r);
    scheduleReplot();
}

void PlotWidget::setToolbarVisible(bool on)
{
    m_toolbar->setVisible(on);
}

void PlotWidget::addToolbarWidget(QWidget* widget)
{
    m_toolbar->insertWidget(m_notFollowing, widget);
}

int PlotWidget::addChannel(const QString& name, const QColor& color, bool visible, const QString& legendTitle)
{
    Channel c;
    c.name = name;
    if (m_xy) {
        c.curve = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
        c.plottable = c.curve;
    } else {
        c.graph = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
        c.graph->setAdaptiveSampling(true);
        c.plottable = c.graph;
    }
    c.plottable->setName(legendTitle.isEmpty() ? name : legendTitle);
    c.plottable->setPen(QPen(color, m_lineWidth));
    c.plottable->setVisible(visible);
    if (!visible)
        c.plottable->removeFromLegend();
    c.visible = visible;
    m_channels.push_back(std::move(c));
    return static_cast<int>(m_channels.size()) - 1;
}

QString PlotWidget::channelName(int ch) const
{
    return ch >= 0 && ch < channelCount() ? m_channels[ch].name : QString();
}

QColor PlotWidget::channelColor(int ch) const
{
    if (ch < 0 || ch >= channelCount())
        return QColor();
    const QCPAbstractPlottable* p = m_channels[ch].plottable;
    return p->pen().style() == Qt::NoPen ? p->brush().color() : p->pen().color();
}

void PlotWidget::setChannelColor(int ch, const QColor& color)
{
    if (ch < 0 || ch >= channelCount())
        return;
    QPen pen = m_channels[ch].plottable->pen();
    pen.setColor(color);
    m_channels[ch].plottable->setPen(pen);
    scheduleReplot();
}

void PlotWidget::setChannelFill(int ch, const QColor& color)
{
    if (ch < 0 || ch >= channelCount())
        return;
    QCPAbstractPlottable* p = m_channels[ch].plottable;
    p->setPen(Qt::NoPen);
    p->setBrush(QBrush(color));
    beneathTraces(*m_plot, *p);
    if (QCPCurve* c = m_channels[ch].curve)
        c->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    else
        m_channels[ch].graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    scheduleReplot();
}

void PlotWidget::setChannelDashed(int ch)
{
    if (ch < 0 || ch >= channelCount())
        return;
    QCPAbstractPlottable* p = m_channels[ch].plottable;
    QPen pen = p->pen();
    pen.setStyle(Qt::DashLine);
    pen.setWidthF(std::max(1.0, m_lineWidth * 0.75));
    p->setPen(pen);
    beneathTraces(*m_plot, *p);
    scheduleReplot();
}

void PlotWidget::setChannelLegendTitle(int ch, const QString& title)
{
    if (ch < 0 || ch >= channelCount())
        return;
    m_channels[ch].plottable->setName(title);
    scheduleReplot();
}

QString PlotWidget::channelLegendTitle(int ch) const
{
    return ch >= 0 && ch < channelCount() ? m_channels[ch].plottable->name() : QString();
}

void PlotWidget::setChannelVisible(int ch, bool on)
{
    if (ch < 0 || ch >= channelCount() || m_channels[ch].visible == on)
        return;
    m_channels[ch].visible = on;
    m_channels[ch].plottable->setVisible(on);
    if (on)
        m_channels[ch].plottable->addToLegend();
    else
        m_channels[ch].plottable->removeFromLegend();
    scheduleReplot();
}

bool PlotWidget::channelVisible(int ch) const
{
    return ch >= 0 && ch < channelCount() && m_channels[ch].visible;
}

void PlotWidget::setChannelInLegend(int ch, bool on)
{
    if (ch < 0 || ch >= channelCount())
        return;
    if (on)
        m_channels[ch].plottable->addToLegend();
    else
        m_channels[ch].plottable->removeFromLegend();
    scheduleReplot();
}

void PlotWidget::setChannelMarker(int ch, Marker marker, bool lines)
{
    if (ch < 0 || ch >= channelCount())
        return;
    const QCPScatterStyle style(shapeOf(marker), m_markerSize);
    if (QCPCurve* c = m_channels[ch].curve) {
        c->setScatterStyle(style);
        c->setLineStyle(lines ? QCPCurve::lsLine : QCPCurve::lsNone);
    } else {
        QCPGraph* g = m_channels[ch].graph;
        g->setScatterStyle(style);
        g->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
    }
    scheduleReplot();
}

void PlotWidget::addPoint(int ch, double x, double y)
{
    if (ch < 0 || ch >= channelCount() || !std::isfinite(x) || !std::isfinite(y))
        return;
    Channel& c = m_channels[ch];
    // A curve's points are ordered by their index: arrival order.
    if (c.curve)
        c.curve->addData(static_cast<double>(c.pts.size()), x, y);
    else
        c.graph->addData(x, y);
    c.pts.emplace_back(x, y);
    m_lastX = x;
    m_lastY = y;
    m_havePoint = true;
    scheduleReplot();
}

namespace {

// Time plots' points come in time order but for a stray one: insertion sort
// handles those in a few moves per point; past a budget the rest goes to a
// merge sort. Both are stable, so points on one time keep their order.
void stableSortByKey(QCPGraphData* first, QCPGraphData* last)
{
    std::size_t budget = 8 * static_cast<std::size_t>(last - first);
    for (QCPGraphData* i = first + 1; i < last; ++i) {
        if (!(i->key < (i - 1)->key))
            continue;
        const QCPGraphData d = *i;
        QCPGraphData* j = i;
        for (; j > first && d.key < (j - 1)->key && budget > 0; --j, --budget)
            *j = *(j - 1);
        *j = d;
        if (budget == 0) {
            std::stable_sort(first, last, [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
            return;
        }
    }
}

} // namespace

void PlotWidget::addPoints(int ch, const std::vector<std::pair<double, double>>& points)
{
    if (ch < 0 || ch >= channelCount())
        return;
    Channel& c = m_channels[ch];
    const std::size_t before = c.pts.size();
    c.pts.reserve(before + points.size());
    for (const auto& [x, y] : points) {
        if (std::isfinite(x) && std::isfinite(y))
            c.pts.emplace_back(x, y);
    }
    if (c.pts.size() == before)
        return;
    m_lastX = c.pts.back().first;
    m_lastY = c.pts.back().second;
    m_havePoint = true;
    if (c.curve) {
        QVector<QCPCurveData> data;
        data.reserve(static_cast<qsizetype>(c.pts.size() - before));
        for (std::size_t i = before; i < c.pts.size(); ++i)
            data.append(QCPCurveData(static_cast<double>(i), c.pts[i].first, c.pts[i].second));
        c.curve->data()->add(data, true);
    } else {
        QVector<QCPGraphData> data;
        data.reserve(static_cast<qsizetype>(c.pts.size() - before));
        for (std::size_t i = before; i < c.pts.size(); ++i)
            data.append(QCPGraphData(c.pts[i].first, c.pts[i].second));
        stableSortByKey(data.data(), data.data() + data.size());
        c.graph->data()->add(data, true);
    }
    scheduleReplot();
}

void PlotWidget::clearData()
{
    for (int i = 0; i < channelCount(); ++i)
        clearChannel(i);
    m_havePoint = false;
    setFollowing(true);
    applyAxis(true);
    applyAxis(false);
}

void PlotWidget::clearChannel(int ch)
{
    if (ch < 0 || ch >= channelCount())
        return;
    m_channels[ch].pts.clear();
    if (m_channels[ch].curve)
        m_channels[ch].curve->data()->clear();
    else
        m_channels[ch].graph->data()->clear();
    scheduleReplot();
}

int PlotWidget::pointCount(int ch) const
{
    return ch >= 0 && ch < channelCount() ? static_cast<int>(m_channels[ch].pts.size()) : 0;
}

std::vector<std::pair<double, double>> PlotWidget::points(int ch) const
{
    return ch >= 0 && ch < channelCount() ? m_channels[ch].pts : std::vector<std::pair<double, double>>{};
}

int PlotWidget::addAnnotation(double xRatio, double yRatioUp, const QColor& color)
{
    auto* t = new QCPItemText(m_plot);
    t->position->setType(QCPItemPosition::ptAxisRectRatio);
    t->position->setCoords(xRatio, 1.0 - yRatioUp);
    t->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    t->setColor(color);
    t->setPen(QPen(color));
    t->setBrush(QBrush(Qt::white));
    t->setPadding(QMargins(3, 1, 3, 1));
    t->setText(QString());
    t->setVisible(false);
    t->setClipToAxisRect(false);
    m_annotations.push_back(t);
    m_annotationShown.push_back(true);
    return static_cast<int>(m_annotations.size()) - 1;
}

void PlotWidget::setAnnotationText(int index, const QString& text)
{
    if (index < 0 || index >= static_cast<int>(m_annotations.size()))
        return;
    if (m_annotations[index]->text() != text) {
        m_annotations[index]->setText(text);
        // An empty text box would still draw its frame.
        m_annotations[index]->setVisible(!text.isEmpty() && m_annotationShown[static_cast<std::size_t>(index)]);
        scheduleReplot();
    }
}

QString PlotWidget::annotationText(int index) const
{
    return index >= 0 && index < static_cast<int>(m_annotations.size()) ? m_annotations[index]->text() : QString();
}

void PlotWidget::setAnnotationVisible(int index, bool on)
{
    if (index >= 0 && index < static_cast<int>(m_annotations.size())) {
        m_annotationShown[static_cast<std::size_t>(index)] = on;
        m_annotations[index]->setVisible(on && !m_annotations[index]->text().isEmpty());
        scheduleReplot();
    }
}

void PlotWidget::clearSelection()
{
    m_plot->deselectAll();
}

bool PlotWidget::savePng(const QString& path, int width, int height)
{
    updateRanges();
    return m_plot->savePng(path, width, height);
}

bool PlotWidget::savePdf(const QString& path)
{
    updateRanges();
    return m_plot->savePdf(path);
}

void PlotWidget::thinCurves()
{
    const QCPAxis* xAxis = m_plot->xAxis;
    const QCPAxis* yAxis = m_plot->yAxis;
    for (Channel& c : m_channels) {
        if (!c.curve || !c.visible)
            continue;
        const std::size_t n = c.pts.size();
        const bool whole = n < kThinFrom;
        if (whole && static_cast<std::size_t>(c.curve->data()->size()) == n)
            continue;
        QVector<QCPCurveData> kept;
        kept.reserve(static_cast<qsizetype>(whole ? n : std::min<std::size_t>(n, 4096)));
        double lastX = 0.0, lastY = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [x, y] = c.pts[i];
            if (!whole) {
                const double px = xAxis->coordToPixel(x);
                const double py = yAxis->coordToPixel(y);
                if (i > 0 && i + 1 < n && std::fabs(px - lastX) < kThinPixels && std::fabs(py - lastY) < kThinPixels)
                    continue;
                lastX = px;
                lastY = py;
            }
            kept.append(QCPCurveData(static_cast<double>(i), x, y));
        }
        c.curve->data()->set(kept, true);
    }
}

void PlotWidget::replotNow()
{
    m_replotTimer.stop();
    m_dirty = false;
    const double start = threadCpuSeconds();
    updateRanges();
    m_plot->replot(QCustomPlot::rpQueuedRefresh);
    const double costMs = (threadCpuSeconds() - start) * 1000.0;
    m_replotTimer.setInterval(static_cast<int>(
        std::clamp(costMs * kReplotCostShare, double{kReplotIntervalMs}, double{kReplotMaxIntervalMs})));
    ++m_replots;
}

void PlotWidget::refresh()
{
    if (m_dirty)
        replotNow();
}

void PlotWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_dirty)
        replotNow();
}

void PlotWidget::scheduleReplot()
{
    m_dirty = true;
    if (!m_replotTimer.isActive() && isVisible())
        m_replotTimer.start();
}

} // namespace oz
