// The live ozone plot's "Climatology" box: the file o3's settings name, the
// band of the flight's month over pressure, shown and hidden by the box.
#include "O3Climatology.h"
#include "O3Plots.h"
#include "O3main.h"

#include "ClimatologyOverlay.h"
#include "DateTime.h"
#include "MessageService.h"
#include "O3Settings.h"

#include <QCheckBox>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace oz {

namespace {

constexpr const char* kHeader = "month,basis,flights,pressure_hpa,o3_count,o3_p10_nb,o3_median_nb,o3_p90_nb,t_count,"
                                "t_p10_c,t_median_c,t_p90_c\r\n";
// June from its own flights; January, with too few, from the year's.
constexpr const char* kRows = "6,month,9,500.0,9,10.00,20.00,30.00,9,-25.00,-20.00,-15.00\r\n"
                              "6,month,9,30.0,9,120.00,150.00,170.00,9,-60.00,-55.00,-50.00\r\n"
                              "1,year,40,500.0,40,12.00,22.00,32.00,40,-30.00,-24.00,-18.00\r\n"
                              "1,year,40,30.0,40,100.00,130.00,160.00,40,-62.00,-57.00,-52.00\r\n";

class O3ClimatologyBand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        ini = path("o3.ini");
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    QTemporaryDir dir;
    std::string ini;
    ScriptedMessageService messages;
};

std::vector<double> column(const std::vector<std::pair<double, double>>& points, bool x)
{
    std::vector<double> out;
    for (const auto& [a, b] : points)
        out.push_back(x ? a : b);
    return out;
}

} // namespace

TEST_F(O3ClimatologyBand, BoxDisabledSayingWhyWithoutAReadableFile)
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
        {"a climatology", write("station.csv", std::string(kHeader) + kRows), true, "10-90 % band"},
    };
    ManualClock clock(encodeDate(2026, 6, 16));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(writeO3ClimatologyPath(ini, k.file));
        To3mainFrm w(ini, clock, false);
        const QCheckBox* box = w.climatology().overlay().checkBox();
        EXPECT_EQ(box->text(), "Climatology");
        EXPECT_EQ(box->isEnabled(), k.enabled);
        EXPECT_TRUE(box->toolTip().contains(k.tooltip)) << box->toolTip().toStdString();
    }
}

TEST_F(O3ClimatologyBand, BandOfTheFlightsMonthOverPressure)
{
    ASSERT_TRUE(writeO3ClimatologyPath(ini, write("station.csv", std::string(kHeader) + kRows)));
    ManualClock clock(encodeDate(2027, 1, 20));
    To3mainFrm w(ini, clock, false);
    PlotWidget& plot = *w.plots().plot(PlotId::FltO3P);
    O3Climatology& c = w.climatology();
    QCheckBox* box = c.overlay().checkBox();
    const int band = c.bandChannel();
    ASSERT_TRUE(box->isEnabled());

    // Before the flight phase, today's month: January takes the year's band.
    EXPECT_TRUE(box->toolTip().contains("whole year, 40 flights: January had fewer than 5"))
        << box->toolTip().toStdString();
    EXPECT_EQ(column(plot.points(band), true), (std::vector<double>{12, 100, 160, 32, 12}));
    // The flight phase begins in June: its own band, the values of the table
    // in nb at their pressures, as the plot's axes show them.
    clock.set(encodeDate(2027, 6, 2));
    c.flightStarted();
    EXPECT_TRUE(box->toolTip().contains("June, 9 flights")) << box->toolTip().toStdString();
    EXPECT_EQ(column(plot.points(band), true), (std::vector<double>{10, 120, 170, 30, 10}));
    EXPECT_EQ(column(plot.points(band), false), (std::vector<double>{500, 30, 30, 500, 500}));
    EXPECT_EQ(plot.points(band + 1), (std::vector<std::pair<double, double>>{{20, 500}, {150, 30}}));
    // A month later the flight is still June's.
    clock.set(encodeDate(2027, 7, 2));
    w.clearPlot(PlotId::FltO3P); // as a new flight's reset does: the band stays
    EXPECT_EQ(column(plot.points(band), true), (std::vector<double>{10, 120, 170, 30, 10}));

    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        box->setChecked(on);
        EXPECT_EQ(plot.channelVisible(band), on);
        EXPECT_EQ(plot.channelVisible(band + 1), on);
        EXPECT_TRUE(plot.channelVisible(0)); // the first ozonesonde's trace, whatever the box
    }
    // The setting emptied: the box off, the band gone.
    c.load("");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(plot.channelVisible(band));
    EXPECT_EQ(plot.pointCount(band), 0);
}

} // namespace oz
