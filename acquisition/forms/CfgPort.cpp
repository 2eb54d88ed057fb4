// The configuration dialog's serial device: the devices present, the one the
// port number names in the settings, the Test of a device, and its entry in
// [ports] at OK.
#include "Cfg.h"

#include "FormHelpers.h"
#include "O3Settings.h"
#include "PortMap.h"
#include "PortTester.h"
#include "PortTrouble.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>

#include <filesystem>
#include <map>

namespace oz {

namespace {

std::string qToStd(const QString& s)
{
    return s.toStdString();
}

QString qFromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// Two names of one device (a /dev/serial/by-id link and its tty) are equal.
bool sameDevice(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ea, eb;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// The stable /dev/serial/by-id name of each tty that has one.
std::map<std::string, std::string> byIdNames()
{
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/serial/by-id", ec)) {
        std::error_code ce;
        const std::filesystem::path target = std::filesystem::canonical(entry.path(), ce);
        if (!ce)
            names.emplace(target.string(), entry.path().string());
    }
    return names;
}

// A name typed without a folder is a device in /dev, as QSerialPort takes it.
QString devicePath(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.contains('/') ? t : QStringLiteral("/dev/") + t;
}

} // namespace

// The serial devices present (with their stable by-id names, description and
// maker), then the devices the settings map that exist (a pseudo-terminal).
void TcfgFrm::fillDevices()
{
    const QString typed = cbxDevice->currentText();
    cbxDevice->clear();
    const std::map<std::string, std::string> byId = byIdNames();
    std::vector<std::string> listed;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string location = qToStd(info.systemLocation());
        const auto id = byId.find(location);
        // The by-id name stays the same when adapters are plugged in another order.
        const std::string device = id != byId.end() ? id->second : location;
        QString text = qFromStd(location);
        QStringList about;
        if (!info.description().isEmpty())
            about << info.description();
        if (!info.manufacturer().isEmpty())
            about << info.manufacturer();
        if (!about.isEmpty())
            text += "  " + about.join(", ");
        if (id != byId.end())
            text += "  [" + qFromStd(std::filesystem::path(id->second).filename().string()) + "]";
        cbxDevice->addItem(text, qFromStd(device));
        listed.push_back(device);
    }
    for (int n = 1; n <= kPortCount; ++n) {
        const std::string mapped = readO3PortDevice(m_ctx.settingsFile, n);
        std::error_code ec;
        if (mapped.empty() || !std::filesystem::exists(mapped, ec) ||
            std::any_of(listed.begin(), listed.end(), [&](const std::string& d) { return sameDevice(d, mapped); }))
            continue;
        cbxDevice->addItem(qFromStd(mapped) + QStringLiteral("  (COM%1 in the settings)").arg(n), qFromStd(mapped));
        listed.push_back(mapped);
    }
    cbxDevice->setEditText(typed);
}

// The port number's device as the settings map it, shown in the device box.
void TcfgFrm::showDeviceOf(const QString& portText)
{
    if (m_syncingPort)
        return;
    bool ok = false;
    const int n = portText.mid(3).toInt(&ok);
    const std::string device = ok ? portDevice(n, m_ctx.settingsFile) : std::string();
    m_syncingPort = true;
    int found = -1;
    for (int i = 0; i < cbxDevice->count() && !device.empty(); ++i) {
        if (sameDevice(qToStd(cbxDevice->itemData(i).toString()), device)) {
            found = i;
            break;
        }
    }
    if (found >= 0)
        cbxDevice->setCurrentIndex(found);
    else
        cbxDevice->setEditText(qFromStd(device));
    m_syncingPort = false;
}

// A listed device takes the port number that already names it; one that no
// number names yet becomes the current number's device at OK.
void TcfgFrm::takeListedDevice(int index)
{
    const std::string device = qToStd(cbxDevice->itemData(index).toString());
    if (device.empty())
        return;
    for (int n = 1; n <= kPortCount; ++n) {
        if (sameDevice(portDevice(n, m_ctx.settingsFile), device)) {
            m_syncingPort = true;
            cbxPort->setEditText(QStringLiteral("COM%1").arg(n));
            m_syncingPort = false;
            return;
        }
    }
}

QString TcfgFrm::chosenDevice() const
{
    const int i = cbxDevice->currentIndex();
    if (i >= 0 && cbxDevice->currentText() == cbxDevice->itemText(i))
        return cbxDevice->itemData(i).toString();
    return devicePath(cbxDevice->currentText());
}

bool TcfgFrm::portTestRunning() const
{
    return m_tester->running();
}

// Where the port's device is set, for every message about the port.
QString TcfgFrm::portNote(int port, const QString& device) const
{
    if (device.isEmpty() || sameDevice(portDevice(port, m_ctx.settingsFile), qToStd(device)))
        return qFromStd(o3PortSettingsNote(m_ctx.settingsFile, port));
    return QStringLiteral("OK saves %1 as COM%2 in section [ports] of %3.")
        .arg(device)
        .arg(port)
        .arg(qFromStd(absolutePath(m_ctx.settingsFile)));
}

void TcfgFrm::btnRescanPortsClick()
{
    fillDevices();
}

void TcfgFrm::btnTestPortClick()
{
    if (m_tester->running())
        return;
    bool numberOk = false;
    const int port = cbxPort->currentText().mid(3).toInt(&numberOk);
    QString device = chosenDevice();
    if (device.isEmpty() && numberOk)
        device = qFromStd(portDevice(port, m_ctx.settingsFile));
    bool rateOk = false;
    const int rate = cbxBaud->currentText().trimmed().toInt(&rateOk);
    if (!rateOk || rate <= 0) {
        message(shtAcq, "Invalid Baudrate Specified");
        return;
    }
    if (device.isEmpty()) {
        message(shtAcq, "Choose a serial device or type its path.");
        return;
    }
    const QString failed = m_tester->start(device, rate, portTestMs, [this](const QString& summary) {
        lblPortTest->setText(summary);
        btnTestPort->setEnabled(true);
        btnTestPort->setText("&Test");
    });
    if (!failed.isEmpty()) {
        lblPortTest->setText(QStringLiteral("%1 did not open: %2").arg(device, failed));
        QString text = QStringLiteral("Unable to open %1 for a test: %2").arg(device, failed);
        if (numberOk)
            text += "\n\n" + portNote(port, device);
        const std::string device8 = qToStd(device);
        text += "\n\n" + qFromStd(portTroubleText(device8, gatherPortFacts(device8)));
        message(shtAcq, text);
        return;
    }
    btnTestPort->setEnabled(false);
    btnTestPort->setText("Testing...");
    lblPortTest->setText(
        QStringLiteral("Listening on %1 at %2 baud for %3 s...").arg(device).arg(rate).arg(portTestMs / 1000.0));
}

// The chosen device becomes COMN of [ports] before the port is probed, so
// the probe, and the flight after it, open what the operator chose.
bool TcfgFrm::takePortDevice(int port)
{
    const QString device = chosenDevice();
    // Nothing changed (the fixed map or the entry already names it): nothing written.
    if (device.isEmpty() || port < 1 || port > kPortCount || o3PortDevice(m_ctx.settingsFile, port) == qToStd(device))
        return true;
    if (device.contains('\n') || device.contains('\r') || device.size() > 1000) {
        message(shtAcq, QStringLiteral("Invalid serial device: %1").arg(device.left(80)));
        return false;
    }
    if (writeO3PortDevice(m_ctx.settingsFile, port, qToStd(device)))
        return true;
    message(shtAcq, QStringLiteral("Unable to save COM%1=%2 in section [ports] of %3.")
                        .arg(port)
                        .arg(device)
                        .arg(qFromStd(absolutePath(m_ctx.settingsFile))));
    return false;
}

} // namespace oz
