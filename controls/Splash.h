#pragma once
// Start-up picture shown while the settings are read and the ports probed.

#include <QWidget>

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

} // namespace oz
