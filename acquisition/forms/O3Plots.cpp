#include "O3Plots.h"

#include <QColor>

namespace oz {

namespace {

// Colours of the channels; "default" channels get red, distinct from the others of their window.
const QColor kDefault(220, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen200(0, 200, 0);
const QColor kTeal(0, 128, 128);
const QColor kFuchsia(255, 0, 255);
const QColor kLime(0, 255, 0);
const QColor kGray(128, 128, 128);
const QColor kLightBlue(128, 128, 255);
const QColor kMaroon(128, 0, 0);
const QColor kDarkGreen(0, 128, 0);
const QColor kPurple(170, 0, 170);
const QColor kOzoneAscent[4] = {kDefault, kLime, kBlue, kGray};
const QColor kOzoneDescent[4] = {kMaroon, kDarkGreen, QColor(0, 128, 255), QColor(63, 63, 63)};

struct SurfaceSpec {
    PlotId id;
    const char* className;
    const char* caption;
    const char* axisTitle;
    double min, span, low, high;
    const char* channel; // nullptr: the four ozonesonde channels
    const char* legendTitle;
    QColor colour;
};

const SurfaceSpec kSurface[] = {
    {PlotId::SfcPr, "TsfcPrFrm", "Pressure", "Pressure (mbs)", 950, 100, 100, 1200, "Pr", nullptr, kBlue},
    {PlotId::SfcTa, "TsfcTaFrm", "Air Temperature", "Air Temperature (\u00B0C)", 0, 40, -150, 100, "Tamb", nullptr,
     kDefault},
    {PlotId::SfcU, "TsfcUFrm", "Humidity", "Humidity (%)", 0, 100, -20, 120, "U", nullptr, kGreen200},
    {PlotId::SfcTi, "TsfcTiFrm", "Radiosonde Internal Temperatures", "Internal Temperatures (\u00B0C)", 0, 40, -40, 85,
     "Ti", "Tint", kTeal},
    {PlotId::SfcVb, "TsfcVbFrm", "Radiosonde Battery Voltage", "Radiosonde Battery Voltage (V)", 3, 4, 0, 10, "Vbat",
     nullptr, kFuchsia},
    {PlotId::SfcO3, "TsfcO3Frm", "Ozone", "Ozone (nb)", 0, 100, -50, 500, nullptr, nullptr, {}},
    {PlotId::SfcIcell, "TsfcIcellFrm", "O3 Cell Current", "Cell Current (uA)", 0, 5, -1, 15, nullptr, nullptr, {}},
    {PlotId::SfcTpmp,
     "TsfcTpmpFrm",
     "O3 Pump Temperature",
     "Pump Temperature (\u00B0C)",
     10,
     40,
     -40,
     85,
     nullptr,
     nullptr,
     {}},
    {PlotId::SfcIpmp, "TsfcIpmpFrm", "O3 Pump Current", "Pump Current (mA)", 20, 100, 0, 250, nullptr, nullptr, {}},
    {PlotId::SfcO3vb,
     "TsfcO3vbFrm",
     "O3 Battery Voltage",
     "O3 Battery Voltage (V)",
     10,
     10,
     0,
     25,
     nullptr,
     nullptr,
     {}},
};

struct FlightSpec {
    PlotId overPressure;
    const char* stem; // class names Tflt<stem>PFrm and Tflt<stem>HgtFrm
    const char* caption;
    const char* axisTitle;
    double minP, spanP, minH, spanH, low, high;
    const char* ascent; // nullptr: the ozonesonde channels
    const char* ascentTitle;
    QColor ascentColour;
    const char* descent;
    const char* descentTitle;
    QColor descentColour;
    bool heightScrolls;
};

const FlightSpec kFlight[] = {
    {PlotId::FltArP, "Ar", "Ascent Rate", "Ascent Rate (M/min)", 100, 400, 0, 500, -5000, 2000, "AR", nullptr, kBlue,
     "AR_", nullptr, kLightBlue, false},
    {PlotId::FltTaP, "Ta", "Air Temperature", "Air Temperature (\u00B0C)", 0, 40, 0, 40, -150, 100, "Ta", "Tamb",
     kDefault, "Ta_", "Tamb_", kMaroon, false},
    {PlotId::FltUP, "U", "Humidity", "Humidity (%)", 0, 100, 0, 100, -20, 120, "U", nullptr, kGreen200, "U_", nullptr,
     kDarkGreen, false},
    {PlotId::FltTiP, "Ti", "Radiosonde Internal Temperatures", "Internal Temperatures (\u00B0C)", 0, 40, 0, 40, -40, 85,
     "Ti", "Tint", kTeal, "Ti_", "Tint_", kDarkGreen, true},
    {PlotId::FltVbP, "Vb", "Radiosonde Battery Voltage", "Radiosonde Battery Voltage (V)", 3, 4, 3, 4, 0, 10, "Vbat",
     nullptr, kFuchsia, "Vbat_", nullptr, kPurple, false},
    {PlotId::FltO3P,
     "O3",
     "Ozone",
     "Ozone (nb)",
     0,
     200,
     0,
     200,
     -50,
     500,
     nullptr,
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     true},
    {PlotId::FltIcellP,
     "Icell",
     "O3 Cell Current",
     "Cell Current (uA)",
     0,
     5,
     0,
     5,
     -1,
     15,
     nullptr,
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     true},
    {PlotId::FltTpmpP,
     "Tpmp",
     "O3 Pump Temperature",
     "Pump Temperature (\u00B0C)",
     0,
     40,
     0,
     40,
     -40,
     85,
     nullptr,
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     true},
    {PlotId::FltIpmpP,
     "Ipmp",
     "O3 Pump Current",
     "Pump Current (mA)",
     0,
     100,
     0,
     100,
     0,
     250,
     nullptr,
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     true},
    {PlotId::FltO3vbP,
     "O3vb",
     "O3 Battery Voltage",
     "O3 Battery Voltage (V)",
     10,
     10,
     10,
     10,
     0,
     25,
     nullptr,
     nullptr,
     {},
     nullptr,
     nullptr,
     {},
     true},
};

QString qs(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

PlotId O3PlotSet::partner(PlotId id)
{
    if (isSurface(id))
        return id;
    const int i = static_cast<int>(id);
    return static_cast<PlotId>(isOverPressure(id) ? i + 1 : i - 1);
}

O3PlotSet::O3PlotSet()
{
    using Axis = PlotWidget::Axis;
    using Mode = PlotWidget::AxisMode;
    for (const SurfaceSpec& s : kSurface) {
        auto w = std::make_unique<PlotWindow>(s.className, s.caption, false, QSize(640, 350));
        PlotWidget* p = w->plot();
        p->setTitle("Surface");
        p->setAxes(Axis{"Elapsed Time (min)", 0, 10, -1e9, 1e9, false, false, Mode::Scroll},
                   Axis{qs(s.axisTitle), s.min, s.span, s.low, s.high, false, false, Mode::Expand});
        p->setLegendVisible(false);
        if (s.channel) {
            p->addChannel(s.channel, s.colour, true, qs(s.legendTitle));
            p->addAnnotation(0.95, 0.95, s.colour);
        } else {
            for (int k = 0; k < 4; ++k) {
                p->addChannel(QString::number(k + 1), kOzoneAscent[k], k == 0);
                p->addAnnotation(0.95, 0.95 - 0.05 * k, kOzoneAscent[k]);
            }
        }
        m_windows[static_cast<std::size_t>(s.id)] = std::move(w);
    }
    for (const FlightSpec& f : kFlight) {
        for (bool overPressure : {true, false}) {
            const PlotId id = overPressure ? f.overPressure : static_cast<PlotId>(static_cast<int>(f.overPressure) + 1);
            const QString cls = QStringLiteral("Tflt%1%2Frm").arg(f.stem, overPressure ? "P" : "Hgt");
            auto w = std::make_unique<PlotWindow>(cls, f.caption, true, QSize(400, 550));
            PlotWidget* p = w->plot();
            p->setTitle("Flight");
            const Mode horizontal = overPressure ? Mode::Rescale : (f.heightScrolls ? Mode::Scroll : Mode::Rescale);
            const Axis x{qs(f.axisTitle),
                         overPressure ? f.minP : f.minH,
                         overPressure ? f.spanP : f.spanH,
                         f.low,
                         f.high,
                         false,
                         false,
                         horizontal};
            // The profile axis grows to take in the whole flight, so after a
            // zoom Fit brings back a view that follows the ascent.
            const Axis y = overPressure ? Axis{"Pressure (mbs)", 1, 1000, 0.1, 1200, true, true, Mode::Expand}
                                        : Axis{"Height (km)", 0, 40, -10, 100, false, false, Mode::Expand};
            p->setAxes(x, y);
            p->setLegendVisible(false);
            if (f.ascent) {
                p->addChannel(f.ascent, f.ascentColour, true, qs(f.ascentTitle));
                p->addChannel(f.descent, f.descentColour, false, qs(f.descentTitle));
                p->addAnnotation(0.94, 0.965, f.ascentColour);
            } else {
                for (int k = 0; k < 4; ++k)
                    p->addChannel(QString::number(k + 1), kOzoneAscent[k], k == 0);
                // Descent traces are drawn above the ascent.
                for (int k = 0; k < 4; ++k)
                    p->addChannel(QStringLiteral("%1_").arg(k + 1), kOzoneDescent[k], false);
                for (int k = 0; k < 4; ++k)
                    p->addAnnotation(0.94, 0.965 - 0.03 * k, kOzoneAscent[k]);
            }
            m_windows[static_cast<std::size_t>(id)] = std::move(w);
        }
    }
}

void O3PlotSet::hideAll()
{
    for (auto& w : m_windows)
        w->hide();
}

} // namespace oz
