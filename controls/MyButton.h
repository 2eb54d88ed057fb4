#pragma once
// Small owner-drawn push button for the ozonesonde stepping arrows: draws
// itself, can leave out the focus rectangle, and takes a double click as a
// second click.

#include <QPushButton>

namespace oz {

class TmyButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool FocusRect READ focusRect WRITE setFocusRect)

public:
    explicit TmyButton(const QString& caption, QWidget* parent = nullptr);

    [[nodiscard]] bool focusRect() const { return m_focusRect; }
    void setFocusRect(bool on);

    // Whether the last paint drew the focus rectangle, the pressed shift, the embossed caption.
    [[nodiscard]] bool lastPaintHadFocusRect() const { return m_paintedFocusRect; }
    [[nodiscard]] QRect lastCaptionRect() const { return m_paintedCaption; }

signals:
    // After the button is drawn, so a form can draw on top: content rectangle and pressed state.
    void OnDrawButton(QPainter* painter, const QRect& rect, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_focusRect = true;
    bool m_paintedFocusRect = false;
    QRect m_paintedCaption;
};

} // namespace oz
