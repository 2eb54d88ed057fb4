#include "Monitors.h"

#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

TMonitorFrm::TMonitorFrm(const QString& className, const QString& caption, const std::vector<Column>& columns,
                         bool padEmptyCells, QWidget* parent)
    : QWidget(parent, Qt::Window), m_columns(static_cast<int>(columns.size())), m_pad(padEmptyCells)
{
    setObjectName(className);
    setWindowTitle(caption);
    listView = new QTreeWidget(this);
    listView->setRootIsDecorated(false);
    listView->setSortingEnabled(false);
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");
    // Column 0 holds the row numbers and stays out of sight.
    QStringList headers{"#row"};
    for (const Column& c : columns)
        headers << c.title;
    listView->setHeaderLabels(headers);
    listView->header()->setSectionResizeMode(QHeaderView::Fixed);
    listView->header()->setStretchLastSection(false);
    listView->setColumnHidden(0, true);
    int width = 0;
    for (int i = 0; i < m_columns; ++i) {
        listView->setColumnWidth(i + 1, columns[static_cast<std::size_t>(i)].width);
        listView->headerItem()->setTextAlignment(i + 1, Qt::AlignCenter);
        width += columns[static_cast<std::size_t>(i)].width;
    }
    for (int r = 0; r < kRows; ++r) {
        auto* item = new QTreeWidgetItem(listView);
        item->setText(0, QString::number(r));
        for (int i = 0; i < m_columns; ++i)
            item->setTextAlignment(i + 1, columns[static_cast<std::size_t>(i)].align);
    }
    btnClear = new QPushButton("&Clear", this);
    connect(btnClear, &QPushButton::clicked, this, &TMonitorFrm::btnClearClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listView, 1);
    layout->addWidget(btnClear, 0, Qt::AlignRight);
    resize(width + 30, 15 * 20 + 90);
}

void TMonitorFrm::addRow(const std::string& cells)
{
    QStringList values = QString::fromStdString(cells).split('\n');
    // Rows move down by one; the oldest drops out.
    for (int r = kRows - 1; r > 0; --r) {
        QTreeWidgetItem* to = listView->topLevelItem(r);
        const QTreeWidgetItem* from = listView->topLevelItem(r - 1);
        for (int c = 1; c <= m_columns; ++c)
            to->setText(c, from->text(c));
    }
    QTreeWidgetItem* top = listView->topLevelItem(0);
    for (int c = 1; c <= m_columns; ++c)
        top->setText(c, c - 1 < values.size() ? values[c - 1] : QString());
}

void TMonitorFrm::FormActivate()
{
    // The grid shows its empty cells before data arrives; nothing to append
    // here, the cells exist from the start.
    if (!m_pad)
        return;
}

void TMonitorFrm::btnClearClick()
{
    for (int r = 0; r < kRows; ++r) {
        QTreeWidgetItem* item = listView->topLevelItem(r);
        for (int c = 1; c <= m_columns; ++c)
            item->setText(c, QString());
    }
    listView->viewport()->update();
}

QString TMonitorFrm::cell(int row, int column) const
{
    const QTreeWidgetItem* item = listView->topLevelItem(row);
    return item ? item->text(column + 1) : QString();
}

void TMonitorFrm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormActivate();
}

TptuMonitorFrm::TptuMonitorFrm(QWidget* parent)
    : TMonitorFrm("TptuMonitorFrm", "PTU Monitor",
                  {{"Pressure", 60, Qt::AlignCenter},
                   {"Tamb", 60, Qt::AlignCenter},
                   {"Humidity", 60, Qt::AlignCenter},
                   {"Vbat", 60, Qt::AlignCenter},
                   {"Tint", 60, Qt::AlignCenter},
                   {"Tpr", 60, Qt::AlignCenter},
                   {"Tu", 60, Qt::AlignCenter}},
                  true, parent)
{
}

TgpsMonitorFrm::TgpsMonitorFrm(QWidget* parent)
    : TMonitorFrm("TgpsMonitorFrm", "GPS Monitor",
                  {{"Latitude", 60, Qt::AlignLeft | Qt::AlignVCenter},
                   {"Longitude", 70, Qt::AlignCenter},
                   {"Altitude", 60, Qt::AlignCenter},
                   {"East/West", 75, Qt::AlignCenter},
                   {"North/South", 75, Qt::AlignCenter},
                   {"Up/Down", 75, Qt::AlignCenter},
                   {"nSats", 40, Qt::AlignCenter},
                   {"GPS Time", 70, Qt::AlignCenter}},
                  true, parent)
{
}

TozMonitorFrm::TozMonitorFrm(QWidget* parent)
    : TMonitorFrm("TozMonitorFrm", "O3 Monitor",
                  {{"#", 30, Qt::AlignCenter},
                   {"Icell", 60, Qt::AlignCenter},
                   {"Tpump", 60, Qt::AlignCenter},
                   {"Ipump", 60, Qt::AlignCenter},
                   {"Vbat", 60, Qt::AlignCenter}},
                  false, parent)
{
}
