#pragma once
// A top-level window holding one plot. Closing it only hides it and says so,
// so the owner can uncheck the box that opened it.

#include <QWidget>

#include "PlotWidget.h"

namespace oz {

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

private:
    QString m_className;
    PlotWidget* m_plot;
};

} // namespace oz
