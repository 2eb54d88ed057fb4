#include "PortTester.h"

namespace oz {

PortTester::PortTester(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PortTester::finish);
    connect(&m_port, &QSerialPort::readyRead, this, &PortTester::onReadyRead);
    // A device that vanishes during the test ends it with what arrived.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (m_port.isOpen() && (e == QSerialPort::ResourceError || e == QSerialPort::ReadError))
            finish();
    });
}

PortTester::~PortTester()
{
    stop();
}

QString PortTester::start(const QString& device, int baud, int milliseconds, std::function<void(const QString&)> done)
{
    stop();
    m_port.setPortName(device);
    m_port.setBaudRate(baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadOnly))
        return m_port.errorString();
    m_tally = std::make_unique<FrameTally>();
    m_done = std::move(done);
    m_device = device;
    m_baud = baud;
    m_elapsed.start();
    m_timer.start(milliseconds);
    return {};
}

void PortTester::stop()
{
    m_timer.stop();
    m_done = nullptr;
    if (m_port.isOpen())
        m_port.close();
}

void PortTester::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    if (m_tally && !bytes.isEmpty())
        m_tally->feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

void PortTester::finish()
{
    if (!m_port.isOpen())
        return;
    if (m_port.bytesAvailable() > 0)
        onReadyRead();
    m_timer.stop();
    m_port.close();
    const auto done = std::move(m_done);
    m_done = nullptr;
    if (done && m_tally)
        done(QString::fromStdString(portTestSummary(m_device.toStdString(), m_baud,
                                                    static_cast<double>(m_elapsed.elapsed()) / 1000.0, *m_tally)));
}

} // namespace oz
