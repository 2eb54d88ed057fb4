// The post-processor's main window on a real desk: it grows with the screen,
// asks before replacing a file, never replaces the flight's own files, says
// what each export wrote, and helps with missing station values.
#include "ScriptedAnswers.h"
#include "Main.h"
#include "WoudcDialog.h"

#include "ExportRegistry.h"
#include "MessageService.h"
#include "ProfileFile.h"
#include "Sondesim.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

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

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class OzprocScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("ozproc.ini");
        MessageService::install(&messages);
        messages.defaultQuestionAnswer = MessageService::Answer::No; // keep the configured surface values
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // A loaded flight of two sondes with GPS; base is its path without extension.
    std::unique_ptr<TMainFrm> loadedWindow(const std::string& name)
    {
        sondesim::Options o;
        o.sondes = 2;
        o.burstHpa = 300;
        std::string error;
        base = path(name);
        EXPECT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        auto w = std::make_unique<TMainFrm>(ini, false);
        FileChoosers c;
        c.open = [this](QWidget*, const QString&, const QString&, const QString&) { return takeNextAnswer(answers); };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w->setFileChoosers(c);
        w->setLog([this](const QString& line) { log.push_back(line); });
        answers = {QString::fromStdString(base + ".raw")};
        w->mImportClick();
        EXPECT_TRUE(w->model().hasFlight());
        messages.shown.clear();
        return w;
    }

    // Runs an export command with file chosen; the files of its folder after it.
    std::vector<std::string> exportInto(TMainFrm& w, const char* format, const std::string& file)
    {
        answers = {QString::fromStdString(file)};
        log.clear();
        w.exportAction(format)->trigger();
        return filesIn(std::filesystem::path(file).parent_path().string());
    }

    // The boxes whose text holds part (the computation run before an export may ask its own questions).
    std::vector<MessageService::Shown> shownWith(const QString& part) const
    {
        std::vector<MessageService::Shown> found;
        for (const auto& m : messages.shown) {
            if (m.text.contains(part))
                found.push_back(m);
        }
        return found;
    }

    QTemporaryDir dir;
    std::string ini;
    std::string base;
    ScriptedMessageService messages;
    std::vector<QString> answers;
    std::vector<QString> log;
};

TEST_F(OzprocScreen, WindowGrowsFromTheDocumentedSize)
{
    TMainFrm w(ini, false);
    w.show();
    EXPECT_EQ(w.minimumSize(), TMainFrm::kMinimumSize);
    EXPECT_GE(w.width(), TMainFrm::kMinimumSize.width());
    EXPECT_GE(w.height(), TMainFrm::kMinimumSize.height());
    const int nameWidth = w.edStation->width();
    w.resize(1200, 760);
    QApplication::processEvents();
    w.layout()->activate();
    EXPECT_EQ(w.size(), QSize(1200, 760));
    // The tabs and their fields take the room.
    EXPECT_GE(w.pageControl->width(), 1150);
    EXPECT_GE(w.pageControl->height(), 650);
    EXPECT_GT(w.edStation->width(), nameWidth + 400);
    w.resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), TMainFrm::kMinimumSize);
}

// Each way of saving asks before replacing a file: No keeps it, Yes replaces
// it; a new file is written without a question.
TEST_F(OzprocScreen, SaveAsksBeforeReplacingAFile)
{
    std::ofstream(ini, std::ios::binary) << "[woudc]\nagency=smna\nplatformId=213\ncountry=ESP\n"
                                            "platformName=Madrid\nscientificAuthority=A. Person\ninstrumentModel=6A\n";
    auto w = loadedWindow("flight");
    const struct {
        const char* name;
        std::function<void(TMainFrm&)> save;
        const char* file; // the name chosen in the dialog
    } cases[] = {
        {"o3 export", [](TMainFrm& t) { t.exportAction("o3")->trigger(); }, "o3/out.o3csv"},
        {"gpx export (files of its own naming)", [](TMainFrm& t) { t.exportAction("gpx")->trigger(); }, "gpx/any.gpx"},
        {"WOUDC export", [](TMainFrm& t) { t.exportAction("woudc")->trigger(); }, "woudc/any.csv"},
        {"pump efficiency table", [](TMainFrm& t) { t.btnO3EffSaveClick(); }, "eff/table.eff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = path(c.file);
        const std::string folder = std::filesystem::path(chosen).parent_path().string();
        QDir().mkpath(QString::fromStdString(folder));
        answers = {QString::fromStdString(chosen)};
        messages.shown.clear();
        c.save(*w);
        EXPECT_TRUE(shownWith("already exists").empty());
        std::vector<std::string> written;
        for (const std::string& f : filesIn(folder)) {
            if (f.find(".provenance") == std::string::npos)
                written.push_back(folder + "/" + f);
        }
        ASSERT_FALSE(written.empty());
        for (const std::string& f : written)
            std::ofstream(f, std::ios::binary) << "kept";

        for (const auto answer : {MessageService::Answer::No, MessageService::Answer::Yes}) {
            const bool yes = answer == MessageService::Answer::Yes;
            SCOPED_TRACE(yes ? "Yes" : "No");
            answers = {QString::fromStdString(chosen)};
            messages.shown.clear();
            messages.defaultQuestionAnswer = answer;
            c.save(*w);
            messages.defaultQuestionAnswer = MessageService::Answer::No;
            EXPECT_EQ(shownWith("already exists").size(), written.size());
            for (const std::string& f : written) {
                SCOPED_TRACE(f);
                // Asked by its full path, with No as the default button.
                const auto asked = shownWith(QString::fromStdString(f) + " already exists");
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked[0].icon, MessageService::Icon::Question);
                EXPECT_EQ(asked[0].buttons, MessageService::Buttons::YesNoDefaultNo);
                EXPECT_EQ(readAll(f) == "kept", !yes);
            }
        }
    }
}

// An export never replaces the flight's raw log, its configuration, its
// metadata or the track o3 rewrites during the flight (BASE.kml), whatever
// name is chosen; the track exports propose and write names of their own.
TEST_F(OzprocScreen, ExportsNeverReplaceTheFlightsFiles)
{
    auto w = loadedWindow("flight");
    std::ofstream(base + ".kml", std::ios::binary) << "o3's live track";
    std::ofstream(base + ".meta", std::ios::binary) << "[ozonesonde1]\n";
    const struct {
        const char* format;
        std::string chosen;
        std::string kept;
        const char* role;
    } cases[] = {
        {"o3", base + ".raw", base + ".raw", "raw log"},
        {"all", base + ".cfg", base + ".cfg", "configuration"},
        {"winds", base + ".meta", base + ".meta", "metadata"},
        {"all", base + ".kml", base + ".kml", "o3 writes during the flight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string before = readAll(c.kept);
        answers = {QString::fromStdString(c.chosen)};
        messages.shown.clear();
        messages.defaultQuestionAnswer = MessageService::Answer::Yes; // even a careless Yes
        w->exportAction(c.format)->trigger();
        messages.defaultQuestionAnswer = MessageService::Answer::No;
        EXPECT_EQ(readAll(c.kept), before);
        const auto told = shownWith(QString::fromStdString(c.kept) + " is ");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].text.contains(c.role)) << told[0].text.toStdString();
    }
    // The track exports into the flight's own folder leave o3's track alone.
    for (const char* format : {"kml", "gpx"}) {
        SCOPED_TRACE(format);
        messages.defaultQuestionAnswer = MessageService::Answer::Yes;
        (void)exportInto(*w, format, base + ".any");
        messages.defaultQuestionAnswer = MessageService::Answer::No;
        EXPECT_EQ(readAll(base + ".kml"), "o3's live track");
    }
}

// After an export the status line and the log name every file written, by its full path.
TEST_F(OzprocScreen, ExportSaysWhichFilesItWrote)
{
    std::ofstream(ini, std::ios::binary) << "[woudc]\nagency=smna\nplatformId=213\ncountry=ESP\n"
                                            "platformName=Madrid\nscientificAuthority=A. Person\ninstrumentModel=6A\n";
    auto w = loadedWindow("flight");
    const struct {
        const char* format;
        const char* folder;
        std::size_t files; // with a provenance file beside a single-file export
    } cases[] = {{"o3", "o3", 2}, {"woudc", "woudc", 2}, {"gpx", "gpx", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string folder = path(c.folder);
        QDir().mkpath(QString::fromStdString(folder));
        const std::vector<std::string> files = exportInto(*w, c.format, folder + "/chosen.name");
        ASSERT_EQ(files.size(), c.files);
        ASSERT_EQ(log.size(), 1u);
        const QString status = w->statusBar()->currentMessage();
        for (const std::string& f : files) {
            const QString full = QString::fromStdString(std::filesystem::path(folder + "/" + f).string());
            EXPECT_TRUE(status.contains(full)) << status.toStdString();
            EXPECT_TRUE(log[0].contains(full)) << log[0].toStdString();
        }
    }
    // A refused export says that nothing was written.
    (void)exportInto(*w, "o3", base + ".raw");
    ASSERT_EQ(log.size(), 0u);
    (void)exportInto(*w, "o3", path("o3/no/such/folder/x.o3csv"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].contains("no file written")) << log[0].toStdString();
}

// Without the station values the WOUDC export names every missing one at
// once and offers the dialog that sets them; Yes opens it.
TEST_F(OzprocScreen, WoudcMessageNamesEveryMissingValueAndOffersTheDialog)
{
    std::ofstream(ini, std::ios::binary) << "[woudc]\nplatformId=213\ncountry=Spain\n";
    auto w = loadedWindow("flight");
    const std::string folder = path("woudc");
    QDir().mkpath(QString::fromStdString(folder));
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "Yes" : "No");
        QString opened;
        if (open) {
            messages.queue(MessageService::Answer::Yes);
            QTimer::singleShot(0, [&opened] {
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    opened = d->objectName();
                    d->reject();
                }
            });
        }
        messages.shown.clear();
        EXPECT_TRUE(exportInto(*w, "woudc", folder + "/any.csv").empty());
        ASSERT_EQ(messages.shown.size(), 1u);
        const auto& m = messages.shown[0];
        for (const char* key : {"'agency'", "'scientificAuthority'", "'instrumentModel'", "'country' must be"})
            EXPECT_TRUE(m.text.contains(key)) << key << " in " << m.text.toStdString();
        EXPECT_TRUE(m.text.contains("File > WOUDC Station")) << m.text.toStdString();
        EXPECT_EQ(m.buttons, MessageService::Buttons::YesNo);
        EXPECT_EQ(opened, open ? "TWoudcDlg" : "");
    }
}

// The WOUDC Station dialog checks every field before it writes any: a
// country of the wrong form keeps every value of the file as it was.
TEST_F(OzprocScreen, WoudcDialogWritesNothingWhileAFieldIsWrong)
{
    std::ofstream(ini, std::ios::binary) << "[woudc]\nagency=old\ncountry=ESP\n";
    TMainFrm w(ini, false);
    const std::string before = readAll(ini);
    const auto dlg = w.woudcStationDialog();
    dlg->field("agency")->setText("new");
    dlg->field("country")->setText("Spain");
    messages.shown.clear();
    EXPECT_FALSE(dlg->save());
    EXPECT_EQ(readAll(ini), before);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("'country'")) << messages.shown[0].text.toStdString();
    dlg->field("country")->setText("ESP");
    EXPECT_TRUE(dlg->save());
    EXPECT_EQ(ProfileReadString("woudc", "agency", "?", 256, ini), "new");
}

} // namespace

} // namespace oz
