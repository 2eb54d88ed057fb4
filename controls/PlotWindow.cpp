#include "PlotWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace oz {

namespace {

// Before a window is first shown its frame is not known: room for a title bar and borders.
const QMargins kAssumedFrame(4, 30, 4, 4);

} // namespace

QRect placeWindow(const QRect& frame, const QRect& available, const QRect& opener)
{
    QRect r = frame;
    if (opener.isValid()) {
        const int roomLeft = opener.left() - available.left();
        const int roomRight = available.right() - opener.right();
        if (roomLeft >= r.width() || roomLeft > roomRight)
            r.moveRight(opener.left() - 1);
        else
            r.moveLeft(opener.right() + 1);
        r.moveTop(opener.top());
    }
    if (!available.isValid())
        return r;
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() + 1 - r.height()));
    return r;
}

PlotWindow::PlotWindow(const QString& className, const QString& caption, bool xy, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Window), m_className(className)
{
    setObjectName(className);
    setWindowTitle(caption);
    resize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_plot = new PlotWidget(xy, this);
    layout->addWidget(m_plot);
}

void PlotWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    hide();
    emit closedByUser();
}

void PlotWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    const QScreen* s = screen();
    // Inside a workspace its dock places it.
    if (!s || !isWindow())
        return;
    // Left to the window manager, a window may open where the pointer is:
    // over the check box that opened it and past the bottom of the screen.
    QRect opener;
    if (!m_placed && !testAttribute(Qt::WA_Moved)) {
        const QWidget* active = QApplication::activeWindow();
        if (!active || active == this)
            return;
        opener = active->frameGeometry();
    }
    m_placed = true;
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame = outer == inner ? kAssumedFrame
                                          : QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QRect placed = placeWindow(inner.marginsAdded(frame), s->availableGeometry(), opener);
    if (placed != inner.marginsAdded(frame))
        setGeometry(placed.marginsRemoved(frame));
}

} // namespace oz
