#include "SerialPort.h"

#include "O3Settings.h"
#include "PortMap.h"

#include <QFileInfo>

namespace oz {

QtSerialLine::QtSerialLine(std::string settingsFile, QObject* parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile))
{
    m_port.setReadBufferSize(0);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialLine::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLine::onError);
    m_reopen.setInterval(1000);
    connect(&m_reopen, &QTimer::timeout, this, &QtSerialLine::tryReopen);
}

QtSerialLine::~QtSerialLine()
{
    m_wanted = false;
    m_port.close();
}

bool QtSerialLine::open(int port, int baud)
{
    close();
    const std::string device = portDevice(port, m_settingsFile);
    if (device.empty())
        return false;
    m_portNumber = port;
    m_baud = baud;
    m_device = QString::fromStdString(device);
    m_port.setPortName(m_device);
    m_port.setBaudRate(baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_wanted = m_port.open(QIODevice::ReadOnly);
    return m_wanted;
}

void QtSerialLine::close()
{
    m_wanted = false;
    m_reopen.stop();
    if (m_port.isOpen())
        m_port.close();
}

bool QtSerialLine::available(int port) const
{
    const std::string device = portDevice(port, m_settingsFile);
    if (device.empty() || !QFileInfo::exists(QString::fromStdString(device)))
        return false;
    if (m_port.isOpen() && m_device == QString::fromStdString(device))
        return true;
    // A port another program holds (lock file or exclusive mode) fails to open.
    QSerialPort probe;
    probe.setPortName(QString::fromStdString(device));
    if (!probe.open(QIODevice::ReadOnly))
        return false;
    probe.close();
    return true;
}

void QtSerialLine::onReadyRead()
{
    m_buffer = m_port.readAll();
    if (!m_buffer.isEmpty() && m_handler)
        m_handler(reinterpret_cast<const std::uint8_t*>(m_buffer.constData()),
                  static_cast<std::size_t>(m_buffer.size()));
}

void QtSerialLine::onError(QSerialPort::SerialPortError error)
{
    // A vanished device shows as a resource error, or (a pseudo-terminal whose
    // other end closed) as read errors that would repeat without end.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_wanted || !m_port.isOpen())
        return;
    // The device went away (a USB adapter pulled out): keep what arrived,
    // warn without blocking, and reopen when the device is back.
    if (m_port.bytesAvailable() > 0)
        onReadyRead();
    m_port.close();
    if (m_warn)
        m_warn(QStringLiteral("Serial port %1 is no longer available. Waiting for it to return... %2")
                   .arg(m_device, QString::fromStdString(o3PortSettingsNote(m_settingsFile, m_portNumber))));
    m_reopen.start();
}

void QtSerialLine::tryReopen()
{
    if (!m_wanted) {
        m_reopen.stop();
        return;
    }
    if (!QFileInfo::exists(m_device))
        return;
    if (m_port.open(QIODevice::ReadOnly)) {
        m_reopen.stop();
        if (m_warn)
            m_warn(QString());
    }
}

} // namespace oz
