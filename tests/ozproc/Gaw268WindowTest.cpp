// The gaw268 processing in the post-processor's window: the preference, the
// sidecar's inputs at import and both totals on the Total Ozone tab.
#include "Main.h"
#include "ScriptedAnswers.h"

#include "MessageService.h"
#include "PlotFrms.h"
#include "ProfileFile.h"
#include "SondeMetadata.h"
#include "Sondesim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace oz {

namespace {

class Gaw268Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = path("ozproc.ini");
        MessageService::install(&messages);
    }
    void TearDown() override { MessageService::install(nullptr); }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    std::unique_ptr<TMainFrm> makeWindow()
    {
        auto w = std::make_unique<TMainFrm>(ini, false);
        FileChoosers c;
        c.open = [this](QWidget*, const QString&, const QString&, const QString&) { return takeNextAnswer(answers); };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w->setFileChoosers(c);
        return w;
    }

    std::string flight(const std::string& name, bool response, int sondes = 1)
    {
        sondesim::Options o;
        o.seed = 5;
        o.sondes = sondes;
        o.burstHpa = 200.0;
        o.cellResponse = response;
        std::string error;
        const std::string base = path(name);
        EXPECT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        return base;
    }

    QTemporaryDir dir;
    std::string ini;
    ScriptedMessageService messages;
    std::vector<QString> answers;
};

} // namespace

TEST_F(Gaw268Window, BothTotalsOnTheTotalOzoneTab)
{
    ASSERT_TRUE(ProfileWriteString("pref", "processing", "gaw268", ini));
    const std::string base = flight("modern", true);
    auto w = makeWindow();
    EXPECT_EQ(w->cbProcessing->currentText(), "gaw268 processing");
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    const Gaw268Sonde& modern = w->model().gaw268[0];
    ASSERT_TRUE(modern.computed);
    EXPECT_EQ(w->edTotalO3Gaw268->text(),
              QString::asprintf("%1.2f +- %1.2f", modern.total(), modern.totalUncertainty()));
    const double classic = w->model().measuredOzone[0] + w->model().residualOzone[0];
    EXPECT_EQ(w->edTotalO3Difference->text(), QString::asprintf("%1.2f", modern.total() - classic));
    // The Ozonesonde(s) tab shows what the processing took from the sidecar.
    const Gaw268::SondeInputs& in = w->model().gawInputs[0];
    EXPECT_TRUE(w->lblO3Gaw268->text().startsWith(QString::asprintf("I_B0 %.3f, I_B1 %.3f", in.ib0, in.ib1)))
        << w->lblO3Gaw268->text().toStdString();

    // Unchecked and saved, the settings say classic again.
    w->cbProcessing->setCurrentIndex(0);
    EXPECT_EQ(w->model().processing, ProcessingMode::Classic);
    w->mSavePrefsClick();
    EXPECT_EQ(ProfileReadString("pref", "processing", "", 64, ini), "classic");
}

// Each ozonesonde's uncertainty band is drawn with its ascent partial pressure
// and shows and hides with it: the ozone box, the stepper, "show all".
TEST_F(Gaw268Window, FlightPlotBandFollowsItsOzonesonde)
{
    ASSERT_TRUE(ProfileWriteString("pref", "processing", "gaw268", ini));
    const std::string base = flight("bands", true, 2);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().gaw268[1].computed);
    TfltPlotFrm& f = w->fltPlot();
    PlotWidget& plot = *f.plot();
    ASSERT_EQ(plot.channelCount(), PlotChannel::kFlightChannelsWithClimatology);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const int band = PlotChannel::flightOzoneBand(n);
        EXPECT_EQ(plot.pointCount(band), 2 * plot.pointCount(PlotChannel::flightOzone(n, 0)));
        EXPECT_EQ(plot.pointCount(band) > 0, n <= 2);
        EXPECT_FALSE(plot.channelVisible(band));
        EXPECT_LT(plot.channelColor(band).alpha(), 255) << "see-through, the trace shows inside it";
        EXPECT_EQ(plot.channelColor(band).rgb(), plot.channelColor(PlotChannel::flightOzone(n, 0)).rgb());
    }

    struct Step {
        const char* name;
        std::function<void()> act;
        bool band1;
        bool band2;
    };
    const Step steps[] = {
        {"ozone box of sonde 1", [&] { f.cbxO3pp->setChecked(true); }, true, false},
        {"descent hidden", [&] { f.setShowAll(false); }, true, false},
        {"descent shown", [&] { f.setShowAll(true); }, true, false},
        {"stepper to sonde 2", [&] { f.btnNextClick(); }, true, false},
        {"ozone box of sonde 2", [&] { f.cbxO3pp->setChecked(true); }, true, true},
        {"sonde 2 unchecked", [&] { f.cbxO3pp->setChecked(false); }, true, false},
        {"stepper back to sonde 1", [&] { f.btnPrevClick(); }, true, false},
        {"sonde 1 unchecked", [&] { f.cbxO3pp->setChecked(false); }, false, false},
        {"sonde 1 checked again", [&] { f.cbxO3pp->setChecked(true); }, true, false},
        {"recomputed the classic way",
         [&] {
             w->cbProcessing->setCurrentIndex(0);
             w->mReCalcClick();
         },
         false, false},
        {"recomputed the modern way",
         [&] {
             w->cbProcessing->setCurrentIndex(1);
             w->mReCalcClick();
         },
         true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(plot.channelVisible(PlotChannel::flightOzoneBand(1)), s.band1);
        EXPECT_EQ(plot.channelVisible(PlotChannel::flightOzoneBand(2)), s.band2);
        EXPECT_FALSE(plot.channelVisible(PlotChannel::flightOzoneBand(3)));
    }
}

// Without the sidecar the missing input is shown and the flight computed the classic way.
TEST_F(Gaw268Window, MissingInputShownAndClassicKept)
{
    ASSERT_TRUE(ProfileWriteString("pref", "processing", "gaw268", ini));
    const std::string base = flight("plain", false);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    bool named = false;
    for (const auto& s : messages.shown)
        named = named || s.text.contains("'ib0' of ozonesonde 1 is missing");
    EXPECT_TRUE(named);
    EXPECT_EQ(w->cbProcessing->currentIndex(), 0);
    EXPECT_EQ(w->model().processing, ProcessingMode::Classic);
    EXPECT_FALSE(w->model().gaw268[0].computed);
    EXPECT_TRUE(w->edTotalO3Gaw268->text().isEmpty());
    EXPECT_TRUE(w->lblO3Gaw268->text().contains("'ib0' of ozonesonde 1 is missing"))
        << w->lblO3Gaw268->text().toStdString();
    EXPECT_FALSE(w->edTotalO3->text().isEmpty());
    // A classic flight has no band to draw, nor to name in the legend.
    w->fltPlot().cbxO3pp->setChecked(true);
    EXPECT_GT(w->fltPlot().plot()->pointCount(PlotChannel::flightOzone(1, 0)), 0);
    EXPECT_EQ(w->fltPlot().plot()->pointCount(PlotChannel::flightOzoneBand(1)), 0);
    EXPECT_FALSE(w->fltPlot().plot()->channelVisible(PlotChannel::flightOzoneBand(1)));
}

// Totals of the other processing mode are marked stale until ReCalc; going
// back to classic asks for no modern input, even with the sidecar gone.
TEST_F(Gaw268Window, TotalsOfTheOtherModeMarkedStaleUntilReCalc)
{
    ASSERT_TRUE(ProfileWriteString("pref", "processing", "gaw268", ini));
    const std::string base = flight("stale", true);
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().gaw268[0].computed);
    EXPECT_TRUE(w->lblTotalStale->isHidden());
    std::filesystem::remove(base + ".meta");
    const struct {
        const char* name;
        std::function<void()> act;
        const char* stale; // the mode the totals are of, or null when current
        bool asks;         // a modern input named
    } steps[] = {
        {"classic chosen", [&] { w->cbProcessing->setCurrentIndex(0); }, "gaw268", false},
        {"ReCalc", [&] { w->mReCalcClick(); }, nullptr, false},
        {"gaw268 chosen again, its inputs gone: classic kept", [&] { w->cbProcessing->setCurrentIndex(1); }, nullptr,
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        messages.shown.clear();
        step.act();
        EXPECT_EQ(w->lblTotalStale->isHidden(), step.stale == nullptr);
        if (step.stale) {
            EXPECT_TRUE(w->lblTotalStale->text().contains(QString("of the %1 processing").arg(step.stale)))
                << w->lblTotalStale->text().toStdString();
        }
        const bool asked = std::any_of(messages.shown.begin(), messages.shown.end(),
                                       [](const auto& m) { return m.text.contains("of ozonesonde 1"); });
        EXPECT_EQ(asked, step.asks);
    }
}

// The Ozonesonde(s) tab edits the modern inputs of each sonde and writes
// them into the flight's .meta: nothing while a value is wrong, then all of
// them, so the gaw268 processing can run without a hand-edited file.
TEST_F(Gaw268Window, OzonesondeTabWritesTheInputsToTheMetaFile)
{
    // A simulated cell's inputs, to type in.
    const std::string source = flight("source", true) + ".meta";
    const std::string base = flight("typed", true);
    std::filesystem::remove(base + ".meta");
    auto w = makeWindow();
    answers = {QString::fromStdString(base + ".raw")};
    w->mImportClick();
    ASSERT_TRUE(w->model().hasFlight());
    ASSERT_TRUE(w->grpO3Inputs->isEnabled());
    const char* keys[] = {"ib0",
                          "ib1",
                          "ib2",
                          "solutionType",
                          "solutionVolume",
                          "sondeMaker",
                          "sondeModel",
                          "flowCalTemperature",
                          "flowCalHumidity",
                          "flowCalPressure",
                          "flowCalPumpTemperature",
                          "pumpTemperatureLocation"};
    const auto type = [&](const char* key, const std::string& text) {
        QWidget* field = w->sondeInputField(key);
        ASSERT_NE(field, nullptr) << key;
        if (auto* box = qobject_cast<QComboBox*>(field))
            box->setCurrentIndex(box->findText(QString::fromStdString(text), Qt::MatchFixedString));
        else
            qobject_cast<QLineEdit*>(field)->setText(QString::fromStdString(text));
    };
    for (const char* key : keys)
        type(key, ProfileReadString("ozonesonde1", key, "", 256, source));

    const struct {
        const char* key;
        const char* text;
    } wrong[] = {{"flowCalPressure", "abc"}, {"flowCalPressure", "0"}, {"ib0", "1e999"}};
    for (const auto& c : wrong) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const std::string kept = ProfileReadString("ozonesonde1", c.key, "", 256, source);
        type(c.key, c.text);
        messages.shown.clear();
        w->btnO3InputsSaveClick();
        EXPECT_FALSE(std::filesystem::exists(base + ".meta"));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.contains(QString("'%1'").arg(c.key)))
            << messages.shown[0].text.toStdString();
        type(c.key, kept);
    }
    messages.shown.clear();
    w->btnO3InputsSaveClick();
    EXPECT_TRUE(messages.shown.empty());
    Gaw268::SondeInputs in;
    EXPECT_EQ(readSondeMetadata(ini, base + ".meta", 0, in), "");
    for (const char* key : keys)
        EXPECT_EQ(ProfileReadString("ozonesonde1", key, "?", 256, base + ".meta"),
                  ProfileReadString("ozonesonde1", key, "!", 256, source))
            << key;
    // The modern processing now runs on them, asking nothing.
    w->cbProcessing->setCurrentIndex(1);
    w->mReCalcClick();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(w->model().gaw268[0].computed);
}

} // namespace oz
