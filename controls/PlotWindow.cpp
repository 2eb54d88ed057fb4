#include "PlotWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace oz {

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

} // namespace oz
