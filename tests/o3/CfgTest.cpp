#include "Cfg.h"
#include "Monitors.h"
#include "PortMap.h"

#include "DateTime.h"
#include "MessageService.h"
#include "MyButton.h"
#include "O3Settings.h"
#include "ProfileFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace oz {

namespace {

class CfgDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("o3.ini");
        writeFile("t.bkg", "1000 1.0\r\n100 1.1\r\n");
        writeFile("t.eff", "1000 1.0\r\n10 1.2\r\n");
        config.stationName = "Eskerfield";
        config.pressureInstalled = true;
        config.gpsInstalled = true;
        config.backgroundTable.name = path("t.bkg");
        config.efficiencyTable.name = path("t.eff");
        available.fill(false);
        available[0] = true;
        context.settingsFile = ini;
        context.config = [this] { return config; };
        context.setConfig = [this](const FlightConfig& c) { config = c; };
        context.serialSettings = [this] { return SerialSettings{port, baud}; };
        context.setSerialSettings = [this](SerialSettings s) {
            port = s.port;
            baud = s.baud;
        };
        context.setWindInterval = [this](std::int32_t seconds) { windInterval = seconds; };
        context.portAvailable = &available;
        context.probePort = [this](int n) { return n >= 1 && available[static_cast<std::size_t>(n - 1)]; };
        context.filesExist = [](const std::string& base, bool logs) {
            auto exists = [&](const char* ext) { return std::ifstream(base + ext).good(); };
            return exists(".raw") || (logs && (exists(".ptu") || exists(".gps") || exists(".o3") || exists(".wnd")));
        };
        context.setBaseName = [this](const std::string& b) { baseName = b; };
        context.createFiles = [this](const std::string& b, bool) {
            created = true;
            std::ofstream(b + ".raw", std::ios::binary);
        };
        context.clock = &clock;
        // The example tables of a build tree are not this test's.
        context.dataFolder.clear();
        dlg = std::make_unique<TcfgFrm>(context);
        MessageService::install(&messages);
        reopen();
    }
    void TearDown() override { MessageService::install(nullptr); }

    // What Start does: filled, on the station page, shown; the data files go
    // to the test folder.
    void reopen()
    {
        dlg->FormActivate();
        dlg->showStationPage();
        dlg->show();
        dlg->acqFilename->setText(QString::fromStdString(path("flight")));
    }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    void writeFile(const char* name, const char* text) const { std::ofstream(path(name), std::ios::binary) << text; }
    void fillSlot(const char* sn, const char* bkg, const char* flow)
    {
        dlg->osSN->setText(sn);
        dlg->osBkg->setText(bkg);
        dlg->osFlow->setText(flow);
    }
    // The refusal of COM7: the line it always had, where the port is set
    // (the settings file by its full path), then the likely causes if any.
    QString portRefusal(const char* causes) const
    {
        QString text = QString::fromStdString("Specified port (COM7) is currently not available\n\nCOM7 is /dev/ttyS6 "
                                              "(no COM7 entry in section [ports] of " +
                                              ini + ").");
        if (*causes)
            text += QStringLiteral("\n\n") + causes;
        return text;
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const auto& s : messages.shown)
            t.push_back(s.text);
        return t;
    }

    QTemporaryDir dir;
    CfgContext context;
    std::string ini;
    FlightConfig config;
    std::int32_t windInterval = 10;
    int port = 1, baud = 1200;
    std::array<bool, 64> available{};
    std::string baseName;
    bool created = false;
    ManualClock clock{encodeDateTime({2004, 7, 3, 10, 0, 0, 0})};
    ScriptedMessageService messages;
    std::unique_ptr<TcfgFrm> dlg;
};

TEST_F(CfgDialog, FillsFromConfigurationAndSettings)
{
    EXPECT_EQ(dlg->stnName->text(), "Eskerfield");
    EXPECT_EQ(dlg->osNumber->text(), "1");
    EXPECT_FALSE(dlg->btnPrev->isEnabled());
    EXPECT_TRUE(dlg->btnNext->isEnabled());
    EXPECT_EQ(dlg->cbxPort->currentText(), "COM1");
    EXPECT_EQ(dlg->cbxBaud->currentText(), "1200");
    EXPECT_EQ(dlg->acqDate->text(), "2004/07/03");
    EXPECT_EQ(dlg->acqWindInt->text(), "10");
    EXPECT_TRUE(dlg->cbAcqAsciiLogs->isChecked());
    EXPECT_FALSE(dlg->btnNext->focusRect());
}

TEST_F(CfgDialog, DefaultFileNameFollowsThePicture)
{
    EXPECT_EQ(formatDatePicture("o3_yyyymmdd", clock.now()), "o3_20040703");
    EXPECT_EQ(formatDatePicture("'day' yyyy-mm-dd hh:nn", clock.now()), "day 2004-07-03 10:00");
    EXPECT_TRUE(ProfileWriteString("acq", "files", "fl_yymmdd", ini));
    dlg->FormActivate();
    EXPECT_EQ(dlg->acqFilename->text(), "fl_040703");
}

TEST_F(CfgDialog, SlotLimitsAreInclusiveAndRefusalsKeepTheSlot)
{
    struct Case {
        const char* name;
        const char* bkg;
        const char* flow;
        std::vector<QString> messages;
    } cases[] = {
        {"lower bounds", "0", "10", {}},
        {"upper bounds", "0.5", "50", {}},
        {"both out of range",
         "0.51",
         "9.9",
         {"Invalid cell background (min = 0.00, max = 0.50)", "Invalid pump flowrate (min = 10.00, max = 50.00)"}},
        {"both missing",
         "",
         "",
         {"A cell background current is required (min = 0.00, max = 0.50)",
          "A pump flowrate is required (min = 10.00, max = 50.00)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        dlg->FormActivate();
        fillSlot("SN1", c.bkg, c.flow);
        dlg->btnNextClick();
        EXPECT_EQ(texts(), c.messages);
        EXPECT_EQ(dlg->osNumber->text(), c.messages.empty() ? "2" : "1");
    }
}

TEST_F(CfgDialog, ClearedSerialMarksSlotEmptyAndArrowsStopAtTheEnds)
{
    config.ozonesondes[1] = {"SN2", 0.1, 30};
    dlg->FormActivate();
    fillSlot("SN1", "0.05", "28");
    dlg->btnNextClick();
    EXPECT_EQ(dlg->osSN->text(), "SN2");
    dlg->osSN->clear();
    dlg->btnNextClick();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(config.ozonesondes[1].serial, "");
    EXPECT_EQ(config.ozonesondes[1].background, -1.0);
    EXPECT_EQ(config.ozonesondes[1].flowTime, -1.0);
    dlg->btnNextClick();
    EXPECT_EQ(dlg->osNumber->text(), "4");
    EXPECT_FALSE(dlg->btnNext->isEnabled());
    dlg->btnNextClick();
    EXPECT_EQ(dlg->osNumber->text(), "4");
    dlg->btnPrevClick();
    dlg->btnPrevClick();
    dlg->btnPrevClick();
    EXPECT_EQ(dlg->osNumber->text(), "1");
    EXPECT_FALSE(dlg->btnPrev->isEnabled());
}

// The dialog edits the configuration the engine holds when a handler runs,
// not the one it held when the dialog was shown.
TEST_F(CfgDialog, HandlersEditTheCurrentConfiguration)
{
    config.stationName = "Changed meanwhile";
    config.ozonesondes[1] = {"SN2", 0.1, 30};
    fillSlot("SN1", "0.05", "28");
    dlg->btnNextClick();
    EXPECT_EQ(dlg->osSN->text(), "SN2");
    EXPECT_EQ(config.stationName, "Changed meanwhile");
    EXPECT_EQ(config.ozonesondes[0].serial, "SN1");
    EXPECT_EQ(config.ozonesondes[1].serial, "SN2");
}

TEST_F(CfgDialog, DoubleClickOnNextMovesTwoSlots)
{
    QTest::mouseClick(dlg->btnNext, Qt::LeftButton);
    QTest::mouseDClick(dlg->btnNext, Qt::LeftButton);
    QTest::mouseRelease(dlg->btnNext, Qt::LeftButton);
    EXPECT_EQ(dlg->osNumber->text(), "3");
}

TEST_F(CfgDialog, SlotMessagesComeBeforeTheSensorMessage)
{
    fillSlot("SN1", "0.9", "28");
    dlg->rsPinst->setChecked(false);
    dlg->rsGPSinst->setChecked(false);
    dlg->btnOKClick();
    EXPECT_EQ(texts(), (std::vector<QString>{"Invalid cell background (min = 0.00, max = 0.50)",
                                             "Either a pressure sensor or GPS must be installed"}));
    EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtRS);
    EXPECT_EQ(dlg->result(), 0);
}

TEST_F(CfgDialog, DatesWindIntervalsAndTooLongTexts)
{
    struct Case {
        const char* name;
        const char* date;
        const char* wind;
        const char* station;
        QString message; // empty: accepted
    } cases[] = {
        {"slashes", "2004/07/03", "10", "Boulder", {}},
        {"dashes", "2004-07-03", "10", "Boulder", {}},
        {"dots", "2004.07.03", "10", "Boulder", "Invalid date"},
        {"no such day", "2004/02/30", "10", "Boulder", "Invalid date"},
        {"negative wind interval", "2004/07/03", "-1", "Boulder", "Invalid Wind Interval Specified"},
        {"zero wind interval", "2004/07/03", "0", "Boulder", "Invalid Wind Interval Specified"},
        {"station name too long", "2004/07/03", "10", "0123456789012345678901234567890123456789X",
         "The station name is too long: at most 40 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        created = false;
        std::remove((path("flight") + ".raw").c_str());
        reopen();
        dlg->acqDate->setText(c.date);
        dlg->acqWindInt->setText(c.wind);
        dlg->stnName->setText(c.station);
        dlg->btnOKClick();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(created);
            EXPECT_EQ(config.launchDate.month, 7);
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, c.message);
            EXPECT_EQ(messages.shown[0].caption, "Error");
            EXPECT_FALSE(created);
        }
    }
}

// "nan" and "inf" passed every range check and reached o3.ini and the .cfg.
TEST_F(CfgDialog, NumbersThatAreNotNumbersAndStationOutOfRange)
{
    struct Case {
        const char* name;
        QLineEdit* TcfgFrm::*field;
        const char* text;
        QString message; // empty: accepted
    } cases[] = {
        {"latitude nan", &TcfgFrm::stnLat, "nan", "'nan' is not a valid floating point value"},
        {"longitude inf", &TcfgFrm::stnLong, "inf", "'inf' is not a valid floating point value"},
        {"altitude -inf", &TcfgFrm::stnAlt, "-inf", "'-inf' is not a valid floating point value"},
        {"background nan", &TcfgFrm::osBkg, "nan", "'nan' is not a valid floating point value"},
        {"flow infinity", &TcfgFrm::osFlow, "infinity", "'infinity' is not a valid floating point value"},
        {"latitude south pole", &TcfgFrm::stnLat, "-90", {}},
        {"latitude past the pole", &TcfgFrm::stnLat, "90.5", "Invalid station latitude (min = -90.00, max = 90.00)"},
        {"longitude date line", &TcfgFrm::stnLong, "180", {}},
        {"longitude past the date line", &TcfgFrm::stnLong, "-180.01",
         "Invalid station longitude (min = -180.00, max = 180.00)"},
        {"altitude Dead Sea shore", &TcfgFrm::stnAlt, "-430", {}},
        {"altitude below", &TcfgFrm::stnAlt, "-501", "Invalid station altitude (min = -500.00, max = 9000.00)"},
        {"altitude highest", &TcfgFrm::stnAlt, "9000", {}},
        {"altitude in feet", &TcfgFrm::stnAlt, "29000", "Invalid station altitude (min = -500.00, max = 9000.00)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((path("flight") + ".raw").c_str());
        config.stationLat = 40.0;
        config.stationLon = -105.0;
        config.stationAlt = 1600.0;
        reopen();
        fillSlot("SN1", "0.05", "28");
        (dlg.get()->*c.field)->setText(c.text);
        messages.shown.clear();
        created = false;
        dlg->btnOK->click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_TRUE(created);
            continue;
        }
        EXPECT_EQ(texts(), std::vector<QString>{c.message});
        EXPECT_FALSE(created);
        EXPECT_TRUE(std::isfinite(config.stationLat) && std::isfinite(config.stationLon) &&
                    std::isfinite(config.stationAlt));
        EXPECT_TRUE(std::isfinite(config.ozonesondes[0].background) && std::isfinite(config.ozonesondes[0].flowTime));
        EXPECT_EQ(ProfileReadString("station", "lat", "", 100, ini).find("nan"), std::string::npos);
    }
}

// The dialog refilled itself on every show: minimising and restoring it threw
// the operator's edits away. Focus started on the tab bar.
TEST_F(CfgDialog, EditsSurviveEveryShowAndFocusStartsInTheFirstField)
{
    EXPECT_EQ(dlg->focusWidget(), dlg->stnName);
    struct Case {
        const char* name;
        std::function<void()> showAgain;
    } cases[] = {
        {"hidden and shown",
         [&] {
             dlg->hide();
             dlg->show();
         }},
        {"minimised and restored",
         [&] {
             dlg->showMinimized();
             QApplication::processEvents();
             dlg->showNormal();
             QApplication::processEvents();
         }},
        {"activated",
         [&] {
             QEvent activate(QEvent::WindowActivate);
             QApplication::sendEvent(dlg.get(), &activate);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->stnName->setText("Typed");
        dlg->acqWindInt->setText("30");
        fillSlot("SN9", "0.07", "29");
        dlg->cfgPageCtrl->setCurrentWidget(dlg->shtAcq);
        dlg->acqWindInt->setFocus();
        c.showAgain();
        EXPECT_EQ(dlg->stnName->text(), "Typed");
        EXPECT_EQ(dlg->acqWindInt->text(), "30");
        EXPECT_EQ(dlg->osSN->text(), "SN9");
        EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtAcq);
        EXPECT_EQ(dlg->focusWidget(), dlg->acqWindInt);
    }
    // The next Start fills it again.
    dlg->hide();
    reopen();
    EXPECT_EQ(dlg->stnName->text(), "Eskerfield");
    EXPECT_EQ(dlg->focusWidget(), dlg->stnName);
}

// The chooser can close with the focus nowhere; Enter then pressed OK.
TEST_F(CfgDialog, EnterAfterAFileButtonOpensTheChooserAgain)
{
    int chosen = 0;
    const FileChoosers::Chooser losesFocus = [&](QWidget* parent, const QString&, const QString&, const QString&) {
        ++chosen;
        if (QWidget* f = parent->focusWidget())
            f->clearFocus();
        return QString::fromStdString(path("chosen"));
    };
    dlg->setFileChoosers({losesFocus, losesFocus, losesFocus, {}});
    int okPressed = 0;
    QObject::connect(dlg->btnOK, &QPushButton::clicked, [&] { ++okPressed; });
    struct Case {
        const char* name;
        QPushButton* TcfgFrm::*button;
        QLineEdit* TcfgFrm::*field;
        QWidget* TcfgFrm::*page;
    } cases[] = {
        {"background table", &TcfgFrm::btnBkgCorr, &TcfgFrm::osBkgCorr, &TcfgFrm::shtO3},
        {"efficiency table", &TcfgFrm::btnPumpEff, &TcfgFrm::osPumpEff, &TcfgFrm::shtO3},
        {"base name", &TcfgFrm::btnSaveFile, &TcfgFrm::acqFilename, &TcfgFrm::shtAcq},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chosen = 0;
        dlg->cfgPageCtrl->setCurrentWidget(dlg.get()->*c.page);
        QPushButton* button = dlg.get()->*c.button;
        button->setFocus();
        button->click();
        EXPECT_EQ((dlg.get()->*c.field)->text(), QString::fromStdString(path("chosen")));
        QWidget* target = dlg->focusWidget() ? dlg->focusWidget() : dlg.get();
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(chosen, 2);
        EXPECT_EQ(okPressed, 0);
    }
}

// Every Start proposed a base name in the working folder, wherever the last
// flight's files went.
TEST_F(CfgDialog, TheLastFlightsFolderIsProposedAgain)
{
    const QString inDir = dir.filePath("o3_20040703");
    dlg->btnOKClick();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    reopen();
    dlg->FormActivate();
    EXPECT_EQ(dlg->acqFilename->text(), inDir);

    // After a restart, the folder of the last launched flight.
    ASSERT_TRUE(ProfileWriteString("recovery", "file", "\"" + path("launched") + "\"", ini));
    TcfgFrm restarted(context);
    restarted.FormActivate();
    EXPECT_EQ(restarted.acqFilename->text(), inDir);
    ASSERT_TRUE(ProfileWriteString("recovery", "file", "", ini));
    TcfgFrm firstRun(context);
    firstRun.FormActivate();
    EXPECT_EQ(firstRun.acqFilename->text(), "o3_20040703");
}

// The climatology file of the live ozone plot: on the Ozonesonde page, kept
// in o3's settings at OK, and handed to the plot only when it changed.
TEST_F(CfgDialog, ClimatologyFileKeptAtOkAndHandedOnWhenChanged)
{
    std::vector<std::string> handed;
    context.setClimatologyPath = [&handed](const std::string& p) { handed.push_back(p); };
    dlg = std::make_unique<TcfgFrm>(context);
    FileChoosers choosers;
    choosers.open = [this](QWidget*, const QString&, const QString& filter, const QString&) {
        EXPECT_TRUE(filter.contains("*.csv"));
        return QString::fromStdString(path("station.csv"));
    };
    dlg->setFileChoosers(choosers);
    reopen();
    EXPECT_TRUE(dlg->osClimatology->text().isEmpty());
    EXPECT_TRUE(dlg->shtO3->isAncestorOf(dlg->osClimatology));
    dlg->btnClimatologyClick();
    EXPECT_EQ(dlg->osClimatology->text().toStdString(), path("station.csv"));
    dlg->btnOKClick();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(readO3ClimatologyPath(ini), path("station.csv"));
    EXPECT_EQ(handed, std::vector<std::string>{path("station.csv")});
    reopen();
    EXPECT_EQ(dlg->osClimatology->text().toStdString(), path("station.csv"));
    dlg->btnOKClick();
    EXPECT_EQ(handed.size(), 1u);
    reopen();
    dlg->osClimatology->clear();
    dlg->btnOKClick();
    EXPECT_EQ(readO3ClimatologyPath(ini), "");
    EXPECT_EQ(handed, (std::vector<std::string>{path("station.csv"), ""}));
}

TEST_F(CfgDialog, OverwriteQuestionOnlyForTheFilesItConcerns)
{
    struct Case {
        const char* name;
        const char* existing;
        bool asciiLogs;
        bool asks;
    } cases[] = {
        {"ptu log with logs disabled", ".ptu", false, false},
        {"ptu log with logs enabled", ".ptu", true, true},
        {"raw log always", ".raw", false, true},
        {"configuration alone", ".cfg", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* ext : {".raw", ".ptu", ".gps", ".o3", ".wnd", ".cfg"})
            std::remove((path("flight") + ext).c_str());
        std::ofstream(path("flight") + c.existing);
        messages.shown.clear();
        messages.queue(MessageService::Answer::No);
        created = false;
        reopen();
        dlg->cbAcqAsciiLogs->setChecked(c.asciiLogs);
        dlg->btnOKClick();
        EXPECT_EQ(!messages.shown.empty(), c.asks);
        EXPECT_EQ(created, !c.asks);
        EXPECT_EQ(baseName, path("flight"));
        if (c.asks) {
            EXPECT_EQ(messages.shown[0].caption, "Confirm");
        }
    }
}

TEST_F(CfgDialog, DataFolderThatCannotBeWrittenIsRefusedOnTheAcquisitionPage)
{
    writeFile("plain", "a file, not a folder");
    std::filesystem::create_directory(path("taken.raw"));
    struct Case {
        const char* name;
        const char* base;
        const char* file;
        const char* reason;
    } cases[] = {
        {"folder that does not exist", "missing/flight", "missing/flight.raw", "No such file or directory"},
        {"folder that is a file", "plain/flight", "plain/flight.raw", "Not a directory"},
        {"raw log that is a folder", "taken", "taken.raw", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        created = false;
        reopen();
        dlg->acqFilename->setText(QString::fromStdString(path(c.base)));
        dlg->btnOKClick();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Error");
        EXPECT_EQ(messages.shown[0].text.toStdString(), "Unable to create the data file:\n" + path(c.file) + "\n" +
                                                            c.reason +
                                                            ".\nChoose a folder that exists and can be written.");
        EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtAcq);
        EXPECT_FALSE(created);
        EXPECT_NE(dlg->result(), QDialog::Accepted);
    }
}

TEST_F(CfgDialog, LowDiskSpaceLeavesTheChoiceToTheOperator)
{
    context.checkDataFolder = [](const std::string&) {
        DataFolderCheck check;
        check.outcome = DataFolderOutcome::LowSpace;
        check.freeBytes = 12u * 1024 * 1024;
        return check;
    };
    dlg = std::make_unique<TcfgFrm>(context);
    for (const auto answer : {MessageService::Answer::No, MessageService::Answer::Yes}) {
        const bool yes = answer == MessageService::Answer::Yes;
        SCOPED_TRACE(yes ? "continue" : "stop");
        messages.shown.clear();
        messages.queue(answer);
        created = false;
        reopen();
        dlg->btnOKClick();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Confirm");
        EXPECT_TRUE(messages.shown[0].text.startsWith("Only 12.0 MB are free in the data folder of\n"));
        EXPECT_EQ(created, yes);
        EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtAcq);
    }
}

TEST_F(CfgDialog, TablesAndPortFailuresKeepTheDialogOpen)
{
    writeFile("bad.bkg", "Pressure Factor\r\n1000 1.0\r\n");
    dlg->osBkgCorr->setText(QString::fromStdString(path("bad.bkg")));
    dlg->btnOKClick();
    ASSERT_EQ(texts(), std::vector<QString>{"Error loading background correction data."});
    EXPECT_EQ(config.backgroundTable.count, 0);
    EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtO3);

    messages.shown.clear();
    dlg->osBkgCorr->setText(QString::fromStdString(path("missing.bkg")));
    dlg->btnOKClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("Unable to open background correction file:\n"));

    messages.shown.clear();
    dlg->osBkgCorr->setText(QString::fromStdString(path("t.bkg")));
    dlg->cbxPort->setEditText("COM7");
    dlg->btnOKClick();
    EXPECT_EQ(texts(), std::vector<QString>{portRefusal("")});
    EXPECT_EQ(dlg->cfgPageCtrl->currentWidget(), dlg->shtAcq);
    EXPECT_EQ(ProfileReadString("ports", "COM7", "none", 100, ini), "none") << "the fixed map is not written";
}

// The refusal says why the port may not open, after the line it always had.
TEST_F(CfgDialog, ARefusedPortIsFollowedByItsLikelyCauses)
{
    int asked = 0;
    context.portTrouble = [&asked](int n) {
        asked = n;
        return std::string("/dev/ttyUSB6 does not exist: plug the adapter in.");
    };
    dlg = std::make_unique<TcfgFrm>(context);
    reopen();
    dlg->cbxPort->setEditText("COM7");
    dlg->btnOKClick();
    EXPECT_EQ(asked, 7);
    EXPECT_EQ(texts(), std::vector<QString>{portRefusal("/dev/ttyUSB6 does not exist: plug the adapter in.")});
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    // Nothing found to say: the refusal alone.
    messages.shown.clear();
    context.portTrouble = [](int) { return std::string(); };
    dlg = std::make_unique<TcfgFrm>(context);
    reopen();
    dlg->cbxPort->setEditText("COM7");
    dlg->btnOKClick();
    EXPECT_EQ(texts(), std::vector<QString>{portRefusal("")});
}

TEST_F(CfgDialog, AcceptedDialogWritesSettings)
{
    fillSlot("SN1", "0.05", "28.45");
    dlg->cbxBaud->setCurrentText("9600");
    dlg->btnOKClick();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(ProfileReadString("station", "name", "", 100, ini), "Eskerfield");
    EXPECT_EQ(ProfileReadString("ozonesonde#1", "flow", "", 100, ini), "28.5");
    EXPECT_EQ(ProfileReadString("ozonesonde#2", "bkg", "x", 100, ini), "");
    EXPECT_EQ(ProfileReadInt("acq", "baud", 0, ini), 9600);
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(config.backgroundTable.count, 2);
    EXPECT_EQ(config.efficiencyTable.count, 2);
}

TEST(Monitors, NewestFrameOnTopAndClear)
{
    TgpsMonitorFrm m;
    for (int i = 0; i < 20; ++i)
        m.addRow("40.0\n-105.0\n" + std::to_string(i));
    EXPECT_EQ(m.cell(0, 2), "19");
    EXPECT_EQ(m.cell(14, 2), "5");
    m.btnClearClick();
    m.addRow("1\n2\n3\n4\n5\n6\n7\n12:00:00");
    EXPECT_EQ(m.cell(0, 7), "12:00:00");
    EXPECT_EQ(m.cell(1, 0), "");
    EXPECT_EQ(m.columnCount(), 8);
}

TEST(PortMap, SettingsEntryThenDefaultMap)
{
    QTemporaryDir dir;
    const std::string ini = dir.filePath("o3.ini").toStdString();
    EXPECT_EQ(portDevice(1, ini), "/dev/ttyS0");
    EXPECT_EQ(portDevice(33, ini), "/dev/ttyUSB0");
    EXPECT_EQ(portDevice(64, ini), "/dev/ttyACM15");
    EXPECT_EQ(portDevice(0, ini), "");
    EXPECT_TRUE(ProfileWriteString("ports", "COM1", "/dev/pts/7", ini));
    EXPECT_EQ(portDevice(1, ini), "/dev/pts/7");
}

} // namespace

} // namespace oz
