#include "MyButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace oz {

TmyButton::TmyButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TmyButton::setFocusRect(bool on)
{
    if (m_focusRect != on) {
        m_focusRect = on;
        update();
    }
}

void TmyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool pressed = isDown();
    const bool enabled = isEnabled();
    const bool active = hasFocus() || isDefault();
    QRect r = rect();
    const QPalette pal = palette();

    if (active) {
        p.setPen(pal.color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (pressed) {
        p.setPen(pal.color(QPalette::Dark));
        p.setBrush(pal.color(QPalette::Button));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
        r.translate(1, 1);
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
        r.adjust(2, 2, -2, -2);
    }
    p.fillRect(r, pal.color(QPalette::Button));

    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(text());
    const int th = fm.height();
    if (!enabled) {
        // Embossed: a light copy one pixel down-right under the grey caption.
        const int x = r.left() + (r.width() - tw) / 2 + 1;
        const int y = r.top() + (r.height() - th) / 2 + 1;
        m_paintedCaption = QRect(x, y, tw, th);
        p.setPen(pal.color(QPalette::Light));
        p.drawText(QRect(x + 1, y + 1, tw, th), Qt::AlignLeft | Qt::AlignTop, text());
        p.setPen(pal.color(QPalette::Disabled, QPalette::ButtonText));
        p.drawText(m_paintedCaption, Qt::AlignLeft | Qt::AlignTop, text());
    } else {
        const QRect textRect = r.translated(-1, -1);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
        m_paintedCaption = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(tw, th), textRect);
    }
    emit OnDrawButton(&p, r, pressed);

    m_paintedFocusRect = false;
    if (active && hasFocus() && m_focusRect) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
        m_paintedFocusRect = true;
    }
}

void TmyButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Two quick clicks are two clicks: treat the double click as a second press.
    if (event->button() == Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
        mousePressEvent(&press);
        return;
    }
    QPushButton::mouseDoubleClickEvent(event);
}

} // namespace oz
