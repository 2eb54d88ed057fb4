// The Station tab: where the balloon was launched from.
#include "Main.h"

#include "FormHelpers.h"
#include "MainShared.h"

#include <QFormLayout>

namespace oz {

using namespace mainform;

void TMainFrm::buildStation(QWidget* page)
{
    auto* f = new QFormLayout(page);
    addStationRows(f, {edStation, edStnLat, edStnLong, edStnAlt},
                   {"Station Name ", "Station name where balloon was launched from",
                    "Station latitude in decimal degrees (North +)", "Station longitude in decimal degrees (East +)",
                    "Station altitude in meters", "+N / -S", "+E / -W"});
    edStnAlt->installEventFilter(this);
}

void TMainFrm::edStnAltExit()
{
    commitNumber(edStnAlt, m_k4.config.stationAlt, "%1.1f");
}

} // namespace oz
