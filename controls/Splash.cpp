#include "Splash.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QGuiApplication>

namespace oz {

TSplashFrm::TSplashFrm(const QString& program, const QString& subtitle, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_program(program),
      m_subtitle(subtitle)
{
    setObjectName("TSplashFrm");
    setFixedSize(420, 240);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TSplashFrm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Sky from deep blue aloft to pale near the ground, a balloon and its train.
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(10, 30, 90));
    sky.setColorAt(1, QColor(150, 190, 235));
    p.fillRect(rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 60, 140));
    p.drawRect(0, height() * 0.45, width(), height() * 0.04); // the ozone layer
    p.setBrush(QColor(245, 245, 240));
    p.drawEllipse(QPointF(330, 70), 32, 38);
    p.setPen(QPen(QColor(230, 230, 230), 1.2));
    p.drawLine(QPointF(330, 108), QPointF(330, 170));
    p.setBrush(QColor(255, 140, 0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(322, 170, 16, 14));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 60, 260, 60), Qt::AlignLeft | Qt::AlignVCenter, m_program);
    f.setPointSize(13);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(24, 120, 280, 30), Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
    f.setPointSize(9);
    p.setFont(f);
    p.drawText(QRect(24, 200, 380, 24), Qt::AlignLeft | Qt::AlignVCenter, "Ozonesonde ground station");
}

StartupSplash::StartupSplash(bool enabled, const QString& program, const QString& subtitle)
{
    if (!enabled)
        return;
    m_window = std::make_unique<TSplashFrm>(program, subtitle);
    m_window->show();
    m_window->repaint();
    m_clock.start();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
}

StartupSplash::~StartupSplash() = default;

void StartupSplash::finish()
{
    if (!m_window)
        return;
    while (m_clock.elapsed() < 2000) {
        m_window->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QGuiApplication::restoreOverrideCursor();
    m_window->hide();
}

} // namespace oz
