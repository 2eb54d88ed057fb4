#pragma once
// A top-level window holding one plot. Closing it only hides it and says so,
// so the owner can uncheck the box that opened it. It opens beside the window
// that opened it and inside the screen's available area.

#include <QRect>
#include <QWidget>

#include "PlotWidget.h"

namespace oz {

// Where a window with this frame goes: beside the opener's frame when one is
// given (left of it if there is room, else right, its top level with the
// opener's), and in any case inside the available area, shrunk to it when larger.
[[nodiscard]] QRect placeWindow(const QRect& frame, const QRect& available, const QRect& opener = QRect());

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    PlotWindow(const QString& className, const QString& caption, bool xy, QSize size, QWidget* parent = nullptr);
    [[nodiscard]] PlotWidget* plot() const { return m_plot; }
    [[nodiscard]] QString className() const { return m_className; }

signals:
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QString m_className;
    PlotWidget* m_plot;
    bool m_placed = false;
};

} // namespace oz
