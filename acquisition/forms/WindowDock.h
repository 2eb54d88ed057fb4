#pragma once
// A window of the workspace as a dock: it holds one of the program's windows
// (a phase window, a plot, a monitor, the flight view) and follows it, so the
// code that shows, hides and closes that window works unchanged. Floated, it
// is the separate window again. And the rule every window of the workspace
// keeps: its frame lies inside the available area of its screen.

#include <QDockWidget>
#include <QObject>

namespace oz {

class WindowDock : public QDockWidget {
    Q_OBJECT
public:
    enum class Close { Never, Box, BoxAndEsc };
    // content: the window; its own show(), hide() and close() move this dock.
    WindowDock(QWidget* content, const QString& objectName, Close close, QWidget* parent);
    [[nodiscard]] QWidget* content() const { return m_content; }
    // Shown, in front of its tab group, its content shown.
    void open();
    // While quiet the content's show and hide leave the dock alone.
    void setQuiet(bool quiet) { m_quiet = quiet; }

signals:
    // The operator closed it (its close box or Esc).
    void closedByOperator();
    // Its window was shown.
    void opened();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* m_content;
    Close m_close;
    bool m_quiet = false;
};

// Moves and, when larger, shrinks a top-level window so that its frame lies
// inside the available area of the screen it is on (or the nearest one).
void clampToScreen(QWidget& window);

// Clamps every top-level window of the application as it is shown: dialogs,
// message boxes and floating docks alike.
class ScreenClamp : public QObject {
    Q_OBJECT
public:
    explicit ScreenClamp(QObject* parent = nullptr);
    ~ScreenClamp() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace oz
