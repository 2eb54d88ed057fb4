#include "Displays.h"
#include "MessageService.h"
#include "MyButton.h"
#include "PlotWidget.h"
#include "PlotWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

#include <gtest/gtest.h>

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

// A whole flight in one call holds the same points as point by point, and
// plots them along the key with points on the same key in the order they came
// (a flight's time order), invalid ones left out.
TEST(PlotWidget, PointsInOneCallPlotInKeyThenArrivalOrder)
{
    const std::vector<std::pair<double, double>> mixed{{30, 900}, {31, 850},  {150, 30}, {20, 850},
                                                       {25, 850}, {NAN, 700}, {40, 900}, {41, 1000}};
    // An ascent keyed on pressure: keys only fall, some repeat.
    const std::vector<std::pair<double, double>> falling{{30, 1000}, {31, 900}, {32, 900}, {NAN, 850},
                                                         {33, 900},  {34, 500}, {35, 30},  {36, 30}};
    // Keys all over the place, many repeated: more than a few moves a point.
    std::vector<std::pair<double, double>> scattered;
    for (int i = 0; i < 2000; ++i)
        scattered.emplace_back(i, (i * 7919) % 97);
    scattered.emplace_back(NAN, 1);
    const std::vector<std::pair<double, double>> scatteredFalling(scattered.rbegin(), scattered.rend());
    for (const auto& [xy, flight] : {std::pair{true, mixed}, std::pair{false, mixed}, std::pair{true, falling},
                                     std::pair{true, scattered}, std::pair{true, scatteredFalling}}) {
        SCOPED_TRACE(testing::Message() << xy << " " << flight.front().second);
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

        std::vector<std::pair<double, double>> expected; // (key, value)
        for (const auto& [x, y] : bulk.points(b))
            expected.emplace_back(xy ? y : x, xy ? x : y);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& l, const auto& r) { return l.first < r.first; });
        std::vector<std::pair<double, double>> plotted;
        for (const QCPGraphData& d : *bulk.customPlot()->graph(0)->data())
            plotted.emplace_back(d.key, d.value);
        EXPECT_EQ(plotted, expected);
        EXPECT_EQ(plotted.size(), flight.size()); // one held, one invalid left out
    }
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
