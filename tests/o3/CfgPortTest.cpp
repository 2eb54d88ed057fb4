// The serial port and the correction tables on the configuration dialog, on
// real pseudo-terminals: the port test counts what arrives, OK maps the
// device in [ports] for the serial line at once, and a missing table can be
// replaced by a neutral one.
#include "Cfg.h"

#include "CorrectionTable.h"
#include "DateTime.h"
#include "MessageService.h"
#include "ProfileFile.h"
#include "PtyMaster.h"
#include "SerialPort.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "FrameBuilders.h"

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

// The counts of a finished port test, read from what the dialog shows.
struct Counts {
    int frames = -1, crcFailures = -1;
};

Counts countsIn(const QString& text)
{
    Counts c;
    const QRegularExpressionMatch f = QRegularExpression("(\\d+) valid frame").match(text);
    const QRegularExpressionMatch e = QRegularExpression("(\\d+) failed their CRC").match(text);
    if (f.hasMatch())
        c.frames = f.captured(1).toInt();
    if (e.hasMatch())
        c.crcFailures = e.captured(1).toInt();
    return c;
}

class CfgPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("o3.ini");
        writeFile("t.bkg", "1000 1.0\r\n100 1.1\r\n");
        writeFile("t.eff", "1000 1.0\r\n10 1.2\r\n");
        config.pressureInstalled = true;
        config.gpsInstalled = true;
        config.backgroundTable.name = path("t.bkg");
        config.efficiencyTable.name = path("t.eff");
        context.settingsFile = ini;
        context.config = [this] { return config; };
        context.setConfig = [this](const FlightConfig& c) { config = c; };
        context.serialSettings = [this] { return SerialSettings{port, 1200}; };
        context.setSerialSettings = [this](SerialSettings s) { port = s.port; };
        line = std::make_unique<QtSerialLine>(ini);
        context.probePort = [this](int n) { return line->available(n); };
        context.createFiles = [](const std::string& b, bool) { std::ofstream(b + ".raw", std::ios::binary); };
        context.clock = &clock;
        context.dataFolder.clear();
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    void open()
    {
        dlg = std::make_unique<TcfgFrm>(context);
        dlg->setFileChoosers(choosers);
        dlg->FormActivate();
        dlg->show();
        dlg->acqFilename->setText(QString::fromStdString(path("flight")));
    }
    // Presses Test and waits for its summary.
    QString runPortTest()
    {
        dlg->portTestMs = 2000;
        dlg->btnTestPort->click();
        EXPECT_TRUE(dlg->portTestRunning()) << dlg->lblPortTest->text().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !dlg->portTestRunning(); }, 20000));
        EXPECT_TRUE(dlg->btnTestPort->isEnabled());
        return dlg->lblPortTest->text();
    }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    void writeFile(const char* name, const char* text) const { std::ofstream(path(name), std::ios::binary) << text; }

    QTemporaryDir dir;
    std::string ini;
    FlightConfig config;
    int port = 1;
    CfgContext context;
    FileChoosers choosers;
    ManualClock clock{encodeDateTime({2004, 7, 3, 10, 0, 0, 0})};
    ScriptedMessageService messages;
    std::unique_ptr<QtSerialLine> line; // made before the dialog, as the program makes it
    std::unique_ptr<TcfgFrm> dlg;
};

TEST_F(CfgPort, TestCountsTheFramesOfALiveSonde)
{
    QProcess sim;
    sim.start(SONDESIM_EXE, {"--pty", "--speed", "4", "--surface-minutes", "60"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return sim.canReadLine(); }, 10000));
    const QString pty = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();
    open();
    dlg->cbxDevice->setEditText(pty);
    dlg->cbxBaud->setCurrentText("9600");
    const QString text = runPortTest();
    const Counts c = countsIn(text);
    EXPECT_GT(c.frames, 0) << text.toStdString();
    EXPECT_EQ(c.crcFailures, 0) << text.toStdString();
    EXPECT_TRUE(text.startsWith(pty + " at 9600 baud")) << text.toStdString();
    EXPECT_TRUE(messages.shown.empty());
    sim.kill();
    sim.waitForFinished(5000);
}

TEST_F(CfgPort, TestCountsCrcFailuresOfANoisyLine)
{
    PtyMaster pty;
    ASSERT_FALSE(pty.path().empty());
    open();
    dlg->cbxDevice->setEditText(QString::fromStdString(pty.path()));
    // Frames whose bytes the line damaged, among stray bytes.
    frames::Bytes bad = frames::ptuFrame(1000.0, 20.0, 50.0);
    bad[5] ^= 0x40;
    frames::Bytes chunk = bad;
    for (const std::uint8_t stray : {0x13, 0x77, 0xF0})
        chunk.push_back(stray);
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] { ASSERT_TRUE(pty.send(chunk.data(), chunk.size())); });
    QTimer::singleShot(0, [&] { noise.start(20); });
    const QString text = runPortTest();
    noise.stop();
    const Counts c = countsIn(text);
    EXPECT_EQ(c.frames, 0) << text.toStdString();
    EXPECT_GT(c.crcFailures, 0) << text.toStdString();
    EXPECT_TRUE(text.contains("bytes of noise")) << text.toStdString();
    EXPECT_TRUE(text.contains("no frame")) << text.toStdString();
}

// A device that will not open says why and where the port is set.
TEST_F(CfgPort, ATestThatCannotOpenNamesTheSettingsFile)
{
    open();
    dlg->cbxPort->setEditText("COM4");
    dlg->cbxDevice->setEditText(QString::fromStdString(path("no-such-tty")));
    dlg->btnTestPort->click();
    EXPECT_FALSE(dlg->portTestRunning());
    ASSERT_EQ(messages.shown.size(), 1u);
    const QString text = messages.shown[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromStdString("Unable to open " + path("no-such-tty") + " for a test: ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QString::fromStdString("OK saves " + path("no-such-tty") + " as COM4 in section [ports] of " + ini + ".")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("does not exist")) << text.toStdString();
    EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtAcq);
}

// OK stores the device as COMN in [ports]; the serial line, made before
// the dialog ran, opens it at once.
TEST_F(CfgPort, OkMapsThePortAndTheLineUsesItWithoutARestart)
{
    PtyMaster pty;
    ASSERT_FALSE(pty.path().empty());
    open();
    dlg->cbxPort->setEditText("COM5");
    EXPECT_EQ(dlg->chosenDevice(), "/dev/ttyS4") << "the fixed map before any entry";

    // A device that is not there is refused, naming the device and the file.
    dlg->cbxDevice->setEditText(QString::fromStdString(path("gone")));
    dlg->btnOKClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.section("\n\n", 0, 1).toStdString(),
              "Specified port (COM5) is currently not available\n\nCOM5 is " + path("gone") +
                  " (COM5 in section [ports] of " + ini + ").");
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    messages.shown.clear();
    dlg->cbxDevice->setEditText(QString::fromStdString(pty.path()));
    dlg->btnOKClick();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text.toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(ProfileReadString("ports", "COM5", "", 200, ini), pty.path());
    EXPECT_EQ(ProfileReadInt("acq", "port", 0, ini), 5);
    EXPECT_EQ(port, 5);

    std::string received;
    line->setBytesHandler(
        [&](const std::uint8_t* d, std::size_t n) { received.append(reinterpret_cast<const char*>(d), n); });
    ASSERT_TRUE(line->open(5, 1200));
    EXPECT_EQ(line->device(), QString::fromStdString(pty.path()));
    ASSERT_TRUE(pty.send("o3"));
    EXPECT_TRUE(waitUntil([&] { return received == "o3"; }, 3000)) << received;
    line->close();

    // Shown again, the dialog names the mapped device beside its number.
    dlg->FormActivate();
    EXPECT_EQ(dlg->cbxPort->currentText(), "COM5");
    EXPECT_EQ(dlg->chosenDevice(), QString::fromStdString(pty.path()));
}

TEST_F(CfgPort, AMissingTableIsOfferedANeutralOne)
{
    config.backgroundTable.name = path("missing.bkg");
    QString answer;
    QString asked;
    choosers.save = [&](QWidget*, const QString&, const QString&, const QString& initial) {
        asked = initial;
        return answer;
    };
    open();
    dlg->cfgPageCtrl->setCurrentWidget(dlg->shtO3);
    EXPECT_TRUE(dlg->lblBkgMissing->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->btnBkgCreate->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->lblEffMissing->isVisibleTo(dlg.get()));

    struct Case {
        const char* name;
        QString chosen;
        bool made;
    };
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"a folder that does not exist", QString::fromStdString(path("nowhere/n.bkg")), false},
        {"written where chosen", QString::fromStdString(path("neutral.bkg")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        answer = c.chosen;
        dlg->btnBkgCreate->click();
        EXPECT_EQ(asked.toStdString(), path("missing.bkg"));
        EXPECT_EQ(dlg->osBkgCorr->text().toStdString(), c.made ? path("neutral.bkg") : path("missing.bkg"));
        EXPECT_EQ(dlg->lblBkgMissing->isVisibleTo(dlg.get()), !c.made);
        EXPECT_EQ(messages.shown.size(), !c.chosen.isEmpty() && !c.made ? 1u : 0u);
        if (!messages.shown.empty()) {
            EXPECT_TRUE(messages.shown[0].text.startsWith("Unable to create the neutral table:\n"));
        }
    }
    CorrectionTable t;
    ASSERT_EQ(readCorrectionTable(t, path("neutral.bkg")), TableReadResult::Read);
    ASSERT_GT(t.count, 0);
    for (std::size_t i = 0; i < t.count; ++i)
        EXPECT_EQ(t.factor[i], 1.0);

    // The flight can be configured with it.
    context.probePort = [](int) { return true; };
    dlg = std::make_unique<TcfgFrm>(context);
    dlg->FormActivate();
    dlg->acqFilename->setText(QString::fromStdString(path("flight")));
    dlg->osBkgCorr->setText(QString::fromStdString(path("neutral.bkg")));
    dlg->cbxDevice->setEditText(QString());
    dlg->btnOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(config.backgroundTable.count, t.count);
}

// A first start names the packaged neutral tables, and OK stores them.
TEST_F(CfgPort, FirstStartNamesThePackagedTables)
{
    const std::string data = path("share");
    std::filesystem::create_directories(data + "/tables");
    writeFile("share/tables/neutral.bkg", "1000.0   1.000\r\n");
    writeFile("share/tables/neutral.eff", "1000.0   1.000\r\n");
    config.backgroundTable.name = "9r.bkg";
    config.efficiencyTable.name = "9r.eff";
    context.dataFolder = data;
    context.probePort = [](int) { return true; };
    open();
    EXPECT_EQ(dlg->osBkgCorr->text().toStdString(), data + "/tables/neutral.bkg");
    EXPECT_EQ(dlg->osPumpEff->text().toStdString(), data + "/tables/neutral.eff");
    dlg->cfgPageCtrl->setCurrentWidget(dlg->shtO3);
    EXPECT_FALSE(dlg->lblBkgMissing->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->lblEffMissing->isVisibleTo(dlg.get()));
    dlg->cbxDevice->setEditText(QString());
    dlg->btnOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(ProfileReadString("ozonesonde", "bkg_corr", "", 300, ini), data + "/tables/neutral.bkg");
}

} // namespace

} // namespace oz
