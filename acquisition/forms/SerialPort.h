#pragma once
// The serial line over QSerialPort. Bytes arrive on the user-interface thread,
// one event per batch; each batch goes to the engine with the PC time.

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <functional>
#include <string>

#include "AcquisitionView.h"

namespace oz {

class QtSerialLine final : public QObject, public SerialLine {
    Q_OBJECT
public:
    using BytesHandler = std::function<void(const std::uint8_t*, std::size_t)>;

    explicit QtSerialLine(std::string settingsFile, QObject* parent = nullptr);
    ~QtSerialLine() override;

    void setBytesHandler(BytesHandler handler) { m_handler = std::move(handler); }
    // Called with a text when the open port vanished (an adapter pulled out)
    // and again with an empty text when it came back.
    void setLinkWarning(std::function<void(const QString&)> warn) { m_warn = std::move(warn); }

    [[nodiscard]] bool open(int port, int baud) override;
    void close() override;
    [[nodiscard]] bool available(int port) const override;
    [[nodiscard]] bool isOpen() const { return m_port.isOpen(); }
    [[nodiscard]] int portNumber() const { return m_portNumber; }
    // The device path as the settings map it (QSerialPort's own name drops "/dev/").
    [[nodiscard]] QString device() const { return m_device; }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void tryReopen();

    std::string m_settingsFile;
    QSerialPort m_port;
    QString m_device;
    QTimer m_reopen;
    BytesHandler m_handler;
    std::function<void(const QString&)> m_warn;
    int m_portNumber = 0;
    int m_baud = 0;
    bool m_wanted = false; // the flight wants the port open
    QByteArray m_buffer;
};

} // namespace oz
