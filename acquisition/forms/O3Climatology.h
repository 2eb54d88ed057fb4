#pragma once
// The station climatology behind the live ozone profile over pressure: the
// "Climatology" box of that plot, the file o3's settings name, read once when
// the setting changes, and the band of the flight's month (the PC clock's
// month at the flight's start; before it, today's).

#include <QObject>

#include <optional>
#include <string>

#include "ClimatologyTable.h"

namespace oz {

class Clock;
class ClimatologyOverlay;
class PlotWidget;

class O3Climatology : public QObject {
    Q_OBJECT
public:
    O3Climatology(PlotWidget& plot, const Clock& clock, QObject* parent = nullptr);

    // Reads the file (a bare name in the settings folder); "" or a file that
    // cannot be read disables the box, its tooltip saying why.
    void load(const std::string& path);
    // The flight phase began now: its month's band from here on.
    void flightStarted();
    // A new flight: the month is today's until its flight phase.
    void flightReset();
    // Puts the band into the plot again (after the plot was cleared).
    void refill();

    [[nodiscard]] ClimatologyOverlay& overlay() const { return *m_overlay; }
    [[nodiscard]] int bandChannel() const { return m_band; }
    [[nodiscard]] int month() const;

private:
    PlotWidget& m_plot;
    const Clock& m_clock;
    ClimatologyOverlay* m_overlay;
    int m_band = 0;
    std::optional<Climatology> m_climatology;
    std::string m_path;
    int m_flightMonth = 0; // 0: no flight phase yet
};

} // namespace oz
