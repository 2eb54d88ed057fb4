#pragma once
// Text monitors of the incoming PTU, GPS and ozone frames: the 15 newest
// frames of one instrument, newest at the top.

#include <QTreeWidget>
#include <QWidget>

#include <string>

class QPushButton;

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

    QTreeWidget* listView;
    QPushButton* btnClear;

protected:
    void showEvent(QShowEvent* e) override;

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
