#include "ClimatologyOverlay.h"

#include <QCheckBox>

#include "PlotWidget.h"

namespace oz {

namespace {

constexpr int kBandAlpha = 45; // lighter than a sonde's own uncertainty band

} // namespace

ClimatologyOverlay::ClimatologyOverlay(PlotWidget& plot, QObject* parent) : QObject(parent), m_plot(plot)
{
    m_box = new QCheckBox(QStringLiteral("Climatology"));
    m_box->setObjectName(QStringLiteral("cbxClimatology"));
    m_box->setEnabled(false);
    m_plot.addToolbarWidget(m_box);
    connect(m_box, &QCheckBox::toggled, this, [this] {
        apply();
        emit changed();
    });
}

int ClimatologyOverlay::addQuantity(const QString& name, const QColor& color)
{
    QColor fill = color;
    fill.setAlpha(kBandAlpha);
    const int band = m_plot.addChannel(name + " climatology", fill, false, name + " climatology 10-90 %");
    m_plot.setChannelFill(band, fill);
    const int median =
        m_plot.addChannel(name + " climatology median", color.darker(130), false, name + " climatology median");
    m_plot.setChannelDashed(median);
    m_quantities.push_back({band, name});
    return band;
}

void ClimatologyOverlay::setAvailable(bool on, const QString& tooltip)
{
    m_available = on;
    m_box->setEnabled(on);
    m_box->setToolTip(tooltip);
    apply();
}

void ClimatologyOverlay::setQuantity(int band, const std::vector<std::pair<double, double>>& outline,
                                     const std::vector<std::pair<double, double>>& median, const QString& basis)
{
    for (const Quantity& q : m_quantities) {
        if (q.band != band)
            continue;
        m_plot.clearChannel(band);
        m_plot.clearChannel(band + 1);
        m_plot.addPoints(band, outline);
        m_plot.addPoints(band + 1, median);
        const QString suffix = basis.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(basis);
        m_plot.setChannelLegendTitle(band, q.name + " climatology 10-90 %" + suffix);
        m_plot.setChannelLegendTitle(band + 1, q.name + " climatology median");
    }
    apply();
}

void ClimatologyOverlay::clear()
{
    for (const Quantity& q : m_quantities) {
        m_plot.clearChannel(q.band);
        m_plot.clearChannel(q.band + 1);
    }
    apply();
}

void ClimatologyOverlay::setQuantityWanted(int band, bool on)
{
    for (Quantity& q : m_quantities) {
        if (q.band == band)
            q.wanted = on;
    }
    apply();
}

void ClimatologyOverlay::apply()
{
    const bool shown = m_available && m_box->isChecked();
    for (const Quantity& q : m_quantities) {
        // A channel without points would still take a legend entry.
        m_plot.setChannelVisible(q.band, shown && q.wanted && m_plot.pointCount(q.band) > 0);
        m_plot.setChannelVisible(q.band + 1, shown && q.wanted && m_plot.pointCount(q.band + 1) > 0);
    }
}

} // namespace oz
