#pragma once
// The configuration dialog's port test: the device opened at a rate for a
// few seconds, every byte through the frame scan, and the counts reported.

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <functional>
#include <memory>

#include "PortCheck.h"

namespace oz {

class PortTester final : public QObject {
    Q_OBJECT
public:
    explicit PortTester(QObject* parent = nullptr);
    ~PortTester() override;

    // Empty when the port opened and the test runs: done is called with the
    // summary when it ends. Otherwise the reason it did not open.
    [[nodiscard]] QString start(const QString& device, int baud, int milliseconds,
                                std::function<void(const QString& summary)> done);
    // Ends a running test at once, without a summary.
    void stop();
    [[nodiscard]] bool running() const { return m_port.isOpen(); }
    [[nodiscard]] const FrameTally* tally() const { return m_tally.get(); }

private:
    void onReadyRead();
    void finish();

    QSerialPort m_port;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::unique_ptr<FrameTally> m_tally;
    std::function<void(const QString&)> m_done;
    QString m_device;
    int m_baud = 0;
};

} // namespace oz
