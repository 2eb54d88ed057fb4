#pragma once
// Text monitors of the incoming PTU, GPS and ozone frames: the 15 newest
// frames of one instrument, newest at the top.

#include <QAbstractTableModel>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QPushButton;
class QTableView;

// The 15 rows as a ring: a new frame costs one row of texts, not a shift of
// every cell, and the view repaints only while it is shown.

namespace oz {

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MonitorModel(QStringList headers, std::vector<Qt::Alignment> aligns, QObject* parent = nullptr);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void push(const QStringList& cells);
    void clearCells();
    void refresh();
    [[nodiscard]] QString cell(int row, int column) const;
    bool live = false; // the view is shown

private:
    QStringList m_headers;
    std::vector<Qt::Alignment> m_aligns;
    std::vector<QStringList> m_rows;
    int m_head = 0;
};

class TMonitorFrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 15;

    struct Column {
        const char* title;
        int width;
        Qt::Alignment align;
    };
    TMonitorFrm(const QString& className, const QString& caption, const std::vector<Column>& columns,
                bool padEmptyCells, QWidget* parent = nullptr);

    // Shifts the rows down and writes row 0; one line of cells per column.
    void addRow(const std::string& cells);
    void FormActivate();
    void btnClearClick();
    [[nodiscard]] QString cell(int row, int column) const; // visible columns from 0
    [[nodiscard]] int columnCount() const { return m_columns; }

    QTableView* listView;
    MonitorModel* model;
    QPushButton* btnClear;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int m_columns;
    bool m_pad;
};

class TptuMonitorFrm : public TMonitorFrm {
    Q_OBJECT
public:
    explicit TptuMonitorFrm(QWidget* parent = nullptr);
};

class TgpsMonitorFrm : public TMonitorFrm {
    Q_OBJECT
public:
    explicit TgpsMonitorFrm(QWidget* parent = nullptr);
};

class TozMonitorFrm : public TMonitorFrm {
    Q_OBJECT
public:
    explicit TozMonitorFrm(QWidget* parent = nullptr);
};

} // namespace oz
