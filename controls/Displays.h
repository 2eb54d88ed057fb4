#pragma once
// Indicator widgets: a round LED and captioned read-only displays.

#include <QLabel>
#include <QWidget>

// Round LED: yellow when lit, grey when dark.

namespace oz {

class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(QWidget* parent = nullptr);
    void setActive(bool on);
    [[nodiscard]] bool active() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_on = false;
};

// A caption above a sunken read-only value box. Greyed captions for an
// instrument that is not installed.
class TextDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TextDisplay(const QString& caption, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const;
    void setInactive(bool inactive); // draws caption and value in the inactive-caption colour
    [[nodiscard]] bool inactive() const { return m_inactive; }

private:
    QLabel* m_caption;
    QLabel* m_value;
    bool m_inactive = false;
};

// A number with a fixed count of decimals.
class AnalogDisplay : public TextDisplay {
    Q_OBJECT
public:
    AnalogDisplay(const QString& caption, int decimals, QWidget* parent = nullptr);
    void setValue(double v);
    [[nodiscard]] double value() const { return m_value; }

private:
    int m_decimals;
    double m_value = 0.0;
};

class IntegerDisplay : public TextDisplay {
    Q_OBJECT
public:
    explicit IntegerDisplay(const QString& caption, QWidget* parent = nullptr);
    void setValue(long long v);
    [[nodiscard]] long long value() const { return m_value; }

private:
    long long m_value = 0;
};

} // namespace oz
