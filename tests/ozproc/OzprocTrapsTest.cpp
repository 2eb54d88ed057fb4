// Traps of the post-processor's windows that a user walked into: questions
// asked for nothing, typed values left out, commands not enabled, plots that
// lost their flight or their fit, dialogs and fields that looked wrong.
#include "ScriptedAnswers.h"
#include "Main.h"
#include "PlotFrms.h"

#include "CorrectionTable.h"
#include "DateTime.h"
#include "ProfileFile.h"
#include "MessageService.h"
#include "Sondesim.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace oz {

namespace {

class OzprocTraps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MessageService::install(&messages);
        sondesim::Options o;
        o.sondes = 2;
        o.burstHpa = 20;
        std::string error;
        base = path("flight");
        ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        w = std::make_unique<TMainFrm>(path("ozproc.ini"), false);
        FileChoosers c;
        c.open = [this](QWidget*, const QString&, const QString&, const QString&) { return next(); };
        c.save = c.open;
        c.saveNoPrompt = c.open;
        w->setFileChoosers(c);
    }
    void TearDown() override
    {
        w.reset();
        MessageService::install(nullptr);
    }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    QString next() { return takeNextAnswer(answers); }
    // Imports the flight, taking the measured surface values, so that a
    // later computation has nothing to ask.
    void importFlight()
    {
        answers = {QString::fromStdString(base + ".raw")};
        w->mImportClick();
        ASSERT_TRUE(w->model().hasFlight());
        messages.shown.clear();
    }
    std::vector<QString> questions() const
    {
        std::vector<QString> out;
        for (const auto& s : messages.shown)
            out.push_back(s.caption + ": " + s.text);
        return out;
    }

    QTemporaryDir dir;
    std::string base;
    ScriptedMessageService messages;
    std::vector<QString> answers;
    std::unique_ptr<TMainFrm> w;
};

// With the offset correction on, the radiosonde's surface values still match
// what it measured: a ReCalc asks nothing, for every column that is corrected.
TEST_F(OzprocTraps, OffsetCorrectionDoesNotAskToSaveTheMeasuredValues)
{
    importFlight();
    const FlightConfig& c = w->model().config;
    // Standards well beyond each question's limit from the radiosonde values.
    const struct {
        QLineEdit* field;
        int column;
        double value;
    } standards[] = {{w->edSfcStdP, 0, c.surfacePressure + 8.0},
                     {w->edSfcStdT, 1, c.surfaceTemperature - 5.0},
                     {w->edSfcStdU, 2, c.surfaceHumidity + 25.0}};
    for (const auto& s : standards) {
        s.field->setText(QString::number(s.value, 'f', 3));
        w->edSfcStdExit(s.column);
    }
    w->mReCalcClick();
    EXPECT_EQ(questions(), std::vector<QString>{}) << "without the correction";
    w->cbxApplySfcCorr->click();
    ASSERT_EQ(w->edSfcDifT->text(), "0.0");
    w->mReCalcClick();
    EXPECT_EQ(questions(), std::vector<QString>{}) << "with the correction";
}

// ReCalc uses what is typed in every field it commits, the one still
// holding the focus included.
TEST_F(OzprocTraps, ReCalcCommitsEveryTypedField)
{
    importFlight();
    K4& k = w->model();
    const struct {
        QLineEdit* field;
        const double* value;
        const char* text;
        double expected;
    } cases[] = {{w->edStnAlt, &k.config.stationAlt, "1234.5", 1234.5},
                 {w->edO3CellBkg, &k.config.ozonesondes[0].background, "0.07", 0.07},
                 {w->edO3PumpFlow, &k.config.ozonesondes[0].flowTime, "29.5", 29.5},
                 {w->edLPFilter, &k.filterTimeConstant, "3.0", 3.0},
                 {w->edlDetVal, &k.launchAscentRate, "2.5", 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.field->setText(c.text);
        w->mReCalcClick();
        EXPECT_DOUBLE_EQ(*c.value, c.expected);
    }
}

// Every change of a computation input enables ReCalc.
TEST_F(OzprocTraps, InputChangesEnableReCalc)
{
    importFlight();
    const std::string table = path("residual.toz");
    std::ofstream(table) << "1000 1\n";
    const auto setStandard = [this](QLineEdit* field, int column) {
        return [this, field, column] {
            field->setText(QString::number(field->text().toDouble() + 3.0, 'f', 2));
            w->edSfcStdExit(column);
        };
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {{"standard pressure", setStandard(w->edSfcStdP, 0)},
                 {"standard temperature", setStandard(w->edSfcStdT, 1)},
                 {"standard humidity", setStandard(w->edSfcStdU, 2)},
                 {"residual table browsed",
                  [&] {
                      answers = {QString::fromStdString(table)};
                      w->btnBrowseClick();
                  }},
                 {"residual table typed", [&] {
                      w->edResO3TableFile->setText(QString::fromStdString(path("other.toz")));
                      w->edResO3TableFileExit();
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->mReCalcClick();
        ASSERT_FALSE(w->mReCalc->isEnabled());
        c.change();
        EXPECT_TRUE(w->mReCalc->isEnabled());
    }
}

// An import that fails shows no flight: not the previous one under an empty title.
TEST_F(OzprocTraps, FailedImportClearsThePlots)
{
    const struct {
        const char* name;
        const char* cfg;
        const char* raw;
    } cases[] = {{"configuration unreadable", "not a configuration\n", nullptr},
                 {"raw log unreadable", nullptr, "not a raw log\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        importFlight();
        ASSERT_GT(w->fltPlot().plot()->pointCount(2), 0);
        const std::string bad = path("bad");
        QFile::remove(QString::fromStdString(bad + ".cfg"));
        if (c.cfg)
            std::ofstream(bad + ".cfg") << c.cfg;
        else
            ASSERT_TRUE(QFile::copy(QString::fromStdString(base + ".cfg"), QString::fromStdString(bad + ".cfg")));
        std::ofstream(bad + ".raw") << (c.raw ? c.raw : "");
        answers = {QString::fromStdString(bad + ".raw")};
        w->mImportClick();
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_TRUE(messages.shown.back().text.contains("load aborted")) << messages.shown.back().text.toStdString();
        for (PlotWidget* p :
             {w->sfcPlot().plot(), w->fltPlot().plot(), w->windPlot().windDirPlot, w->windPlot().windSpdPlot}) {
            for (int ch = 0; ch < p->channelCount(); ++ch)
                EXPECT_EQ(p->pointCount(ch), 0) << p->channelName(ch).toStdString();
        }
        EXPECT_EQ(w->windPlot().lblTitle->text(), "Wind Data");
    }
}

// The table Save dialogs give a name typed without an extension the table's own.
TEST_F(OzprocTraps, TableSaveDialogsGiveTheirExtension)
{
    const std::string good = path("good.tab");
    std::ofstream(good, std::ios::binary) << "1000.0   1.000\r\n100.0    1.007\r\n";
    const struct {
        void (TMainFrm::*load)();
        void (TMainFrm::*save)();
        const char* extension;
    } cases[] = {{&TMainFrm::btnO3EffLoadClick, &TMainFrm::btnO3EffSaveClick, "eff"},
                 {&TMainFrm::btnO3BkgLoadClick, &TMainFrm::btnO3BkgSaveClick, "bkg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        answers = {QString::fromStdString(good)};
        ((*w).*c.load)();
        // A dialog without an extension of its own: the name gets one.
        answers = {QString::fromStdString(path("saved"))};
        ((*w).*c.save)();
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path(std::string("saved.") + c.extension))));
        // A dialog that adds it itself is told which.
        FileChoosers choosers;
        choosers.open = [this](QWidget*, const QString&, const QString&, const QString&) { return next(); };
        QString asked;
        choosers.saveExtended = [&](QWidget*, const QString&, const QString&, const QString&,
                                    const QString& extension) {
            asked = extension;
            return QString();
        };
        w->setFileChoosers(choosers);
        ((*w).*c.save)();
        EXPECT_EQ(asked, c.extension);
        choosers.save = choosers.open;
        choosers.saveExtended = nullptr;
        w->setFileChoosers(choosers);
    }
    EXPECT_TRUE(messages.shown.empty());
}

double tickStep(const QCPAxis* axis)
{
    const auto fixed = axis->ticker().dynamicCast<QCPAxisTickerFixed>();
    return fixed ? fixed->tickStep() : -1.0;
}

double markerSize(const PlotWidget* plot, int channel)
{
    QCPAbstractPlottable* p = plot->customPlot()->plottable(channel);
    if (const auto* g = qobject_cast<QCPGraph*>(p))
        return g->scatterStyle().size();
    if (const auto* c = qobject_cast<QCPCurve*>(p))
        return c->scatterStyle().size();
    return -1.0;
}

// The axes step by their increments (2 minutes of time, 90 degrees of
// direction, 2 km of height), also after a failed import emptied the plots,
// and the markers are small.
TEST_F(OzprocTraps, PlotAxesStepByTheirIncrements)
{
    const struct {
        const char* name;
        PlotWidget* plot;
        double x;
        double y;
        int markedChannel;
    } cases[] = {{"surface", w->sfcPlot().plot(), 1.0 / 720, 1.0, 7},
                 {"flight", w->fltPlot().plot(), 0.1, 2.0, 16},
                 {"direction", w->windPlot().windDirPlot, 90.0, 2.0, 0},
                 {"speed", w->windPlot().windSpdPlot, 1.0, 2.0, -1}};
    for (const bool afterReset : {false, true}) {
        if (afterReset) {
            std::ofstream(path("bad.cfg")) << "not a configuration\n";
            std::ofstream(path("bad.raw")) << "";
            answers = {QString::fromStdString(path("bad.raw"))};
            w->mImportClick();
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (afterReset ? " after a reset" : ""));
            EXPECT_DOUBLE_EQ(tickStep(c.plot->customPlot()->xAxis), c.x);
            EXPECT_DOUBLE_EQ(tickStep(c.plot->customPlot()->yAxis), c.y);
            if (c.markedChannel >= 0) {
                EXPECT_DOUBLE_EQ(markerSize(c.plot, c.markedChannel), 2.0);
            }
        }
    }
    // Time ticks read as times of day.
    w->sfcPlot().plot()->setXRange(encodeDateTime({2025, 6, 15, 17, 0, 0, 0}), 1.0 / 144);
    w->sfcPlot().plot()->replotNow();
    const QCPAxis* time = w->sfcPlot().plot()->customPlot()->xAxis;
    QVector<double> ticks;
    QVector<QString> labels;
    time->ticker()->generate(time->range(), QLocale::c(), 'g', 6, ticks, nullptr, &labels);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.contains("17:02:00")) << labels.join(' ').toStdString();
}

// The two residual methods are one choice: the method saved is the one computed.
TEST_F(OzprocTraps, ResidualMethodButtonsAreExclusive)
{
    const struct {
        QRadioButton* clicked;
        QRadioButton* other;
        bool byTable;
        const char* saved;
    } cases[] = {{w->rbTable, w->rbCMR, true, "table"}, {w->rbCMR, w->rbTable, false, "cmr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        c.clicked->click();
        EXPECT_TRUE(c.clicked->isChecked());
        EXPECT_FALSE(c.other->isChecked());
        EXPECT_EQ(w->model().residualByTable, c.byTable);
        w->mSavePrefsClick();
        EXPECT_EQ(ProfileReadString("o3", "residual", "", 256, path("ozproc.ini")), c.saved);
    }
}

// After every computation a plot shows its data whole, unless the operator
// zoomed: then it stays where the operator put it.
TEST_F(OzprocTraps, PlotsKeepTheirFitAfterEveryComputation)
{
    importFlight();
    const std::string exported = path("out.csv");
    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {{"ReCalc", [&] { w->mReCalcClick(); }},
                    {"Export",
                     [&] {
                         answers = {QString::fromStdString(exported)};
                         w->mExportAllClick();
                     }},
                    {"Import", [&] { importFlight(); }}};
    PlotWidget* const sfc = w->sfcPlot().plot();
    PlotWidget* const flt = w->fltPlot().plot();
    const auto extent = [](const PlotWidget* p, int ch, bool horizontal) {
        const auto pts = p->points(ch);
        std::pair<double, double> r{1e300, -1e300};
        for (const auto& [x, y] : pts) {
            const double v = horizontal ? x : y;
            r = {std::min(r.first, v), std::max(r.second, v)};
        }
        return r;
    };
    // The axis holds the data (to rounding) and is not much wider; a nearly
    // constant trace (the surface temperature) gets the widget's minimum span,
    // a tenth of the axis's starting span.
    const auto covers = [](double min, double span, std::pair<double, double> r) {
        const double eps = 1e-9 * (std::fabs(r.first) + std::fabs(r.second) + 1.0);
        return min <= r.first + eps && min + span >= r.second - eps && span < 2.0 * (r.second - r.first) + 12.0;
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        // Opened with nothing shown, then the temperature is shown.
        w->mSurfaceClick();
        w->mFlightClick();
        w->sfcPlot().cbxT->setChecked(true);
        w->fltPlot().cbxT->setChecked(true);
        c.command();
        EXPECT_TRUE(covers(sfc->xMin(), sfc->xSpan(), extent(sfc, 1, true))) << sfc->xMin();
        EXPECT_TRUE(covers(sfc->yMin(), sfc->ySpan(), extent(sfc, 1, false)));
        EXPECT_TRUE(covers(flt->xMin(), flt->xSpan(), extent(flt, 2, true))) << flt->xMin();
        EXPECT_TRUE(covers(flt->yMin(), flt->ySpan(), extent(flt, 2, false)));
        // The speed axis from 0 to the top of the data, rounded to 5 m/s.
        const double top = std::max(extent(w->windPlot().windSpdPlot, 0, true).second,
                                    extent(w->windPlot().windSpdPlot, 1, true).second);
        EXPECT_DOUBLE_EQ(w->windPlot().windSpdPlot->xMin(), 0.0);
        EXPECT_NEAR(w->windPlot().windSpdPlot->xSpan(), top * 1.02, 2.5);
        w->sfcPlot().cbxT->setChecked(false);
        w->fltPlot().cbxT->setChecked(false);
        w->sfcPlot().hide();
        w->fltPlot().hide();
    }
    // A zoom of the operator outlives a ReCalc.
    w->fltPlot().cbxT->setChecked(true);
    flt->zoomIn();
    const double min = flt->xMin(), span = flt->xSpan();
    w->mReCalcClick();
    EXPECT_DOUBLE_EQ(flt->xMin(), min);
    EXPECT_DOUBLE_EQ(flt->xSpan(), span);
}

// Fields the program fills look read-only and are left out of the Tab order.
TEST_F(OzprocTraps, ShownValuesLookReadOnly)
{
    for (QLineEdit* e : {w->edSfcRSP, w->edSfcRST, w->edSfcRSU, w->edSfcDifP, w->edSfcDifT, w->edSfcDifU,
                         w->edTotalO3sn, w->edTotalO3Measured, w->edTotalO3Residual, w->edTotalO3}) {
        SCOPED_TRACE(e->toolTip().toStdString());
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(e->palette().color(QPalette::Base), e->palette().color(QPalette::Window));
    }
}

// A difference that rounds to zero shows no minus sign.
TEST_F(OzprocTraps, DifferenceNearZeroShowsNoSign)
{
    importFlight();
    const FlightConfig& c = w->model().config;
    const struct {
        QLineEdit* standard;
        QLineEdit* difference;
        int column;
        double value;
        const char* shown;
    } cases[] = {{w->edSfcStdP, w->edSfcDifP, 0, c.surfacePressure + 0.004, "0.00"},
                 {w->edSfcStdT, w->edSfcDifT, 1, c.surfaceTemperature + 0.04, "0.0"},
                 {w->edSfcStdU, w->edSfcDifU, 2, c.surfaceHumidity + 0.04, "0.0"},
                 {w->edSfcStdT, w->edSfcDifT, 1, c.surfaceTemperature + 0.4, "-0.4"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shown);
        k.standard->setText(QString::number(k.value, 'f', 6));
        w->edSfcStdExit(k.column);
        EXPECT_EQ(k.difference->text(), k.shown);
    }
}

} // namespace

} // namespace oz
