#include "Displays.h"

#include <QPainter>
#include <QVBoxLayout>

namespace oz {

Led::Led(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
}

void Led::setActive(bool on)
{
    if (m_on != on) {
        m_on = on;
        update();
    }
}

void Led::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = m_on ? QColor(255, 230, 0) : QColor(150, 150, 150);
    QRadialGradient g(QPointF(width() * 0.35, height() * 0.35), width() * 0.6);
    g.setColorAt(0, face.lighter(160));
    g.setColorAt(1, face.darker(110));
    p.setBrush(g);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
}

TextDisplay::TextDisplay(const QString& caption, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_caption = new QLabel(caption, this);
    m_value = new QLabel(this);
    m_value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setMinimumWidth(60);
    m_value->setAutoFillBackground(true);
    QPalette pal = m_value->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_value->setPalette(pal);
    layout->addWidget(m_caption);
    layout->addWidget(m_value);
}

void TextDisplay::setText(const QString& text)
{
    if (m_value->text() != text)
        m_value->setText(text);
}

QString TextDisplay::text() const
{
    return m_value->text();
}

void TextDisplay::setInactive(bool inactive)
{
    m_inactive = inactive;
    QPalette pal = palette();
    const QColor c = inactive ? palette().color(QPalette::Disabled, QPalette::WindowText)
                              : palette().color(QPalette::Active, QPalette::WindowText);
    pal.setColor(QPalette::WindowText, c);
    m_caption->setPalette(pal);
    QPalette vp = m_value->palette();
    vp.setColor(QPalette::WindowText, c);
    m_value->setPalette(vp);
}

AnalogDisplay::AnalogDisplay(const QString& caption, int decimals, QWidget* parent)
    : TextDisplay(caption, parent), m_decimals(decimals)
{
    setValue(0.0);
}

void AnalogDisplay::setValue(double v)
{
    m_value = v;
    setText(QString::number(v, 'f', m_decimals));
}

IntegerDisplay::IntegerDisplay(const QString& caption, QWidget* parent) : TextDisplay(caption, parent)
{
    setValue(0);
}

void IntegerDisplay::setValue(long long v)
{
    m_value = v;
    setText(QString::number(v));
}

} // namespace oz
