#include "Displays.h"
#include "MessageService.h"
#include "MyButton.h"
#include "PlotWidget.h"
#include "PlotWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace oz {

TEST(MyButton, DoubleClickIsTwoClicksAndDisabledIgnoresClicks)
{
    TmyButton b(">");
    b.resize(16, 21);
    b.show();
    int clicks = 0;
    QObject::connect(&b, &QPushButton::clicked, [&] { ++clicks; });
    // What a double click delivers: press, release, double click, release.
    QTest::mousePress(&b, Qt::LeftButton);
    QTest::mouseRelease(&b, Qt::LeftButton);
    QTest::mouseDClick(&b, Qt::LeftButton);
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);

    b.setEnabled(false);
    clicks = 0;
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    (void)b.grab();
    // Embossed caption is offset by one pixel from the centred position.
    EXPECT_TRUE(b.lastCaptionRect().isValid());
}

TEST(MyButton, FocusRectFollowsProperty)
{
    QWidget w;
    auto* b = new TmyButton("<", &w);
    b->resize(40, 30);
    w.show();
    QApplication::setActiveWindow(&w);
    b->setFocus();
    b->setFocusRect(false);
    (void)b->grab();
    EXPECT_FALSE(b->lastPaintHadFocusRect());
    b->setFocusRect(true);
    (void)b->grab();
    EXPECT_EQ(b->lastPaintHadFocusRect(), b->hasFocus());
}

TEST(MyButton, PressedCaptionShiftsDownRight)
{
    TmyButton b("X");
    b.resize(40, 30);
    b.show();
    (void)b.grab();
    const QRect up = b.lastCaptionRect();
    b.setDown(true);
    (void)b.grab();
    const QRect down = b.lastCaptionRect();
    EXPECT_EQ(down.topLeft() - up.topLeft(), QPoint(1, 1));
}

TEST(MessageService, ScriptedAnswersAndRecords)
{
    ScriptedMessageService s;
    MessageService::install(&s);
    s.queue(MessageService::Answer::No);
    EXPECT_FALSE(MessageService::current().confirm("Continue?"));
    EXPECT_TRUE(MessageService::current().confirm("Again?"));
    MessageService::current().error("Bad");
    MessageService::install(nullptr);
    ASSERT_EQ(s.shown.size(), 3u);
    EXPECT_EQ(s.shown[0].caption, "Confirm");
    EXPECT_EQ(s.shown[0].icon, MessageService::Icon::Question);
    EXPECT_EQ(s.shown[2].caption, "Error");
    EXPECT_EQ(s.shown[2].icon, MessageService::Icon::Warning);
}

// One Enter answered "end the flight?" with Yes.
TEST(MessageService, EnterOnAQuestionAnswersItsDefault)
{
    struct Case {
        const char* name;
        MessageService::Buttons buttons;
        MessageService::Answer onEnter;
    } cases[] = {
        {"ordinary question", MessageService::Buttons::YesNo, MessageService::Answer::Yes},
        {"question that ends something", MessageService::Buttons::YesNoDefaultNo, MessageService::Answer::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTimer operatorPressesEnter;
        operatorPressesEnter.setInterval(0);
        QObject::connect(&operatorPressesEnter, &QTimer::timeout, [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox*>(top) && top->isVisible())
                    QTest::keyClick(top, Qt::Key_Return);
            }
        });
        operatorPressesEnter.start();
        QtMessageService boxes;
        EXPECT_EQ(boxes.show("End?", "Confirm", MessageService::Icon::Question, c.buttons), c.onEnter);
    }
}

TEST(MessageService, ConversionOfTypedNumbers)
{
    EXPECT_DOUBLE_EQ(toDouble(" 12.5 "), 12.5);
    EXPECT_THROW((void)toDouble("12,5"), ConversionError);
    EXPECT_THROW((void)toDouble("abc"), ConversionError);
    for (const char* notANumber : {"nan", "NaN", "inf", "-inf", "+INF", "infinity", "1e999"}) {
        SCOPED_TRACE(notANumber);
        EXPECT_THROW((void)toDouble(notANumber), ConversionError);
    }
    EXPECT_EQ(toInt("7"), 7);
    EXPECT_THROW((void)toInt("7.5"), ConversionError);
}

TEST(Displays, LedAndDisplays)
{
    Led led;
    EXPECT_FALSE(led.active());
    led.setActive(true);
    EXPECT_TRUE(led.active());
    AnalogDisplay lat("Latitude", 5);
    lat.setValue(40.123456);
    EXPECT_EQ(lat.text(), "40.12346");
    IntegerDisplay sats("nSatellites");
    sats.setValue(7);
    EXPECT_EQ(sats.text(), "7");
    TextDisplay t("PC Time");
    t.setInactive(true);
    EXPECT_TRUE(t.inactive());
}

TEST(PlotWidget, TimePlotScrollsWithSpanAndKeepsChannels)
{
    PlotWidget p;
    PlotWidget::Axis x{"Elapsed Time (min)", 0, 10, -1e9, 1e9, false, false, PlotWidget::AxisMode::Scroll};
    PlotWidget::Axis y{"Pressure (mbs)", 950, 100, 100, 1200, false, false, PlotWidget::AxisMode::Expand};
    p.setAxes(x, y);
    const int pr = p.addChannel("Pr", Qt::blue);
    const int hidden = p.addChannel("2", Qt::green, false);
    for (int i = 0; i <= 150; ++i)
        p.addPoint(pr, i * 0.1, 1000 - i * 0.1);
    p.replotNow();
    EXPECT_NEAR(p.xMin(), 5.0, 1e-9);
    EXPECT_NEAR(p.xSpan(), 10.0, 1e-9);
    EXPECT_EQ(p.pointCount(pr), 151);
    EXPECT_FALSE(p.channelVisible(hidden));
    p.setChannelVisible(hidden, true);
    EXPECT_TRUE(p.channelVisible(hidden));
    // Data beyond the scroll limits never widens the axis past them.
    p.addPoint(pr, 16, 5000);
    p.replotNow();
    EXPECT_LE(p.yMin() + p.ySpan(), 1200.0 + 1e-9);
}

TEST(PlotWidget, XyProfileKeepsInsertionOrderOnReversedLogAxis)
{
    PlotWidget p(true);
    PlotWidget::Axis x{"Ozone (nb)", 0, 200, -50, 500, false, false, PlotWidget::AxisMode::Rescale};
    PlotWidget::Axis y{"Pressure (mbs)", 1, 1000, 0.1, 1200, true, true, PlotWidget::AxisMode::Fixed};
    p.setAxes(x, y);
    const int ch = p.addChannel("1", Qt::black);
    p.addPoint(ch, 30, 900);
    p.addPoint(ch, 150, 30);
    p.addPoint(ch, 20, 850); // pressure rising again for a moment
    const auto pts = p.points(ch);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[2].second, 850);
    p.replotNow();
    EXPECT_LT(p.xMin(), 20.0);
    EXPECT_GT(p.xMin() + p.xSpan(), 150.0);
    EXPECT_TRUE(p.customPlot()->yAxis->rangeReversed());
}

// The points a channel draws, (x, y) in the order its line goes through them.
std::vector<std::pair<double, double>> drawn(const PlotWidget& p, int ch)
{
    std::vector<std::pair<double, double>> out;
    QCPAbstractPlottable* plottable = p.customPlot()->plottable(ch);
    if (auto* curve = qobject_cast<QCPCurve*>(plottable)) {
        for (const QCPCurveData& d : *curve->data())
            out.emplace_back(d.key, d.value);
    } else if (auto* graph = qobject_cast<QCPGraph*>(plottable)) {
        for (const QCPGraphData& d : *graph->data())
            out.emplace_back(d.key, d.value);
    }
    return out;
}

// A profile's line goes through its points in the order they came, whether
// they come one by one or a whole flight at a time: after burst the ascent
// channel keeps receiving points and a line along the pressure or height
// zig-zagged between ascent and descent values at every level. Time plots
// draw along the time, points on one time in the order they came. Invalid
// points are left out.
TEST(PlotWidget, ProfilesDrawInArrivalOrderTimePlotsAlongTime)
{
    const std::vector<std::pair<double, double>> mixed{{30, 900}, {31, 850},  {150, 30}, {20, 850},
                                                       {25, 850}, {NAN, 700}, {40, 900}, {41, 1000}};
    // An ascent then a descent through the same levels with other values.
    const std::vector<std::pair<double, double>> burst{{20, 1000}, {10, 500}, {-50, 30}, {-60, 10},
                                                       {NAN, 20},  {-55, 30}, {15, 500}, {25, 1000}};
    // Keys all over the place, many repeated.
    std::vector<std::pair<double, double>> scattered;
    for (int i = 0; i < 2000; ++i)
        scattered.emplace_back(i, (i * 7919) % 97);
    scattered.emplace_back(NAN, 1);
    const std::vector<std::pair<double, double>> scatteredFalling(scattered.rbegin(), scattered.rend());
    for (const auto& [xy, flight] :
         {std::pair{true, mixed}, std::pair{false, mixed}, std::pair{true, burst}, std::pair{true, scattered},
          std::pair{true, scatteredFalling}, std::pair{false, scatteredFalling}}) {
        SCOPED_TRACE(testing::Message() << "xy " << xy << ", first " << flight.front().second);
        PlotWidget single(xy);
        PlotWidget bulk(xy);
        const int a = single.addChannel("1", Qt::black);
        const int b = bulk.addChannel("1", Qt::black);
        single.addPoint(a, 5, 950); // already held
        bulk.addPoint(b, 5, 950);
        for (const auto& [x, y] : flight)
            single.addPoint(a, x, y);
        bulk.addPoints(b, flight);
        EXPECT_EQ(bulk.points(b), single.points(a));
        EXPECT_EQ(bulk.points(b).size(), flight.size()); // one held, one invalid left out

        std::vector<std::pair<double, double>> expected = bulk.points(b);
        if (!xy)
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& l, const auto& r) { return l.first < r.first; });
        if (xy) { // a time plot's points come one by one in time order
            EXPECT_EQ(drawn(single, a), expected);
        }
        EXPECT_EQ(drawn(bulk, b), expected);
    }
}

// A repaint of a long profile draws a copy thinned to the pixels it covers:
// still in arrival order, from the first point to the last, finer when zoomed in.
TEST(PlotWidget, LongProfileRepaintsThinnedInArrivalOrder)
{
    PlotWidget p(true);
    p.setAxes(PlotWidget::Axis{"T", 0, 40, -150, 100, false, false, PlotWidget::AxisMode::Rescale},
              PlotWidget::Axis{"Pressure (mbs)", 1, 1000, 0.1, 1200, true, true, PlotWidget::AxisMode::Expand});
    const int ch = p.addChannel("Ta", Qt::red);
    std::vector<std::pair<double, double>> flight;
    for (int i = 0; i < 6000; ++i) // up to 10 hPa and down again, warmer
        flight.emplace_back(i < 3000 ? 20 - 0.02 * i : -35 + 0.02 * (i - 3000),
                            i < 3000 ? 1000 - 0.33 * i : 10 + 0.33 * (i - 3000));
    p.addPoints(ch, flight);
    p.resize(400, 550);
    p.show();
    p.replotNow();
    const auto shown = drawn(p, ch);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_LT(shown.size(), flight.size());
    EXPECT_EQ(shown.front(), flight.front());
    EXPECT_EQ(shown.back(), flight.back());
    auto next = flight.begin();
    for (const auto& point : shown) {
        next = std::find(next, flight.end(), point);
        ASSERT_NE(next, flight.end()) << "out of order at " << point.first << ", " << point.second;
    }
    // Zoomed in, the detail comes back.
    p.zoomIn();
    p.zoomIn();
    EXPECT_GT(drawn(p, ch).size(), shown.size());
}

// A click in a live plot left it frozen at its range while the sonde climbed
// on: only a drag or a zoom stops the plot following the data, the toolbar
// then says so, and Fit brings it back to following; the profile axis then
// takes in an ascent that climbs past the fitted extent.
TEST(PlotWidget, OnlyDragOrZoomStopsFollowingAndFitResumes)
{
    enum class Action { Click, Drag, Wheel, ZoomIn };
    const struct {
        Action action;
        bool following;
    } cases[] = {{Action::Click, true}, {Action::Drag, false}, {Action::Wheel, false}, {Action::ZoomIn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        PlotWidget p(true);
        p.setAxes(PlotWidget::Axis{"T", 0, 40, -150, 100, false, false, PlotWidget::AxisMode::Rescale},
                  PlotWidget::Axis{"Height (km)", 0, 40, -10, 100, false, false, PlotWidget::AxisMode::Expand});
        const int ch = p.addChannel("Ta", Qt::red);
        p.resize(400, 550);
        p.show();
        double km = 1.0;
        for (; km < 10.0; km += 0.5)
            p.addPoint(ch, 20 - 6.5 * km, km);
        p.replotNow();
        QCustomPlot* plot = p.customPlot();
        const QPoint middle = plot->axisRect()->rect().center();
        switch (c.action) {
        case Action::Click:
            QTest::mouseClick(plot, Qt::LeftButton, {}, middle);
            break;
        case Action::Drag: {
            QTest::mousePress(plot, Qt::LeftButton, {}, middle);
            QMouseEvent move(QEvent::MouseMove, middle + QPoint(40, 60), plot->mapToGlobal(middle + QPoint(40, 60)),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(plot, &move);
            QTest::mouseRelease(plot, Qt::LeftButton, {}, middle + QPoint(40, 60));
            break;
        }
        case Action::Wheel: {
            QWheelEvent wheel(middle, plot->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &wheel);
            break;
        }
        case Action::ZoomIn:
            p.zoomIn();
            break;
        }
        QApplication::processEvents(); // the toolbar lays itself out
        EXPECT_EQ(p.following(), c.following);
        const auto* notice = p.findChild<QLabel*>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), !c.following);

        p.zoomToFit();
        QApplication::processEvents();
        EXPECT_TRUE(p.following());
        EXPECT_FALSE(notice->isVisible());
        for (; km < 45.0; km += 0.5)
            p.addPoint(ch, -45 + 2.0 * (km - 10), km);
        p.replotNow();
        EXPECT_GT(p.yMin() + p.ySpan(), 45.0);
        EXPECT_LT(p.xMin(), 20 - 6.5 * 1.0);
        EXPECT_GT(p.xMin() + p.xSpan(), -45 + 2.0 * 35);
    }
}

// Traces lay on the axis lines: a fitted or following axis leaves a margin at
// both ends, gives a constant trace a sensible span, and an axis that grows
// from its initial range takes a range round data lying wholly outside it (a
// station at 826 hPa on a pressure axis starting at 950 to 1050).
TEST(PlotWidget, TracesKeepClearOfTheAxisLines)
{
    using Mode = PlotWidget::AxisMode;
    const struct {
        const char* what;
        Mode mode;
        double min, span;
        bool log;
        std::vector<double> values;
        double minSpan;
    } cases[] = {
        {"high station pressure", Mode::Expand, 950, 100, false, {826.0, 826.2, 825.9}, 50.0},
        {"constant, rescaled", Mode::Rescale, 3, 4, false, {5.2, 5.2}, 0.2},
        {"ramp, rescaled", Mode::Rescale, 0, 40, false, {-60, 20}, 80.0},
        {"small current near the bottom", Mode::Expand, 0, 5, false, {0.02, 0.05, 0.04}, 5.0},
        {"constant, fitted", Mode::Fixed, 0, 100, false, {7.0}, 5.0},
        {"pressure ascent, log", Mode::Expand, 1, 1000, true, {1013, 500, 5}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlotWidget p;
        p.setAxes(PlotWidget::Axis{"t", 0, 10, -1e9, 1e9, false, false, Mode::Scroll},
                  PlotWidget::Axis{"v", c.min, c.span, -1e9, 1e9, c.log, false, c.mode});
        const int ch = p.addChannel("v", Qt::blue);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            p.addPoint(ch, static_cast<double>(i), c.values[i]);
        p.zoomToFit();
        const auto scale = [&](double v) { return c.log ? std::log10(v) : v; };
        const double lo = scale(p.yMin());
        const double hi = scale(p.yMin() + p.ySpan());
        const auto [minIt, maxIt] = std::minmax_element(c.values.begin(), c.values.end());
        EXPECT_GE(scale(*minIt) - lo, 0.03 * (hi - lo));
        EXPECT_GE(hi - scale(*maxIt), 0.03 * (hi - lo));
        EXPECT_GE(p.ySpan(), c.minSpan);
    }
    // Data inside the initial range with room to spare leave it as it was.
    PlotWidget p;
    p.setAxes(PlotWidget::Axis{"t", 0, 10, -1e9, 1e9, false, false, Mode::Scroll},
              PlotWidget::Axis{"T", 0, 40, -150, 100, false, false, Mode::Expand});
    const int ch = p.addChannel("T", Qt::red);
    p.addPoint(ch, 0, 20);
    p.addPoint(ch, 1, 22);
    p.replotNow();
    EXPECT_DOUBLE_EQ(p.yMin(), 0.0);
    EXPECT_DOUBLE_EQ(p.ySpan(), 40.0);
}

// A parachute descent after a burst runs far past the axis's usual limits:
// Fit shows every point, and the tick labels of a narrow or wide plot never
// run into each other.
TEST(PlotWidget, FitShowsPointsPastTheLimitsWithReadableTicks)
{
    using Mode = PlotWidget::AxisMode;
    const struct {
        int width, height;
    } cases[] = {{260, 300}, {400, 550}, {1900, 1000}};
    for (const auto& c : cases) {
        for (double fastest : {-4875.0, -10297.0}) {
            SCOPED_TRACE(std::to_string(c.width) + " px, " + std::to_string(fastest));
            PlotWidget p(true);
            p.resize(c.width, c.height);
            p.setAxes(PlotWidget::Axis{"Ascent Rate (M/min)", 100, 400, -5000, 2000, false, false, Mode::Rescale},
                      PlotWidget::Axis{"Pressure", 1, 1000, 0.1, 1200, true, true, Mode::Expand});
            const int ch = p.addChannel("AR", Qt::blue);
            p.addPoint(ch, 300, 1000);
            p.addPoint(ch, 320, 10);
            p.addPoint(ch, fastest, 12);
            p.addPoint(ch, -900, 900);
            p.show();
            p.zoomToFit();
            EXPECT_LT(p.xMin(), fastest);
            EXPECT_GT(p.xMin() + p.xSpan(), 320.0);
            const QCustomPlot* plot = p.customPlot();
            for (const QCPAxis* a : {plot->xAxis, plot->yAxis}) {
                const QVector<double> ticks = a->tickVector();
                const QVector<QString> labels = a->tickVectorLabels();
                ASSERT_GE(ticks.size(), 2);
                const QFontMetrics fm(a->tickLabelFont());
                for (int i = 1; i < ticks.size(); ++i) {
                    const bool horizontal = a->orientation() == Qt::Horizontal;
                    const QRect r0 = fm.boundingRect(labels[i - 1]);
                    const QRect r1 = fm.boundingRect(labels[i]);
                    const double room = std::fabs(a->coordToPixel(ticks[i]) - a->coordToPixel(ticks[i - 1]));
                    const double need =
                        horizontal ? 0.5 * (r0.width() + r1.width()) : 0.5 * (r0.height() + r1.height());
                    EXPECT_GT(room, need) << labels[i - 1].toStdString() << " / " << labels[i].toStdString();
                }
            }
            // A drag or zoom after Fit keeps to the limits again.
            p.zoomOut();
            EXPECT_GE(p.xMin(), -5000.0 - 1e-9);
        }
    }
}

// On a 1366 x 768 screen with a panel below, flight plot windows opened where
// the pointer was ran past the bottom edge and covered the boxes that opened
// them: a plot window opens beside its opener and inside the available area.
TEST(PlotWindow, OpensBesideItsOpenerInsideTheScreen)
{
    const QRect available(0, 0, 1366, 728);
    const struct {
        const char* what;
        QRect frame;
        QRect opener;
        QRect placed;
    } cases[] = {
        {"low on the screen", {100, 400, 408, 584}, {}, {100, 144, 408, 584}},
        {"past the right edge", {1200, 50, 408, 584}, {}, {958, 50, 408, 584}},
        {"taller than the screen", {0, 0, 648, 900}, {}, {0, 0, 648, 728}},
        {"opener near the left edge", {0, 0, 408, 584}, {67, 164, 324, 400}, {391, 144, 408, 584}},
        {"room left of the opener", {0, 0, 408, 584}, {900, 100, 324, 400}, {492, 100, 408, 584}},
        {"no room on either side", {0, 0, 648, 384}, {400, 300, 566, 300}, {718, 300, 648, 384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeWindow(c.frame, available, c.opener), c.placed);
    }

    PlotWindow w("TfltTaHgtFrm", "Air Temperature", true, QSize(400, 550));
    w.move(300, 5000);
    w.show();
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w.geometry())) << w.geometry().y();
}

TEST(PlotWidget, AnnotationsRepaintThrottleAndPicture)
{
    PlotWindow w("TsfcO3Frm", "Ozone", false, QSize(640, 350));
    PlotWidget* p = w.plot();
    const int a = p->addAnnotation(0.95, 0.95, Qt::red);
    p->setAnnotationText(a, "12.3");
    EXPECT_EQ(p->annotationText(a), "12.3");
    const int ch = p->addChannel("1", Qt::black);
    w.show();
    const int before = p->replotCount();
    for (int i = 0; i < 1000; ++i)
        p->addPoint(ch, i, i);
    // A burst of points repaints at most once until the timer fires.
    EXPECT_LE(p->replotCount() - before, 1);
    QSignalSpy closed(&w, &PlotWindow::closedByUser);
    w.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(w.isVisible());
    QTemporaryDir dir;
    const QString png = dir.filePath("plot.png");
    ASSERT_TRUE(p->savePng(png, 640, 350));
    EXPECT_FALSE(QImage(png).isNull());
}

} // namespace oz
