#include "O3Plots.h"
#include "PhaseWindows.h"
#include "SerialPort.h"

#include "Displays.h"
#include "ProfileFile.h"
#include "PtyMaster.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTemporaryDir>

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
