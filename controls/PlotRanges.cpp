// The axes of the plot widget: where they stand while they follow the data,
// fitting, zooming and the limits an axis never passes.

#include "PlotWidget.h"

#include <QAction>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace oz {

namespace {

// A fitted axis leaves this share of its span free at each end, so no trace
// lies on an axis line; a constant trace gets a tenth of the axis's initial span.
constexpr double kFitMargin = 0.05;
constexpr double kMinimumSpanShare = 0.1;

// Ranges are worked out along the axis as drawn: in decades on a log axis.
double toScale(const PlotWidget::Axis& a, double v)
{
    return a.log ? std::log10(v) : v;
}

double fromScale(const PlotWidget::Axis& a, double u)
{
    return a.log ? std::pow(10.0, u) : u;
}

QCPRange initialRange(const PlotWidget::Axis& a)
{
    return QCPRange(a.min, a.min + a.span);
}

// The data [lo, hi] with the margin at each end, widened round its middle to
// the minimum span when it is narrower.
QCPRange fittedRange(const PlotWidget::Axis& a, double lo, double hi)
{
    double l = toScale(a, lo);
    double h = toScale(a, hi);
    const double initialSpan = toScale(a, a.min + a.span) - toScale(a, a.min);
    const double minimum = std::isfinite(initialSpan) && initialSpan > 0 ? initialSpan * kMinimumSpanShare : 1.0;
    if (h - l < minimum) {
        const double middle = 0.5 * (l + h);
        l = middle - 0.5 * minimum;
        h = middle + 0.5 * minimum;
    }
    const double margin = (h - l) * kFitMargin;
    return QCPRange(fromScale(a, l - margin), fromScale(a, h + margin));
}

// The initial range grown to hold the data with their margin; data wholly
// outside it get a range of its span round them instead (a station far from
// the usual surface pressure).
QCPRange expandedRange(const PlotWidget::Axis& a, double lo, double hi)
{
    const QCPRange initial = initialRange(a);
    const double il = toScale(a, initial.lower);
    const double ih = toScale(a, initial.upper);
    const double l = toScale(a, lo);
    const double h = toScale(a, hi);
    if (h < il || l > ih || !std::isfinite(il) || !std::isfinite(ih)) {
        const QCPRange fit = fittedRange(a, lo, hi);
        const double fl = toScale(a, fit.lower);
        const double fh = toScale(a, fit.upper);
        const double span = std::isfinite(ih - il) ? std::max(ih - il, fh - fl) : fh - fl;
        const double middle = 0.5 * (fl + fh);
        return QCPRange(fromScale(a, middle - 0.5 * span), fromScale(a, middle + 0.5 * span));
    }
    const double margin = (std::max(ih, h) - std::min(il, l)) * kFitMargin;
    return QCPRange(fromScale(a, std::min(il, l - margin)), fromScale(a, std::max(ih, h + margin)));
}

} // namespace

double PlotWidget::xMin() const
{
    return m_plot->xAxis->range().lower;
}

double PlotWidget::xSpan() const
{
    return m_plot->xAxis->range().size();
}

void PlotWidget::setXRange(double min, double span)
{
    m_plot->xAxis->setRange(min, min + span);
    scheduleReplot();
}

double PlotWidget::yMin() const
{
    return m_plot->yAxis->range().lower;
}

double PlotWidget::ySpan() const
{
    return m_plot->yAxis->range().size();
}

void PlotWidget::setYRange(double min, double span)
{
    m_plot->yAxis->setRange(min, min + span);
    scheduleReplot();
}

void PlotWidget::zoomIn()
{
    setFollowing(false);
    m_plot->xAxis->scaleRange(0.5, m_plot->xAxis->range().center());
    m_plot->yAxis->scaleRange(0.5, m_plot->yAxis->range().center());
    replotNow();
}

void PlotWidget::zoomOut()
{
    setFollowing(false);
    m_plot->xAxis->scaleRange(2.0, m_plot->xAxis->range().center());
    m_plot->yAxis->scaleRange(2.0, m_plot->yAxis->range().center());
    replotNow();
}

void PlotWidget::zoomToFit()
{
    setFollowing(true);
    m_fitPastLimits = true;
    for (bool horizontal : {true, false}) {
        const Axis& a = horizontal ? m_x : m_y;
        if (a.mode == AxisMode::Fixed)
            fitAxis(horizontal);
        else
            (horizontal ? m_plot->xAxis : m_plot->yAxis)->setRange(initialRange(a));
    }
    // Following puts the other axes where their data are.
    replotNow();
}

void PlotWidget::fitAxis(bool horizontal)
{
    m_fitPastLimits = true;
    double lo, hi;
    if (dataBounds(horizontal, lo, hi))
        (horizontal ? m_plot->xAxis : m_plot->yAxis)->setRange(fittedRange(horizontal ? m_x : m_y, lo, hi));
}

void PlotWidget::fitHorizontal()
{
    fitAxis(true);
    scheduleReplot();
}

void PlotWidget::fitVertical()
{
    fitAxis(false);
    scheduleReplot();
}

std::optional<std::pair<double, double>> PlotWidget::dataRange(bool horizontal) const
{
    double lo, hi;
    if (!dataBounds(horizontal, lo, hi))
        return std::nullopt;
    return std::pair{lo, hi};
}

void PlotWidget::setFollowing(bool on)
{
    m_following = on;
    if (!on)
        m_fitPastLimits = false;
    // Only an axis that moves by itself has data to follow.
    const bool moves = m_x.mode != AxisMode::Fixed || m_y.mode != AxisMode::Fixed;
    m_notFollowing->setVisible(!on && moves);
}

bool PlotWidget::dataBounds(bool horizontal, double& lo, double& hi) const
{
    bool any = false;
    const Axis& a = horizontal ? m_x : m_y;
    for (const Channel& c : m_channels) {
        if (!c.visible)
            continue;
        for (const auto& p : c.pts) {
            const double v = horizontal ? p.first : p.second;
            if (a.log && v <= 0)
                continue;
            if (!any) {
                lo = hi = v;
                any = true;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    return any;
}

void PlotWidget::updateRanges()
{
    if (!m_following || !m_havePoint)
        return;
    followAxis(true);
    followAxis(false);
}

void PlotWidget::followAxis(bool horizontal)
{
    const Axis& a = horizontal ? m_x : m_y;
    QCPAxis* axis = horizontal ? m_plot->xAxis : m_plot->yAxis;
    double lo = 0, hi = 0;
    switch (a.mode) {
    case AxisMode::Fixed:
        break;
    case AxisMode::Expand:
        if (dataBounds(horizontal, lo, hi))
            axis->setRange(expandedRange(a, lo, hi));
        break;
    case AxisMode::Rescale:
        if (dataBounds(horizontal, lo, hi))
            axis->setRange(fittedRange(a, lo, hi));
        break;
    case AxisMode::Scroll: {
        const double v = horizontal ? m_lastX : m_lastY;
        const QCPRange r = axis->range();
        if (v > r.upper)
            axis->setRange(v - r.size(), v);
        else if (v < r.lower)
            axis->setRange(v, v + r.size());
        break;
    }
    }
}

void PlotWidget::clampRange(bool horizontal)
{
    const Axis& a = horizontal ? m_x : m_y;
    QCPAxis* axis = horizontal ? m_plot->xAxis : m_plot->yAxis;
    QCPRange r = axis->range();
    // The limits keep a drag, a zoom and the automatic ranges near sensible
    // values; after Fit they never hide a point (a fast descent under a torn
    // balloon), so they widen to the data.
    double low = a.limitLow;
    double high = a.limitHigh;
    double lo, hi;
    if (m_fitPastLimits && dataBounds(horizontal, lo, hi)) {
        const QCPRange fit = fittedRange(a, lo, hi);
        low = std::min(low, fit.lower);
        high = std::max(high, fit.upper);
    }
    const QCPRange clamped(std::max(r.lower, low), std::min(r.upper, high));
    if (clamped.lower < clamped.upper && (clamped.lower != r.lower || clamped.upper != r.upper))
        axis->setRange(clamped);
}

} // namespace oz
