#include "Monitors.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <QTableView>
#include <QPushButton>
#include <QVBoxLayout>

namespace oz {

MonitorModel::MonitorModel(QStringList headers, std::vector<Qt::Alignment> aligns, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_aligns(std::move(aligns)),
      m_rows(TMonitorFrm::kRows)
{
}

int MonitorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : TMonitorFrm::kRows;
}

int MonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size()) + 1;
}

QString MonitorModel::cell(int row, int column) const
{
    if (row < 0 || row >= TMonitorFrm::kRows)
        return {};
    const QStringList& r = m_rows[static_cast<std::size_t>((m_head + row) % TMonitorFrm::kRows)];
    return column >= 0 && column < r.size() ? r[column] : QString();
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QVariant(index.row()) : QVariant(cell(index.row(), index.column() - 1));
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return QVariant::fromValue(m_aligns[static_cast<std::size_t>(index.column() - 1)]);
    return {};
}

QVariant MonitorModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QVariant() : QVariant(m_headers[section - 1]);
}

void MonitorModel::push(const QStringList& cells)
{
    // The newest row goes on top; the oldest of the 15 drops out.
    m_head = (m_head + TMonitorFrm::kRows - 1) % TMonitorFrm::kRows;
    m_rows[static_cast<std::size_t>(m_head)] = cells;
    if (live)
        refresh();
}

void MonitorModel::clearCells()
{
    for (QStringList& r : m_rows)
        r.clear();
    refresh();
}

void MonitorModel::refresh()
{
    emit dataChanged(index(0, 0), index(TMonitorFrm::kRows - 1, columnCount() - 1));
}

TMonitorFrm::TMonitorFrm(const QString& className, const QString& caption, const std::vector<Column>& columns,
                         bool padEmptyCells, QWidget* parent)
    : QWidget(parent, Qt::Window), m_columns(static_cast<int>(columns.size())), m_pad(padEmptyCells)
{
    setObjectName(className);
    setWindowTitle(caption);
    QStringList headers;
    std::vector<Qt::Alignment> aligns;
    for (const Column& c : columns) {
        headers << c.title;
        aligns.push_back(c.align);
    }
    model = new MonitorModel(headers, aligns, this);
    listView = new QTableView(this);
    listView->setModel(model);
    listView->verticalHeader()->hide();
    listView->setShowGrid(true);
    listView->setSortingEnabled(false);
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listView->verticalHeader()->setDefaultSectionSize(18);
    // Column 0 holds the row numbers and stays out of sight.
    listView->setColumnHidden(0, true);
    QFont small = listView->font();
    small.setPointSize(8);
    listView->setFont(small);
    listView->setTextElideMode(Qt::ElideNone);
    // The documented widths are for a smaller desktop font; scale them so the
    // widest value ("-104.49637") still fits.
    const double scale = std::max(1.0, QFontMetrics(small).horizontalAdvance("-104.496370") / 66.0);
    int width = 0;
    for (int i = 0; i < m_columns; ++i) {
        const int w = static_cast<int>(columns[static_cast<std::size_t>(i)].width * scale);
        listView->setColumnWidth(i + 1, w);
        width += w;
    }
    btnClear = new QPushButton("&Clear", this);
    connect(btnClear, &QPushButton::clicked, this, &TMonitorFrm::btnClearClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listView, 1);
    layout->addWidget(btnClear, 0, Qt::AlignRight);
    resize(width + 30, kRows * 18 + 80);
}

void TMonitorFrm::addRow(const std::string& cells)
{
    model->push(QString::fromStdString(cells).split('\n'));
}

void TMonitorFrm::FormActivate()
{
    // Every cell exists from the start, so the grid shows empty cells before data arrives.
    (void)m_pad;
}

void TMonitorFrm::btnClearClick()
{
    model->clearCells();
    listView->viewport()->update();
}

QString TMonitorFrm::cell(int row, int column) const
{
    return model->cell(row, column);
}

void TMonitorFrm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    model->live = true;
    model->refresh();
    FormActivate();
}

void TMonitorFrm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    model->live = false;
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

} // namespace oz
