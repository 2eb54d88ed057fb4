// The main window itself: its frame and tabs, the focus-out commits, closing
// and the recalculation rule; each tab and the menus live in units of their own.
#include "Main.h"

#include "MainShared.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "Splash.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTabWidget>

namespace oz {

using namespace mainform;

bool WindowProcessUi::askYesNo(const std::string& text, const std::string& caption)
{
    const bool yes = MessageService::current().show(qs(text), qs(caption), MessageService::Icon::Question,
                                                    MessageService::Buttons::YesNo) == MessageService::Answer::Yes;
    surfaceReplaced = surfaceReplaced || yes;
    return yes;
}

void WindowProcessUi::showError(const std::string& text)
{
    MessageService::current().error(qs(text));
}

TMainFrm::TMainFrm(const std::string& settingsPath, bool splash, QWidget* parent)
    : QMainWindow(parent), m_settingsPath(settingsPath), m_choosers(FileChoosers::platform())
{
    setObjectName("TMainFrm");
    StartupSplash startup(splash, "OZPROC", "Ozonesonde post-processing");
    setWindowTitle("Ozproc");

    buildMenus();

    pageControl = new QTabWidget;
    const char* titles[6] = {"Station", "Radiosonde", "Ozonesonde(s)", "Preferences", "Surface Data", "Total Ozone"};
    QWidget* pages[6];
    for (int i = 0; i < 6; ++i) {
        pages[i] = new QWidget;
        pageControl->addTab(pages[i], titles[i]);
    }
    buildStation(pages[0]);
    buildRadiosonde(pages[1]);
    buildOzonesonde(pages[2]);
    buildPreferences(pages[3]);
    buildSurface(pages[4]);
    buildTotal(pages[5]);
    setCentralWidget(pageControl);
    setFixedSize(600, 300);

    m_sfcPlot = std::make_unique<TsfcPlotFrm>();
    m_fltPlot = std::make_unique<TfltPlotFrm>();
    m_windPlot = std::make_unique<TwindPlotFrm>();

    applySettings();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    startup.finish();
    pageControl->setCurrentIndex(0);
}

TMainFrm::~TMainFrm() = default;

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edStnAlt)
            edStnAltExit();
        else if (watched == edEndFltPr)
            edEndFltPrExit();
        else if (watched == edEndFltAlt)
            edEndFltAltExit();
        else if (watched == edLPFilter)
            edLPFilterExit();
        else if (watched == edlDetVal)
            edlDetValExit();
        else if (watched == edO3CellBkg)
            edO3CellBkgExit();
        else if (watched == edO3PumpFlow)
            edO3PumpFlowExit();
        else if (watched == edResO3TableFile)
            edResO3TableFileExit();
        else if (watched == edSfcStdP)
            edSfcStdExit(0);
        else if (watched == edSfcStdT)
            edSfcStdExit(1);
        else if (watched == edSfcStdU)
            edSfcStdExit(2);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainFrm::mExitClick()
{
    close();
}

void TMainFrm::closeEvent(QCloseEvent* e)
{
    if (MessageService::current().confirm("Terminate program?")) {
        e->accept();
        m_sfcPlot->close();
        m_fltPlot->close();
        m_windPlot->close();
        QCoreApplication::quit();
    } else {
        e->ignore();
    }
}

// --- Rules ---

void TMainFrm::recalcRule()
{
    if (!m_filling && m_k4.hasFlight())
        mReCalc->setEnabled(true);
}

void TMainFrm::commitNumber(QLineEdit* field, double& value, const char* format)
{
    if (const auto v = number(field->text())) {
        if (*v != value) {
            value = *v;
            recalcRule();
        }
    }
    field->setText(fmt(format, value));
}

} // namespace oz
