#include "O3Plots.h"
#include "PhaseWindows.h"
#include "SerialPort.h"

#include "Displays.h"
#include "ProfileFile.h"
#include "MessageService.h"
#include "PtyMaster.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace oz {

namespace {

TEST(PhaseWindows, DockedWindowsFollowTheMainWindowAndUndoMoves)
{
    O3PlotSet plots;
    QWidget main;
    main.setGeometry(600, 100, 190, 220);
    main.show();
    TsfcFrm sfc(plots);
    sfc.setDockTarget(&main);
    sfc.show();
    QApplication::processEvents();
    EXPECT_EQ(sfc.frameGeometry().right() + 1, main.frameGeometry().left());
    EXPECT_EQ(sfc.frameGeometry().top(), main.frameGeometry().top());
    sfc.move(10, 10); // the operator drags it away
    QApplication::processEvents();
    EXPECT_EQ(sfc.frameGeometry().right() + 1, main.frameGeometry().left());
    main.move(700, 150);
    sfc.dock(); // what the main window's move does
    EXPECT_EQ(sfc.frameGeometry().top(), main.frameGeometry().top());
}

TEST(PhaseWindows, WithoutGpsTheGpsWindAndDirectionGroupsAreGreyed)
{
    O3PlotSet plots;
    TfltFrm flt(plots);
    flt.setGpsInstalled(false);
    flt.show();
    QApplication::processEvents();
    EXPECT_TRUE(flt.gps.gpsLat->inactive());
    EXPECT_TRUE(flt.windSpeed->inactive());
    EXPECT_TRUE(flt.dirAz->inactive());
    EXPECT_TRUE(flt.windSpeed->isVisible());
    TsfcFrm sfc(plots);
    sfc.setPressureInstalled(false);
    sfc.show();
    QApplication::processEvents();
    EXPECT_FALSE(sfc.cbxP->isEnabled());
}

TEST(PhaseWindows, ClosingEitherWindowOfAPairUnchecksItsBox)
{
    O3PlotSet plots;
    TfltFrm flt(plots);
    flt.cbxU->setChecked(true);
    EXPECT_TRUE(plots.window(PlotId::FltUP)->isVisible());
    plots.window(PlotId::FltUP)->close();
    EXPECT_FALSE(flt.cbxU->isChecked());
    // An axis switch with nothing open only changes the mode; the next box opens the new kind.
    flt.btnAxisClick();
    EXPECT_EQ(flt.axisMode(), 'H');
    flt.cbxU->setChecked(true);
    EXPECT_TRUE(plots.window(PlotId::FltUHgt)->isVisible());
    EXPECT_FALSE(plots.window(PlotId::FltUP)->isVisible());
}

// Alt+F4 on a phase window took Flight, Abort, End and the plot boxes away
// for good while acquisition went on.
TEST(PhaseWindows, CloseRequestsLeaveThePhaseWindowsShown)
{
    O3PlotSet plots;
    TsfcFrm sfc(plots);
    TfltFrm flt(plots);
    for (DockedWindow* w : std::initializer_list<DockedWindow*>{&sfc, &flt}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
    }
}

// Esc and the close box closed the recovery window without a question while
// the replay went on.
TEST(PhaseWindows, RecoveryWindowAsksBeforeEveryWayOfCancelling)
{
    struct Case {
        const char* name;
        std::function<void(TRecoveryFrm&)> request;
        MessageService::Answer answer;
    } cases[] = {
        {"Esc answered No", [](TRecoveryFrm& r) { QTest::keyClick(&r, Qt::Key_Escape); }, MessageService::Answer::No},
        {"close box answered No", [](TRecoveryFrm& r) { r.close(); }, MessageService::Answer::No},
        {"Esc answered Yes", [](TRecoveryFrm& r) { QTest::keyClick(&r, Qt::Key_Escape); }, MessageService::Answer::Yes},
        {"close box answered Yes", [](TRecoveryFrm& r) { r.close(); }, MessageService::Answer::Yes},
        {"Cancel answered Yes", [](TRecoveryFrm& r) { r.btnCancel->click(); }, MessageService::Answer::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessageService messages;
        MessageService::install(&messages);
        messages.queue(c.answer);
        TRecoveryFrm recovery;
        recovery.reset();
        recovery.show();
        c.request(recovery);
        MessageService::install(nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Terminate recovery?");
        EXPECT_EQ(messages.shown[0].caption, "Confirm");
        EXPECT_EQ(recovery.cancelled(), c.answer == MessageService::Answer::Yes);
        // The resume hides the window when it sees the cancel.
        EXPECT_TRUE(recovery.isVisible());
    }
}

TEST(SerialLine, VanishedDeviceWarnsWithoutLosingWhatArrived)
{
    PtyMaster adapter;
    ASSERT_FALSE(adapter.path().empty());
    QTemporaryDir dir;
    const std::string ini = dir.filePath("o3.ini").toStdString();
    EXPECT_TRUE(ProfileWriteString("ports", "COM5", adapter.path(), ini));
    QtSerialLine line(ini);
    std::string received;
    QString warning;
    line.setBytesHandler(
        [&](const std::uint8_t* d, std::size_t n) { received.append(reinterpret_cast<const char*>(d), n); });
    line.setLinkWarning([&](const QString& w) { warning = w; });
    ASSERT_TRUE(line.available(5));
    ASSERT_TRUE(line.open(5, 9600));
    ASSERT_TRUE(adapter.send("\x01\x02\x03"));
    QElapsedTimer t;
    t.start();
    while (received.size() < 3 && t.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, "\x01\x02\x03");
    adapter.close(); // the adapter is pulled out
    t.restart();
    while (warning.isEmpty() && t.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(warning.isEmpty());
    line.close();
}

} // namespace

} // namespace oz
