#pragma once
// The serial line of a flight and the indicator lights: opening the port,
// its loss and return, the port a resume reopens, and the LEDs each frame
// lights for a moment.

#include <array>
#include <string>

#include "AcquisitionView.h"
#include "DateTime.h"
#include "FlightWatch.h"
#include "O3Settings.h"

namespace oz {

class PortLink {
public:
    // serial may be null (no port).
    PortLink(AcquisitionView& view, const Clock& clock, FlightWatch& watch, SerialLine* serial)
        : m_view(view), m_clock(clock), m_watch(watch), m_serial(serial)
    {
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int baud() const { return m_baud; }
    // The port and rate the next flight opens.
    void setSettings(int port, int baud)
    {
        m_port = port;
        m_baud = baud;
    }

    // The port of the settings opened at now; true without a serial line.
    [[nodiscard]] bool open(double now);
    void close();
    // A resume: the port of the settings file, or the one the operator
    // picks; false when the operator gives up.
    [[nodiscard]] bool reopen(const std::string& settingsFile, ResumeProgress& progress, AcquisitionDialogs& dialogs);
    // The serial line's own warning: a text when the port was lost, empty
    // when it is back.
    void changed(const std::string& text);

    // A frame of the instrument came in.
    void lightLeds(Instrument instrument);
    // Its LED timer fired.
    void ledTimer(Instrument instrument);

private:
    AcquisitionView& m_view;
    const Clock& m_clock;
    FlightWatch& m_watch;
    SerialLine* m_serial;
    bool m_open = false;
    bool m_lost = false;
    int m_port = O3Defaults::kPort;
    int m_baud = O3Defaults::kBaud;
    std::array<bool, 3> m_ledTimer{};
};

} // namespace oz
