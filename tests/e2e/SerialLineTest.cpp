// The serial line over a real pseudo-terminal: a device that vanishes and
// comes back under the same path is reopened, and its bytes flow again.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProfileFile.h"
#include "PtyMaster.h"
#include "SerialPort.h"

namespace oz {

namespace {

template <typename F> bool waitUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SerialLineOverPty, VanishedDeviceIsReopenedWhenItsPathReturns)
{
    auto first = std::make_unique<PtyMaster>();
    ASSERT_FALSE(first->path().empty());
    QTemporaryDir dir;
    const std::string ini = dir.filePath("o3.ini").toStdString();
    EXPECT_TRUE(ProfileWriteString("ports", "COM3", first->path(), ini));
    QtSerialLine line(ini);
    std::string received;
    QString warning;
    line.setBytesHandler(
        [&](const std::uint8_t* d, std::size_t n) { received.append(reinterpret_cast<const char*>(d), n); });
    line.setLinkWarning([&](const QString& w) { warning = w; });
    ASSERT_TRUE(line.open(3, 1200));
    EXPECT_TRUE(line.available(3)) << "the port this line holds is available to it";
    ASSERT_TRUE(first->send("ab"));
    EXPECT_TRUE(waitUntil([&] { return received == "ab"; }, 3000));

    const std::string path = first->path();
    first->close(); // the adapter is pulled out
    ASSERT_TRUE(waitUntil([&] { return !warning.isEmpty(); }, 3000));
    EXPECT_TRUE(warning.contains(QString::fromStdString(path))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QString::fromStdString("(COM3 in section [ports] of " + ini + ")")))
        << "the warning names the settings file: " << warning.toStdString();

    // The same device comes back: a new pseudo-terminal takes the freed number.
    PtyMaster second;
    if (second.path() != path)
        GTEST_SKIP() << "the pseudo-terminal came back as " << second.path() << ", not " << path;
    EXPECT_TRUE(waitUntil([&] { return warning.isEmpty(); }, 5000)) << "not reopened";
    EXPECT_TRUE(line.isOpen());
    ASSERT_TRUE(second.send("cd"));
    EXPECT_TRUE(waitUntil([&] { return received == "abcd"; }, 3000)) << received;
    line.close();
}

} // namespace

} // namespace oz
