#include "WindowDock.h"

#include "PlotWidget.h"
#include "PlotWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QWidget>

namespace oz {

namespace {

// Before the window manager has framed a window its frame is not known: room
// for a title bar and borders.
const QMargins kAssumedFrame(4, 30, 4, 4);
constexpr int kFramedAfterMs = 250;

} // namespace

WindowDock::WindowDock(QWidget* content, const QString& objectName, Close close, QWidget* parent)
    : QDockWidget(content->windowTitle(), parent), m_content(content), m_close(close)
{
    setObjectName(objectName);
    QDockWidget::DockWidgetFeatures features = DockWidgetMovable | DockWidgetFloatable;
    if (close != Close::Never)
        features |= DockWidgetClosable;
    setFeatures(features);
    setWidget(content);
    // Closed until its owner shows it (a reparented window is not hidden any more).
    content->hide();
    content->installEventFilter(this);
    // A floated window opens inside the screen like any other.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        if (floating)
            clampToScreen(*this);
    });
    // A tab brought to the front shows what came while it was behind.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            for (PlotWidget* plot : m_content->findChildren<PlotWidget*>())
                plot->refresh();
        }
    });
}

void WindowDock::open()
{
    m_content->show();
    show();
    raise();
}

// The content's own show() and hide() show and hide the dock; its caption is the dock's.
bool WindowDock::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_content && !m_quiet) {
        switch (e->type()) {
        case QEvent::ShowToParent:
            if (isHidden())
                show();
            raise();
            emit opened();
            break;
        case QEvent::HideToParent:
            hide();
            break;
        case QEvent::WindowTitleChange:
            setWindowTitle(m_content->windowTitle());
            break;
        default:
            break;
        }
    }
    return QDockWidget::eventFilter(watched, e);
}

// The content decides: a plot hides and unchecks its box, a phase window stays.
void WindowDock::closeEvent(QCloseEvent* e)
{
    if (m_close == Close::Never) {
        e->ignore();
        return;
    }
    m_content->close();
    if (!m_content->isHidden()) {
        e->ignore();
        return;
    }
    e->accept();
    emit closedByOperator();
}

void WindowDock::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_close == Close::BoxAndEsc) {
        close();
        return;
    }
    QDockWidget::keyPressEvent(e);
}

void clampToScreen(QWidget& window)
{
    if (!window.isWindow() || window.isMaximized() || window.isFullScreen())
        return;
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame = outer == inner ? kAssumedFrame
                                          : QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QRect framed = inner.marginsAdded(frame);
    QScreen* screen = QGuiApplication::screenAt(framed.center());
    if (!screen)
        screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect placed = placeWindow(framed, screen->availableGeometry());
    if (placed != framed)
        window.setGeometry(placed.marginsRemoved(frame));
}

ScreenClamp::ScreenClamp(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

ScreenClamp::~ScreenClamp()
{
    qApp->removeEventFilter(this);
}

bool ScreenClamp::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool)) {
            clampToScreen(*w);
            // The window manager frames and may place the window after this:
            // once it has, the real frame is checked again.
            QTimer::singleShot(kFramedAfterMs, w, [window = QPointer<QWidget>(w)] {
                if (window && window->isVisible())
                    clampToScreen(*window);
            });
        }
    }
    return QObject::eventFilter(watched, e);
}

} // namespace oz
