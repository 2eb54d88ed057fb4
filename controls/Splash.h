#pragma once
// Start-up picture shown while the settings are read and the ports probed.

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

namespace oz {

class TSplashFrm : public QWidget {
    Q_OBJECT
public:
    TSplashFrm(const QString& program, const QString& subtitle, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_program, m_subtitle;
};

// A program's start-up: the splash and the hourglass while the windows are
// built. The splash stays at least two seconds and as long as the start-up
// work; a disabled one (tests, pictures) does nothing.
class StartupSplash {
public:
    StartupSplash(bool enabled, const QString& program, const QString& subtitle);
    StartupSplash(const StartupSplash&) = delete;
    StartupSplash& operator=(const StartupSplash&) = delete;
    ~StartupSplash();
    // Waits out the two seconds, restores the cursor and hides the splash.
    void finish();

private:
    std::unique_ptr<TSplashFrm> m_window;
    QElapsedTimer m_clock;
};

} // namespace oz
