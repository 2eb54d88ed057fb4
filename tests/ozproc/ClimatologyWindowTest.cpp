// The flight plot's "Climatology" box: disabled, saying why, without a
// readable climatology file; with one, the band of the launch month behind
// the ozone and temperature traces, shown and hidden by the box.
#include "Main.h"
#include "ScriptedAnswers.h"

#include "ClimatologyOverlay.h"
#include "MessageService.h"
#include "PlotFrms.h"
#include "ProfileFile.h"
#include "Sondesim.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

namespace oz {

namespace {

constexpr const char* kHeader = "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,"
                                "t_p10_c,t_median_c,t_p90_c\r\n";

class ClimatologyWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("ozproc.ini");
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::unique_ptr<TMainFrm> makeWindow(const std::string& climatology)
    {
        EXPECT_TRUE(ProfileWriteString("pref", "climatology", "\"" + climatology + "\"", ini));
        auto w = std::make_unique<TMainFrm>(ini, false);
        FileChoosers c;
        c.open = [this](QWidget*, const QString&, const QString&, const QString&) { return takeNextAnswer(answers); };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w->setFileChoosers(c);
        return w;
    }

    QTemporaryDir dir;
    std::string ini;
    ScriptedMessageService messages;
    std::vector<QString> answers;
};

} // namespace

TEST_F(ClimatologyWindow, BoxDisabledSayingWhyWithoutAReadableFile)
{
    struct Case {
        const char* name;
        std::string file;
        bool enabled;
        const char* tooltip;
    };
    const Case cases[] = {
        {"none set", "", false, "No climatology file is set"},
        {"missing", path("no-such.csv"), false, "cannot be read: cannot read"},
        {"not a climatology", write("notes.csv", "date,ozone\r\n"), false, "not the climatology's header"},
        {"a climatology", write("station.csv", std::string(kHeader) + "6,month,7,500.0,7,1,2,3,7,-3,-2,-1\r\n"), true,
         "10-90 % band"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto w = makeWindow(k.file);
        const QCheckBox* box = w->fltPlot().climatology()->checkBox();
        EXPECT_EQ(box->text(), "Climatology");
        EXPECT_EQ(box->isEnabled(), k.enabled);
        EXPECT_TRUE(box->toolTip().contains(k.tooltip)) << box->toolTip().toStdString();
    }
}

// The Preferences' ".." chooses the file; the box follows at once.
TEST_F(ClimatologyWindow, ChosenFileEnablesTheBox)
{
    auto w = makeWindow("");
    const QCheckBox* box = w->fltPlot().climatology()->checkBox();
    ASSERT_FALSE(box->isEnabled());
    answers = {QString()}; // cancelled: nothing changes
    w->btnClimatologyFile->click();
    EXPECT_FALSE(box->isEnabled());
    const std::string csv = write("station.csv", std::string(kHeader) + "6,month,7,500.0,7,1,2,3,7,-3,-2,-1\r\n");
    answers = {QString::fromStdString(csv)};
    w->btnClimatologyFile->click();
    EXPECT_EQ(w->edClimatologyFile->text().toStdString(), csv);
    EXPECT_TRUE(box->isEnabled()) << box->toolTip().toStdString();
}

TEST_F(ClimatologyWindow, BandBehindTheProfileWhereTheTableSays)
{
    sondesim::Options o; // a June flight
    o.seed = 3;
    o.burstHpa = 20.0;
    std::string error;
    const std::string base = path("june");
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    // June from its own flights, 5 hPa above the burst; the other months not in the file.
    const std::string csv =
        write("station.csv", std::string(kHeader) + "6,month,8,500.0,8,10.00,20.00,30.00,8,-25.00,-20.00,-15.00\r\n"
                                                    "6,month,8,100.0,8,40.00,60.00,80.00,8,-60.00,-55.00,-50.00\r\n"
                                                    "6,month,8,5.0,8,50.00,55.00,60.00,8,-40.00,-35.00,-30.00\r\n");
    auto w = makeWindow(csv);
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    TfltPlotFrm& f = w->fltPlot();
    PlotWidget& plot = *f.plot();
    QCheckBox* box = f.climatology()->checkBox();
    ASSERT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->toolTip().contains("O3pp: June, 8 flights")) << box->toolTip().toStdString();

    constexpr int kOzone = PlotChannel::kFltClimatologyOzone;
    constexpr int kTemperature = PlotChannel::kFltClimatologyTemperature;
    // The table's values, levels the flight passed: up the 10 % edge, down the 90 % one.
    std::vector<double> xs;
    for (const auto& [x, y] : plot.points(kOzone))
        xs.push_back(x);
    EXPECT_EQ(xs, (std::vector<double>{10, 40, 80, 30, 10}));
    std::vector<double> medians;
    for (const auto& [x, y] : plot.points(kTemperature + 1))
        medians.push_back(x);
    EXPECT_EQ(medians, (std::vector<double>{-20, -55}));
    // At the heights of the flight's own 500 and 100 hPa, the band's bottom below its top.
    const auto band = plot.points(kOzone);
    EXPECT_GT(band[0].second, 3.0);
    EXPECT_LT(band[0].second, 7.0);
    EXPECT_GT(band[1].second, 14.0);
    EXPECT_LT(band[1].second, 18.0);
    EXPECT_TRUE(plot.channelLegendTitle(kOzone).contains("June, 8 flights"));

    struct Step {
        const char* name;
        QCheckBox* box;
        bool on;
        bool ozone;
        bool temperature;
    };
    const Step steps[] = {
        {"climatology without a trace", box, true, false, false},
        {"ozone trace", f.cbxO3pp, true, true, false},
        {"temperature trace", f.cbxT, true, true, true},
        {"climatology off", box, false, false, false},
        {"climatology on", box, true, true, true},
        {"ozone trace off", f.cbxO3pp, false, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.box->setChecked(s.on);
        EXPECT_EQ(plot.channelVisible(kOzone), s.ozone);
        EXPECT_EQ(plot.channelVisible(kOzone + 1), s.ozone);
        EXPECT_EQ(plot.channelVisible(kTemperature), s.temperature);
        EXPECT_EQ(plot.channelVisible(kTemperature + 1), s.temperature);
    }

    // Another file in the Preferences, one of a month the flight is not in: the year's note.
    w->edClimatologyFile->setText(QString::fromStdString(
        write("year.csv", std::string(kHeader) + "6,year,3,500.0,3,10.00,20.00,30.00,3,-25.00,-20.00,-15.00\r\n"
                                                 "6,year,3,100.0,3,40.00,60.00,80.00,3,-60.00,-55.00,-50.00\r\n")));
    emit w->edClimatologyFile->editingFinished();
    EXPECT_TRUE(box->toolTip().contains("whole year, 3 flights: June had fewer than 5"))
        << box->toolTip().toStdString();
    EXPECT_TRUE(plot.channelVisible(kTemperature));
    // A file gone: the box says so and the band goes.
    w->edClimatologyFile->setText(QString::fromStdString(path("gone.csv")));
    emit w->edClimatologyFile->editingFinished();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(plot.channelVisible(kTemperature));
    EXPECT_EQ(plot.pointCount(kTemperature), 0);
}

} // namespace oz
