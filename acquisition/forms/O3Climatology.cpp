#include "O3Climatology.h"

#include "ClimatologyOverlay.h"
#include "DateTime.h"
#include "PlotWidget.h"
#include "SettingsPath.h"

#include <QCheckBox>
#include <QColor>

namespace oz {

O3Climatology::O3Climatology(PlotWidget& plot, const Clock& clock, QObject* parent)
    : QObject(parent), m_plot(plot), m_clock(clock), m_overlay(new ClimatologyOverlay(plot, this))
{
    m_band = m_overlay->addQuantity(QStringLiteral("O3"), QColor(220, 0, 0));
    load(std::string());
}

int O3Climatology::month() const
{
    return m_flightMonth != 0 ? m_flightMonth : decodeDateTime(m_clock.now()).month;
}

void O3Climatology::load(const std::string& path)
{
    m_path = path;
    m_climatology.reset();
    std::string problem;
    if (!path.empty())
        m_climatology = loadClimatology(resolveSettingsPath(path), problem);
    if (path.empty())
        m_overlay->setAvailable(false, QStringLiteral("No climatology file is set: Start, Ozonesonde page, "
                                                      "Climatology"));
    else if (!m_climatology)
        m_overlay->setAvailable(false, QString::fromStdString("The climatology file cannot be read: " + problem));
    refill();
}

void O3Climatology::flightStarted()
{
    m_flightMonth = decodeDateTime(m_clock.now()).month;
    refill();
}

void O3Climatology::flightReset()
{
    m_flightMonth = 0;
    refill();
}

void O3Climatology::refill()
{
    if (!m_climatology) {
        m_overlay->clear();
        return;
    }
    // The plot shows ozone in nb over pressure in hPa, as the table keeps them.
    const ClimatologySeries s =
        climatologySeries(*m_climatology, month(), ClimatologyQuantity::Ozone, kClimatologyNanobar);
    const ClimatologyPlace atPressure = [](double p) { return p; };
    const QString basis = QString::fromStdString(climatologyBasisText(s));
    // A narrow window: the basis goes into the box's tooltip, not the legend.
    m_overlay->setQuantity(m_band, climatologyOutline(s, atPressure), climatologyMedian(s, atPressure), QString());
    m_overlay->setAvailable(true, QStringLiteral("The station climatology behind the profile: the 10-90 % band "
                                                 "(filled) and the median (dashed) of ozone partial pressure\n") +
                                      basis + "\n" + QString::fromStdString(m_path));
}

} // namespace oz
