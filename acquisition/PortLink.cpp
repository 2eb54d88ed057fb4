#include "PortLink.h"

#include "AcquisitionTexts.h"
#include "O3Settings.h"
#include "TextFormat.h"

namespace oz {

bool PortLink::open(double now)
{
    close();
    if (m_serial) {
        if (!m_serial->open(m_port, m_baud)) {
            return false;
        }
        m_open = true;
        m_watch.event(FlightEventKind::PortOpened, now, formatC("COM%d, %d baud", m_port, m_baud));
    }
    return true;
}

void PortLink::close()
{
    if (m_serial && m_open) {
        m_serial->close();
    }
    m_open = false;
}

bool PortLink::reopen(const std::string& settingsFile, ResumeProgress& progress, AcquisitionDialogs& dialogs)
{
    close();
    const O3ResumeSettings saved = readO3ResumeSettings(settingsFile);
    m_port = saved.port;
    m_baud = saved.baud;
    while (m_serial) {
        if (m_serial->available(m_port) && m_serial->open(m_port, m_baud)) {
            m_open = true;
            break;
        }
        progress.hide();
        const PortChoice choice = dialogs.portUnavailable(formatC(AcqTexts::kPortUnavailable, m_port) + "\n\n" +
                                                          o3PortSettingsNote(settingsFile, m_port));
        if (choice == PortChoice::Abort) {
            return false;
        }
        if (choice == PortChoice::Ignore) {
            if (const std::optional<int> picked = dialogs.promptPort()) {
                m_port = *picked;
                writeO3Port(settingsFile, m_port);
            } else {
                m_port = readO3ResumeSettings(settingsFile).port;
            }
        }
    }
    return true;
}

void PortLink::changed(const std::string& text)
{
    const bool lost = !text.empty();
    if (lost == m_lost) {
        return;
    }
    m_lost = lost;
    m_watch.event(lost ? FlightEventKind::PortLost : FlightEventKind::PortBack, m_clock.now(),
                  lost ? text : formatC("COM%d", m_port));
}

void PortLink::lightLeds(Instrument instrument)
{
    m_view.setLeds(instrument, true);
    // An enabled timer is not restarted: the LED goes dark 250 ms after the
    // frame that first lit it.
    bool& enabled = m_ledTimer[static_cast<int>(instrument)];
    if (!enabled) {
        enabled = true;
        m_view.startLedTimer(instrument);
    }
}

void PortLink::ledTimer(Instrument instrument)
{
    m_view.setLeds(instrument, false);
    m_ledTimer[static_cast<int>(instrument)] = false;
}

} // namespace oz
