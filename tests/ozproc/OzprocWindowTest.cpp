// The post-processor's windows driven as a user would: menus, dialogs
// answered by script, preferences and calibrations edited, exports written.
#include "ScriptedAnswers.h"
#include "Main.h"
#include "WoudcDialog.h"
#include "PlotFrms.h"
#include "QuickLookReport.h"

#include "Batch.h"
#include "Climatology.h"
#include "FlightMetadata.h"
#include "CorrectionTable.h"
#include "ExportRegistry.h"
#include "MessageService.h"
#include "MyButton.h"
#include "ProfileFile.h"
#include "Sondesim.h"
#include "TextFormat.h"
#include "postproc/WoudcFixedTime.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QImage>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace oz {

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class OzprocWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("ozproc.ini");
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    std::string writeFlight(const std::string& name, sondesim::Options options)
    {
        std::string error;
        const std::string base = path(name);
        EXPECT_TRUE(sondesim::writeFlight(options, base, error)) << error;
        return base;
    }

    std::unique_ptr<TMainFrm> makeWindow()
    {
        auto w = std::make_unique<TMainFrm>(ini, false);
        FileChoosers c;
        c.open = [this](QWidget*, const QString&, const QString&, const QString&) { return next(); };
        c.save = [this](QWidget*, const QString&, const QString& filter, const QString& proposed) {
            saveDialogs.push_back({filter, proposed});
            return next();
        };
        c.saveNoPrompt = c.open;
        w->setFileChoosers(c);
        return w;
    }
    QString next() { return takeNextAnswer(answers); }

    QTemporaryDir dir;
    std::string ini;
    ScriptedMessageService messages;
    std::vector<QString> answers; // file dialogs, in order
    struct SaveDialog {
        QString filter;
        QString proposed;
    };
    std::vector<SaveDialog> saveDialogs;
};

TEST_F(OzprocWindow, ImportRecalcAndExportsMatchTheBatch)
{
    sondesim::Options o;
    o.sondes = 2;
    o.burstHpa = 20;
    const std::string base = writeFlight("flight", o);
    auto w = makeWindow();
    EXPECT_FALSE(w->mExportO3->isEnabled());
    EXPECT_FALSE(w->mReCalc->isEnabled());

    answers = {QString::fromStdString(base + ".raw")};
    messages.defaultQuestionAnswer = MessageService::Answer::No; // keep the configured surface values
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    EXPECT_EQ(w->windowTitle(), "Ozproc - flight");
    EXPECT_TRUE(w->mExportO3->isEnabled());
    EXPECT_TRUE(w->mExportWinds->isEnabled());
    EXPECT_FALSE(w->mReCalc->isEnabled());
    EXPECT_FALSE(w->edTotalO3Measured->text().isEmpty());
    EXPECT_GT(w->fltPlot().plot()->pointCount(16), 100);
    EXPECT_GT(w->windPlot().windSpdPlot->pointCount(0), 10);

    // A calibration change enables ReCalc; the stepper shows the second sonde.
    w->btnO3NextClick();
    EXPECT_EQ(w->iEditO3Numb->text(), "2");
    const QString flow = w->edO3PumpFlow->text();
    w->edO3PumpFlow->setText("31.5");
    w->edO3PumpFlowExit();
    EXPECT_TRUE(w->mReCalc->isEnabled());
    w->edO3PumpFlow->setText(flow);
    w->edO3PumpFlowExit();
    w->mReCalcClick();
    EXPECT_FALSE(w->mReCalc->isEnabled());

    // Every row of the export registry has its File menu command; each writes
    // what the batch writes for the row's name.
    std::string names;
    for (const ExportFormat& f : exportFormats()) {
        SCOPED_TRACE(f.name);
        QAction* action = w->exportAction(f.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), f.menuText);
        EXPECT_TRUE(action->isEnabled());
        if (f.writeFiles || f.drawn)
            continue; // files of its own naming, from the station's metadata; the drawn page: QuickLookReportTest
        saveDialogs.clear();
        answers = {QString::fromStdString(path(std::string("w") + f.extension))};
        action->trigger();
        ASSERT_EQ(saveDialogs.size(), 1u);
        EXPECT_EQ(saveDialogs[0].filter.toStdString(), f.filter);
        EXPECT_EQ(saveDialogs[0].proposed.toStdString(), base + f.extension);
        names += (names.empty() ? "" : ",") + std::string(f.name);
    }
    // The documented commands are those rows.
    const struct {
        void (TMainFrm::*click)();
        QAction* action;
        const char* name;
    } commands[] = {{&TMainFrm::mExportO3Click, w->mExportO3, "o3"},
                    {&TMainFrm::mExportWindsClick, w->mExportWinds, "winds"},
                    {&TMainFrm::mExportAllClick, w->mExportAll, "all"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.action, w->exportAction(c.name));
        answers = {QString::fromStdString(path(std::string("n") + findExportFormat(c.name)->extension))};
        ((*w).*c.click)();
    }
    EXPECT_TRUE(messages.shown.empty());

    std::ostringstream out, err;
    QDir().mkpath(QString::fromStdString(path("batch")));
    const int rc =
        runBatch({"--settings", ini, "--export", names, "--out-dir", path("batch"), base + ".raw"}, out, err);
    EXPECT_EQ(rc, 0) << err.str();
    // Same inputs, same files, byte for byte.
    const auto expectSameFile = [this](const std::string& window, const std::string& batch) {
        SCOPED_TRACE(window);
        const std::string a = readAll(path(window));
        const std::string b = readAll(path(batch));
        ASSERT_FALSE(a.empty());
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        EXPECT_EQ(i, a.size()) << "first difference at byte " << i << ": window \"" << a.substr(i, 60) << "\" batch \""
                               << b.substr(i, 60) << "\"";
        EXPECT_EQ(a.size(), b.size());
    };
    for (const ExportFormat& f : exportFormats()) {
        if (!f.writeFiles && !f.drawn)
            expectSameFile(std::string("w") + f.extension, std::string("batch/flight") + f.extension);
    }
    for (const auto& c : commands) {
        const char* extension = findExportFormat(c.name)->extension;
        expectSameFile(std::string("n") + extension, std::string("batch/flight") + extension);
    }
}

// The batch writes what the window writes, whatever sensors the configuration
// names and whatever the surface questions are answered: with both sensors off
// the batch once computed with GPS only, and after a Yes it computed once with
// the backgrounds referred to the old surface pressure.
TEST_F(OzprocWindow, BatchEqualsTheWindowForEverySensorAndSurfaceAnswer)
{
    sondesim::Options o;
    o.sondes = 1;
    o.burstHpa = 300;
    const std::string base = writeFlight("sensors", o);
    const std::string cfgText = readAll(base + ".cfg");
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    // The configured surface values differ from the measured ones, so every
    // question is asked.
    const auto p = cfgText.find("[surface]\r\np=");
    ASSERT_NE(p, std::string::npos);
    const std::string surfaceLine = cfgText.substr(p, cfgText.find("\r\n", p + 12) - p);
    const struct Case {
        int pressure, gps;
        bool yes;
    } cases[] = {{1, 1, false}, {0, 1, false}, {1, 0, false}, {0, 0, false},
                 {1, 1, true},  {0, 1, true},  {1, 0, true},  {0, 0, true}};
    for (const Case& c : cases) {
        const std::string name =
            "P" + std::to_string(c.pressure) + "G" + std::to_string(c.gps) + (c.yes ? "yes" : "no");
        SCOPED_TRACE(name);
        std::string cfg = replaced(cfgText, "P_inst=1", "P_inst=" + std::to_string(c.pressure));
        cfg = replaced(cfg, "GPS_inst=1", "GPS_inst=" + std::to_string(c.gps));
        cfg = replaced(cfg, surfaceLine, "[surface]\r\np=900.00");
        cfg = replaced(cfg, "\r\nt=", "\r\nt=9");
        {
            std::ofstream(base + ".cfg", std::ios::binary) << cfg;
        }
        auto w = makeWindow();
        messages.shown.clear();
        messages.defaultQuestionAnswer = c.yes ? MessageService::Answer::Yes : MessageService::Answer::No;
        answers = {QString::fromStdString(base + ".raw")};
        w->mImportClick();
        ASSERT_TRUE(w->model().hasFlight());
        EXPECT_FALSE(messages.shown.empty()); // the surface questions
        const FlightConfig& shown = w->model().config;
        // Neither sensor named: the pressure sensor and no GPS, as the boxes do.
        EXPECT_EQ(shown.pressureInstalled, c.pressure == 1 || c.gps == 0);
        EXPECT_EQ(shown.gpsInstalled, c.gps == 1);
        std::string names;
        for (const ExportFormat& f : exportFormats()) {
            if (!w->exportAction(f.name)->isEnabled() || f.writeFiles || f.drawn)
                continue;
            answers = {QString::fromStdString(path(name + f.extension))};
            w->exportAction(f.name)->trigger();
            names += (names.empty() ? "" : ",") + std::string(f.name);
        }
        std::ostringstream out, err;
        const std::string outDir = path("batch-" + name);
        QDir().mkpath(QString::fromStdString(outDir));
        const int rc = runBatch({"--settings", ini, "--surface", c.yes ? "measured" : "keep", "--export", names,
                                 "--out-dir", outDir, base + ".raw"},
                                out, err);
        EXPECT_EQ(rc, 0) << err.str();
        for (const ExportFormat& f : exportFormats()) {
            if (names.find(f.name) == std::string::npos)
                continue;
            SCOPED_TRACE(f.name);
            const std::string a = readAll(path(name + f.extension));
            const std::string b = readAll(outDir + "/sensors" + f.extension);
            ASSERT_FALSE(a.empty());
            std::size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            EXPECT_EQ(i, a.size()) << "first difference at byte " << i << ": window \"" << a.substr(i, 60)
                                   << "\" batch \"" << b.substr(i, 60) << "\"";
            EXPECT_EQ(a.size(), b.size());
        }
    }
}

// The WOUDC command writes the files the batch writes, into the folder of the
// chosen name; without the station values it writes nothing and says which is
// missing; what the writer had to change in a value it says after writing.
TEST_F(OzprocWindow, WoudcExportWritesWhatTheBatchWrites)
{
    sondesim::Options o;
    o.sondes = 2;
    o.burstHpa = 300;
    const std::string base = writeFlight("woudc", o);
    const ExportFormat& woudc = *findExportFormat("woudc");
    // The files carry the time they were made.
    const FixedProcessingTime time("1781049600");
    const struct {
        const char* name;
        const char* agency;       // empty: missing
        const char* platformName; // a leading '#' would start a table: written with a blank before it
        const char* shown;        // the one box's text; empty: none
    } cases[] = {
        {"agency missing", "", "Boulder", "'agency'"},
        {"complete", "smna", "Boulder", ""},
        {"a value changed", "smna", "#Boulder", "a blank put before '#'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool complete = *c.agency != '\0';
        const std::string station = std::string("[woudc]\n") +
                                    (complete ? "agency=" + std::string(c.agency) + "\n" : "") +
                                    "platformId=213\nplatformName=" + c.platformName +
                                    "\ncountry=ESP\n"
                                    "scientificAuthority=A. Person\ninstrumentModel=6A\n";
        std::ofstream(ini, std::ios::binary) << station;
        auto w = makeWindow();
        messages.defaultQuestionAnswer = MessageService::Answer::No; // as the batch's default
        answers = {QString::fromStdString(base + ".raw")};
        w->mImportClick();
        ASSERT_TRUE(w->model().hasFlight());
        messages.shown.clear();
        const std::string folder = path(std::string("window-") + c.name);
        QDir().mkpath(QString::fromStdString(folder));
        answers = {QString::fromStdString(folder + "/any.csv")};
        w->exportAction(woudc.name)->trigger();
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            files.push_back(e.path().filename().string());
        if (*c.shown == '\0') {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_TRUE(messages.shown[0].text.contains(c.shown)) << messages.shown[0].text.toStdString();
        }
        if (!complete) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 2u);
        std::ostringstream out, err;
        const std::string batch = path(std::string("batch-") + c.name);
        QDir().mkpath(QString::fromStdString(batch));
        ASSERT_EQ(runBatch({"--settings", ini, "--export", "woudc", "--out-dir", batch, base + ".raw"}, out, err), 0)
            << err.str();
        for (const std::string& f : files) {
            SCOPED_TRACE(f);
            const std::string a = readAll(folder + "/" + f);
            EXPECT_GT(a.size(), 1000u);
            EXPECT_EQ(a, readAll(batch + "/" + f));
        }
    }
}

// The rescale box starts from the settings, reaches the archive file as the
// batch's key does, and Save Prefs keeps it.
TEST_F(OzprocWindow, RescaleBoxReachesTheArchiveFileAndTheSettings)
{
    sondesim::Options o;
    o.burstHpa = 20;
    const std::string base = writeFlight("rescale", o);
    const FixedProcessingTime time("1781049600");
    std::ofstream(ini, std::ios::binary) << "[woudc]\nagency=smna\nplatformId=213\nplatformName=Boulder\n"
                                            "country=ESP\nscientificAuthority=A. Person\ninstrumentModel=6A\n"
                                            "rescaleToReference=yes\n";
    auto w = makeWindow();
    EXPECT_TRUE(w->cbxRescale->isChecked());
    messages.defaultQuestionAnswer = MessageService::Answer::No;
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    w->edRefTotalO3->setText("320");
    emit w->edRefTotalO3->editingFinished();
    const std::string folder = path("window");
    QDir().mkpath(QString::fromStdString(folder));
    answers = {QString::fromStdString(folder + "/any.csv")};
    w->exportAction("woudc")->trigger();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string window = readAll(folder + "/" + files[0]);
    const std::size_t summary = window.find("#FLIGHT_SUMMARY");
    ASSERT_NE(summary, std::string::npos);
    const std::string row = window.substr(window.find("\r\n", window.find("\r\n", summary) + 2) + 2, 40);
    EXPECT_EQ(row.find(",-"), std::string::npos) << "an applied factor is positive: " << row;
    std::ostringstream out, err;
    const std::string batch = path("batch");
    QDir().mkpath(QString::fromStdString(batch));
    ASSERT_EQ(runBatch({"--settings", ini, "--export", "woudc", "--out-dir", batch, "--reference-total", "320",
                        base + ".raw"},
                       out, err),
              0)
        << err.str();
    EXPECT_EQ(window, readAll(batch + "/" + files[0]));

    w->cbxRescale->click();
    w->mSavePrefsClick();
    EXPECT_EQ(ProfileReadString("woudc", "rescaleToReference", "", 256, ini), "no");
    EXPECT_EQ(ProfileReadString("woudc", "agency", "", 256, ini), "smna");
    EXPECT_FALSE(makeWindow()->cbxRescale->isChecked());
}

// The station dialog shows the settings file's [woudc] values and writes them
// back where the export reads them; a value an archive file needs and lacks is
// named; the descent choice becomes the window's.
TEST_F(OzprocWindow, WoudcStationDialogEditsTheSettings)
{
    const FixedProcessingTime time("1781049600");
    std::ofstream(ini, std::ios::binary) << "[pref]\nshowAll=no\n[woudc]\nagency=smna\nscientificAuthority=A. Person\n";
    auto w = makeWindow();
    {
        const auto dlg = w->woudcStationDialog();
        EXPECT_EQ(dlg->field("agency")->text(), "smna");
        EXPECT_EQ(dlg->field("scientificAuthority")->text(), "A. Person");
        EXPECT_EQ(dlg->field("platformId")->text(), "");
        EXPECT_EQ(dlg->field("nonsense"), nullptr);
        EXPECT_FALSE(dlg->cbxDescent->isChecked());
        const struct {
            const char* key;
            const char* text;
        } typed[] = {{"agency", "noaa"},          {"platformId", "67"},
                     {"country", "USA"},          {"scientificAuthority", " B. Person; Jr "},
                     {"instrumentModel", "Z"},    {"solutionType", "SST0.5"},
                     {"groundEquipment", "a, b"}, {"platformName", "Boulder"}};
        for (const auto& t : typed)
            dlg->field(t.key)->setText(t.text);
        dlg->cbxDescent->setChecked(true);
        dlg->accept();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
    const FlightMetadata m = readFlightMetadata(ini, "");
    EXPECT_EQ(m.agency, "noaa");
    EXPECT_EQ(m.platformId, "67");
    EXPECT_EQ(m.scientificAuthority, "B. Person; Jr");
    EXPECT_EQ(m.groundEquipment, "a, b");
    EXPECT_EQ(m.platformName, "Boulder");
    EXPECT_TRUE(readWoudcPreferences(ini).descent);
    EXPECT_EQ(ProfileReadString("pref", "showAll", "", 256, ini), "no");
    EXPECT_TRUE(w->woudcStationDialog()->cbxDescent->isChecked());

    // What the dialog wrote is what the export reads.
    sondesim::Options o;
    o.burstHpa = 300;
    const std::string base = writeFlight("station", o);
    const std::string out = path("out");
    QDir().mkpath(QString::fromStdString(out));
    std::ostringstream sout, serr;
    ASSERT_EQ(runBatch({"--settings", ini, "--export", "woudc", "--out-dir", out, base + ".raw"}, sout, serr), 0)
        << serr.str();
    EXPECT_NE(sout.str().find(".ECC.Z."), std::string::npos) << sout.str();
    EXPECT_NE(sout.str().find(".NOAA.csv"), std::string::npos) << sout.str();
    // The window's export, with the descent the dialog asked for, is the batch's.
    messages.defaultQuestionAnswer = MessageService::Answer::No;
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    const std::string folder = path("window");
    QDir().mkpath(QString::fromStdString(folder));
    answers = {QString::fromStdString(folder + "/any.csv")};
    w->exportAction("woudc")->trigger();
    int compared = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string window = readAll(e.path().string());
        EXPECT_NE(window.find("\r\n#DESELECTED_DATA\r\n"), std::string::npos);
        EXPECT_TRUE(window == readAll(out + "/" + e.path().filename().string())) << e.path();
        ++compared;
    }
    EXPECT_EQ(compared, 1);

    // An empty value is saved and named; a value of the wrong form is named
    // and nothing is saved.
    const struct {
        const char* key;
        const char* text;
        const char* named;
        const char* stored;
    } missing[] = {
        {"agency", "", "'agency'", ""},
        {"platformId", " ", "'platformId'", ""},
        {"country", "", "'country'", ""},
        {"country", "Spain", "'country' must be a three-letter", "USA"},
        {"instrumentModel", "", "'instrumentModel'", ""},
        {"scientificAuthority", "", "'scientificAuthority'", ""},
        {"platformName", "", "'platformName'", ""},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        messages.shown.clear();
        const auto dlg = w->woudcStationDialog();
        dlg->field(c.key)->setText(c.text);
        dlg->accept();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.contains(c.named)) << messages.shown[0].text.toStdString();
        EXPECT_EQ(ProfileReadString("woudc", c.key, "?", 256, ini), c.stored);
        dlg->field(c.key)->setText(c.key == std::string("country") ? "USA" : "x");
        messages.shown.clear();
        dlg->accept();
        EXPECT_TRUE(messages.shown.empty());
    }
}

// A PC clock set back during the flight is reported after the import: the
// totals of such a flight are unsound.
TEST_F(OzprocWindow, ImportReportsAPcClockSteppingBack)
{
    sondesim::Options o;
    o.burstHpa = 300;
    const std::string base = writeFlight("clock", o);
    std::string raw = readAll(base + ".raw");
    // Every line from the middle on an hour earlier ("YYYY/MM/DD, HH:...").
    for (std::size_t at = raw.find('\n', raw.size() / 2) + 1; at + 14 < raw.size(); at = raw.find('\n', at) + 1) {
        const int hour = std::stoi(raw.substr(at + 12, 2));
        raw.replace(at + 12, 2, (hour < 11 ? "0" : "") + std::to_string(hour - 1));
        if (raw.find('\n', at) == std::string::npos)
            break;
    }
    std::ofstream(base + ".raw", std::ios::binary) << raw;
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    int reported = 0;
    for (const auto& m : messages.shown)
        reported += m.text.startsWith("The PC clock stepped back 35") ? 1 : 0;
    EXPECT_EQ(reported, 1);
}

// Without a GPS the commands of the formats that need one stay disabled.
TEST_F(OzprocWindow, ExportCommandsFollowTheGps)
{
    sondesim::Options o;
    o.noGps = true;
    o.burstHpa = 30;
    const std::string base = writeFlight("nogps", o);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    for (const ExportFormat& f : exportFormats()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(w->exportAction(f.name)->isEnabled(), !f.needsGps);
    }
    w->mReCalcClick();
    for (const ExportFormat& f : exportFormats()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(w->exportAction(f.name)->isEnabled(), !f.needsGps);
    }
}

// File > Quick-look: both files into the folder chosen, the band of the
// climatology the Preferences name drawn behind the profile.
TEST_F(OzprocWindow, QuickLookFromTheFileMenuWithTheStationClimatology)
{
    std::vector<ClimatologyProfile> flights(6);
    for (std::size_t i = 0; i < flights.size(); ++i) {
        flights[i].month = 6;
        flights[i].ozone.fill(30.0 + 10.0 * i);
        flights[i].temperature.fill(-60.0 + 5.0 * i);
    }
    std::string error;
    ASSERT_TRUE(saveClimatology(buildClimatology(flights), path("station.csv"), error)) << error;
    std::ofstream(ini, std::ios::binary) << "[pref]\r\nclimatology=" << path("station.csv") << "\r\n";
    sondesim::Options o;
    o.surfaceMinutes = 1.0;
    const std::string base = writeFlight("flight", o);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    messages.defaultQuestionAnswer = MessageService::Answer::No;
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    QDir().mkpath(QString::fromStdString(path("out")));
    answers = {QString::fromStdString(path("out/any name.pdf"))};
    QAction* quickLook = w->exportAction("report");
    ASSERT_NE(quickLook, nullptr);
    quickLook->trigger();
    EXPECT_TRUE(messages.shown.empty());
    const std::string pdf = path("out/flight.report.pdf");
    const std::string png = path("out/flight.report.png");
    EXPECT_EQ(readAll(pdf).rfind("%PDF-", 0), 0u);
    EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), "Quick-look: wrote " + pdf + ", " + png);
    const QImage page(QString::fromStdString(png));
    ASSERT_FALSE(page.isNull());
    // The ozone band's green, half see-through over white.
    int band = 0;
    const QRect area = quickLookLayout().profile;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            band += std::abs(c.red() - 207) <= 4 && std::abs(c.green() - 236) <= 4 && std::abs(c.blue() - 207) <= 4;
        }
    EXPECT_GT(band, 5000);

    // Again, and No to replacing the page: one question, no error, the files as they were.
    const std::string before = readAll(pdf);
    answers = {QString::fromStdString(path("out/any name.pdf"))};
    quickLook->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageService::Icon::Question);
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromStdString(pdf)));
    EXPECT_EQ(readAll(pdf), before);
    EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), "Quick-look: no file written.");
}

TEST_F(OzprocWindow, PreferencesFromSettingsAndSavePrefs)
{
    EXPECT_TRUE(ProfileWriteString("pref", "endFlt", "pa", ini));
    EXPECT_TRUE(ProfileWriteString("pref", "endFltPr", "10", ini));
    EXPECT_TRUE(ProfileWriteString("pref", "endFltAlt", "25000", ini));
    EXPECT_TRUE(ProfileWriteString("pref", "lDetVal", "abc", ini));
    EXPECT_TRUE(ProfileWriteString("pref", "showAll", "YES", ini));
    EXPECT_TRUE(ProfileWriteString("o3", "residual", "Table", ini));
    auto w = makeWindow();
    EXPECT_TRUE(w->cbxEndFltPr->isChecked());
    EXPECT_TRUE(w->edEndFltPr->isEnabled());
    EXPECT_EQ(w->edEndFltPr->text(), "10.00");
    EXPECT_EQ(w->edEndFltAlt->text(), "25000.0");
    EXPECT_EQ(w->model().endPressure, 10.0);
    EXPECT_EQ(w->model().endAltitude, 25000.0);
    EXPECT_EQ(w->edlDetVal->text(), "2.00");
    EXPECT_TRUE(w->cbxShowAll->isChecked());
    EXPECT_TRUE(w->rbTable->isChecked());
    EXPECT_TRUE(w->edResO3TableFile->isEnabled());

    // A negative filter is stored by the field but refused by Save Prefs.
    w->edLPFilter->setText("-1");
    w->edLPFilterExit();
    EXPECT_EQ(w->model().filterTimeConstant, -1.0);
    w->mSavePrefsClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("Low-pass filter time constant is not valid"));
    EXPECT_EQ(w->pageControl->currentIndex(), 3);
    EXPECT_EQ(ProfileReadString("pref", "LPfilter", "none", 256, ini), "none");

    messages.shown.clear();
    w->edLPFilter->setText("4");
    w->cbxEndFltAlt->click();
    EXPECT_EQ(w->edEndFltAlt->text(), "0.0");
    w->mSavePrefsClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Status");
    EXPECT_EQ(ProfileReadString("pref", "endFlt", "", 256, ini), "p");
    EXPECT_EQ(ProfileReadString("pref", "endFltAlt", "", 256, ini), "0.0");
    EXPECT_EQ(ProfileReadString("pref", "LPfilter", "", 256, ini), "4.0");
    EXPECT_EQ(ProfileReadString("o3", "residual", "", 256, ini), "table");
}

TEST_F(OzprocWindow, SensorRulesAndCommitRule)
{
    sondesim::Options o;
    o.noPressure = true;
    o.burstHpa = 30;
    const std::string base = writeFlight("nop", o);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    EXPECT_TRUE(w->rbLaunchDetGPS->isChecked());
    EXPECT_FALSE(w->rbLaunchDetPTU->isEnabled());
    EXPECT_TRUE(w->rbSfcUseStd->isChecked());
    EXPECT_TRUE(w->model().useStandardSurface);

    // Clearing GPS puts the pressure sensor back and selects PTU launch detection.
    w->cbxRSGPSInst->click();
    EXPECT_TRUE(w->cbxRSPrInst->isChecked());
    EXPECT_TRUE(w->rbLaunchDetPTU->isChecked());
    EXPECT_FALSE(w->rbLaunchDetGPS->isEnabled());
    EXPECT_TRUE(w->mReCalc->isEnabled());
    // And clearing the pressure sensor brings the GPS back.
    w->cbxRSPrInst->click();
    EXPECT_TRUE(w->cbxRSGPSInst->isChecked());
    EXPECT_TRUE(w->rbLaunchDetGPS->isChecked());

    const double alt = w->model().config.stationAlt;
    w->edStnAlt->setText("letters");
    w->edStnAltExit();
    EXPECT_EQ(w->edStnAlt->text(), QString::asprintf("%1.1f", alt));
    w->edSfcStdP->setText("abc");
    const QString diff = w->edSfcDifP->text();
    w->edSfcStdExit(0);
    EXPECT_EQ(w->edSfcStdP->text(), "abc");
    EXPECT_EQ(w->edSfcDifP->text(), diff);
}

TEST_F(OzprocWindow, SurfaceOffsetCorrectionAndSteppers)
{
    sondesim::Options o;
    o.sondes = 2;
    o.burstHpa = 30;
    const std::string base = writeFlight("off", o);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    w->cbxApplySfcCorr->click();
    EXPECT_EQ(w->edSfcRSP->text(), w->edSfcStdP->text());
    EXPECT_EQ(w->edSfcDifP->text(), "0.00");
    EXPECT_EQ(w->edSfcDifT->text(), "0.0");
    EXPECT_FALSE(w->rbSfcUseStd->isEnabled());

    for (int i = 0; i < 3; ++i)
        w->btnTotalO3NextClick();
    EXPECT_EQ(w->iEditTotalO3Numb->text(), "4");
    EXPECT_FALSE(w->btnTotalO3Next->isEnabled());
    EXPECT_TRUE(w->edTotalO3->text().isEmpty());
    w->btnTotalO3PrevClick();
    w->btnTotalO3PrevClick();
    const double total = w->model().measuredOzone[1] + w->model().residualOzone[1];
    EXPECT_EQ(w->edTotalO3->text(), QString::asprintf("%1.2f", total));

    // Flight plot: show-all off shows only the ascent; stepping clears the O3pp box.
    w->cbxShowAll->setChecked(false);
    TfltPlotFrm& f = w->fltPlot();
    f.cbxP->setChecked(true);
    EXPECT_TRUE(f.plot()->channelVisible(0));
    EXPECT_FALSE(f.plot()->channelVisible(1));
    w->cbxShowAll->setChecked(true);
    EXPECT_TRUE(f.plot()->channelVisible(1));
    f.cbxO3pp->setChecked(true);
    f.btnNextClick();
    EXPECT_FALSE(f.cbxO3pp->isChecked());
    EXPECT_TRUE(f.plot()->channelVisible(16));
}

TEST_F(OzprocWindow, WindAxisRuleRoundsTheSpeedAxis)
{
    TwindPlotFrm w;
    struct Case {
        double top;
        double span;
    } cases[] = {{23.5, 25}, {600, 500}, {4.0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        w.windSpdPlot->clearData();
        w.windSpdPlot->addPoint(0, 1.0, 1.0);
        w.windSpdPlot->addPoint(0, c.top, 2.0);
        w.windAxisRule();
        EXPECT_DOUBLE_EQ(w.windSpdPlot->xMin(), 0.0);
        EXPECT_DOUBLE_EQ(w.windSpdPlot->xSpan(), c.span);
    }
    w.resize(701, 500);
    w.show();
    EXPECT_EQ(w.width() % 2, 0);
}

} // namespace

// Load and Save of both correction tables: a good file replaces the table and
// Save writes it back; one that cannot be opened leaves the table and says so;
// one with a bad number leaves it empty, with its own message.
TEST_F(OzprocWindow, CorrectionTablesLoadAndSaveWithTheirMessages)
{
    auto w = makeWindow();
    struct Case {
        CorrectionTable& table;
        QLineEdit* box;
        void (TMainFrm::*load)();
        void (TMainFrm::*save)();
        const char* openMessage;
        const char* convertMessage;
    };
    const Case cases[] = {
        {w->model().config.efficiencyTable, w->edO3EffFile, &TMainFrm::btnO3EffLoadClick, &TMainFrm::btnO3EffSaveClick,
         TableMessages::kPostEfficiency.cannotOpen, TableMessages::kPostEfficiency.conversionFailure},
        {w->model().config.backgroundTable, w->edO3BkgFile, &TMainFrm::btnO3BkgLoadClick, &TMainFrm::btnO3BkgSaveClick,
         TableMessages::kPostBackground.cannotOpen, TableMessages::kPostBackground.conversionFailure}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.convertMessage);
        ++n;
        const std::string good = path("good.tab");
        std::ofstream(good, std::ios::binary) << "1000.0   1.000\r\n100.0    1.007\r\n10.0     1.032\r\n";
        answers = {QString::fromStdString(good)};
        messages.shown.clear();
        ((*w).*c.load)();
        EXPECT_TRUE(messages.shown.empty());
        ASSERT_EQ(c.table.count, 3);
        EXPECT_DOUBLE_EQ(c.table.factor[2], 1.032);
        EXPECT_EQ(c.box->text().toStdString(), good);

        // A new file each time: replacing one asks first.
        const std::string saved = path("saved" + std::to_string(n) + ".tab");
        answers = {QString::fromStdString(saved)};
        messages.shown.clear();
        ((*w).*c.save)();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(readAll(saved).substr(0, 6), "1000.0");
        answers = {QString::fromStdString(path("no/such/folder/saved.tab"))};
        ((*w).*c.save)();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.toStdString(), TableMessages::kPostSave);
        messages.shown.clear();

        const std::string missing = path("missing.tab");
        answers = {QString::fromStdString(missing)};
        ((*w).*c.load)();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.toStdString(), formatC(c.openMessage, missing.c_str()));
        EXPECT_EQ(c.table.count, 3);
        EXPECT_EQ(c.box->text().toStdString(), good);

        const std::string bad = path("bad.tab");
        std::ofstream(bad, std::ios::binary) << "1000.0   1.000\r\n100.0    x\r\n";
        answers = {QString::fromStdString(bad)};
        messages.shown.clear();
        ((*w).*c.load)();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.toStdString(), c.convertMessage);
        EXPECT_EQ(c.table.count, 0);
    }
}

// The reference column gives the factor beside the totals; an export writes
// the provenance beside it, the same as the batch's but for the time.
TEST_F(OzprocWindow, ReferenceTotalAndProvenanceOfAnExport)
{
    sondesim::Options o;
    o.burstHpa = 20;
    const std::string base = writeFlight("ref", o);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    messages.defaultQuestionAnswer = MessageService::Answer::No;
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    EXPECT_TRUE(w->edNormFactor->text().isEmpty());
    const double total = w->model().measuredOzone[0] + w->model().residualOzone[0];

    const struct {
        const char* typed;
        double stored;
    } cases[] = {{"320", 320.0}, {"abc", 0.0}, {"-3", 0.0}, {"287.5", 287.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        w->edRefTotalO3->setText(c.typed);
        emit w->edRefTotalO3->editingFinished();
        EXPECT_EQ(w->model().referenceTotal, c.stored);
        EXPECT_EQ(w->edNormFactor->text(), c.stored > 0.0 ? QString::asprintf("%1.3f", c.stored / total) : QString());
    }
    w->edRefInstrument->setText("Dobson 131");
    EXPECT_EQ(w->model().referenceInstrument, "Dobson 131");

    answers = {QString::fromStdString(path("w.o3csv"))};
    w->mExportO3Click();
    EXPECT_TRUE(messages.shown.empty());
    std::ostringstream out, err;
    QDir().mkpath(QString::fromStdString(path("batch")));
    ASSERT_EQ(runBatch({"--settings", ini, "--export", "o3", "--out-dir", path("batch"), "--reference-total", "287.5",
                        "--reference-instrument", "Dobson 131", base + ".raw"},
                       out, err),
              0)
        << err.str();
    const auto withoutTime = [](std::string text) {
        const auto at = text.find("processedUtc=");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.erase(at, text.find('\n', at) - at);
        return text;
    };
    const std::string window = readAll(path("w.provenance"));
    EXPECT_NE(window.find("instrument=Dobson 131\n"), std::string::npos) << window;
    // The batch ends its file with the record a rerun resumes from; the rest is the window's.
    std::string batch = readAll(path("batch/ref.provenance"));
    const std::string record = "\n[exports]\nformats=o3\nstatus=ok\nfile1=ref.o3csv\n";
    ASSERT_GE(batch.size(), record.size());
    EXPECT_EQ(batch.substr(batch.size() - record.size()), record);
    batch.resize(batch.size() - record.size());
    EXPECT_EQ(withoutTime(window), withoutTime(batch));
}

} // namespace oz
