#pragma once
// One plot widget over QCustomPlot for every plot of both programs: named
// channels with colour and marker, time plots that scroll, XY profiles drawn
// in the order their points came (a profile folds back on itself after burst)
// whose vertical axis may be a reversed log pressure axis, annotations placed
// by ratio of the data area, a zoom toolbar, PNG/PDF export. Repaints are
// throttled so a fast stream never repaints a window more than a few times a second.

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCustomPlot;
class QCPAbstractPlottable;
class QCPCurve;
class QCPGraph;
class QCPItemText;
class QCPTextElement;
class QToolBar;

namespace oz {

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    enum class AxisMode {
        Fixed,   // stays where it was put; Fit fits it to the data
        Expand,  // starts at its initial range and grows to take in the data;
                 // data wholly outside it takes a range of the initial span
        Rescale, // follows the data's extent
        Scroll   // keeps its span and moves with the newest value
    };
    struct Axis {
        QString title;
        double min = 0.0;
        double span = 1.0;
        double limitLow = -std::numeric_limits<double>::max();
        double limitHigh = std::numeric_limits<double>::max();
        bool log = false;
        bool reversed = false;
        AxisMode mode = AxisMode::Expand;
    };
    enum class Marker { None, Circle, Square, Cross, Plus, Triangle, TriangleDown, Diamond };

    // xy: the vertical axis is the independent one (pressure or height
    // profiles); each channel is then a curve through its points in arrival order.
    explicit PlotWidget(bool xy = false, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    void setAxes(const Axis& x, const Axis& y);
    [[nodiscard]] const Axis& xAxisSpec() const { return m_x; }
    [[nodiscard]] const Axis& yAxisSpec() const { return m_y; }
    void setLegendVisible(bool on);
    // Horizontal values are date-times (days); labels show the time of day.
    void setTimeOfDayLabels(bool on);
    void setLineWidth(double width) { m_lineWidth = width; }
    void setMarkerSize(double size) { m_markerSize = size; }
    void setToolbarVisible(bool on);
    // A control of the window's own (a check box) on the toolbar, after the zoom buttons.
    void addToolbarWidget(QWidget* widget);

    int addChannel(const QString& name, const QColor& color, bool visible = true, const QString& legendTitle = {});
    [[nodiscard]] int channelCount() const { return static_cast<int>(m_channels.size()); }
    [[nodiscard]] QString channelName(int ch) const;
    [[nodiscard]] QColor channelColor(int ch) const;
    void setChannelVisible(int ch, bool on);
    [[nodiscard]] bool channelVisible(int ch) const;
    void setChannelInLegend(int ch, bool on);
    void setChannelMarker(int ch, Marker marker, bool lines = true);
    void setChannelColor(int ch, const QColor& color);
    // Fills the area a channel's points outline (a closed band) with color and
    // draws no line or marker of its own.
    void setChannelFill(int ch, const QColor& color);
    // A thin dashed line beneath the traces: a reference such as a climatology's median.
    void setChannelDashed(int ch);
    void setChannelLegendTitle(int ch, const QString& title);
    [[nodiscard]] QString channelLegendTitle(int ch) const;

    void addPoint(int ch, double x, double y);
    // As addPoint for each point in turn: a whole flight at a time instead
    // of one insertion each.
    void addPoints(int ch, const std::vector<std::pair<double, double>>& points);
    void clearData();
    void clearChannel(int ch);
    [[nodiscard]] int pointCount(int ch) const;
    // Points in insertion order: x then y.
    [[nodiscard]] std::vector<std::pair<double, double>> points(int ch) const;

    int addAnnotation(double xRatio, double yRatioUp, const QColor& color);
    void setAnnotationText(int index, const QString& text);
    [[nodiscard]] QString annotationText(int index) const;
    void setAnnotationVisible(int index, bool on);

    [[nodiscard]] double xMin() const;
    [[nodiscard]] double xSpan() const;
    void setXRange(double min, double span);
    [[nodiscard]] double yMin() const;
    [[nodiscard]] double ySpan() const;
    void setYRange(double min, double span);

    void zoomIn();
    void zoomOut();
    // Back to following the data: every axis where its mode puts it (a
    // scrolling axis at its initial span), a fixed axis fitted to the data.
    void zoomToFit();
    void clearSelection();
    // Fit one axis to the data with a small margin, without touching the other.
    void fitHorizontal();
    void fitVertical();
    // The extent of the visible channels' values along one axis, if any.
    [[nodiscard]] std::optional<std::pair<double, double>> dataRange(bool horizontal) const;
    // False once the operator drags or zooms, until Fit (or the data are cleared).
    [[nodiscard]] bool following() const { return m_following; }

signals:
    void horizontalRangeChanged(double min, double span);
    void verticalRangeChanged(double min, double span);
    void toolbarClicked(const QString& button);

public:
    bool savePng(const QString& path, int width = 0, int height = 0);
    bool savePdf(const QString& path);

    // Repaints now (pictures, tests); otherwise repaints are coalesced.
    void replotNow();
    // Repaints now if points came while it was out of sight (a tab behind another).
    void refresh();
    [[nodiscard]] int replotCount() const { return m_replots; }
    [[nodiscard]] QCustomPlot* customPlot() const { return m_plot; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Channel {
        QString name;
        QCPAbstractPlottable* plottable = nullptr;
        QCPGraph* graph = nullptr; // time plots: drawn along the key
        QCPCurve* curve = nullptr; // profiles: drawn in arrival order
        std::vector<std::pair<double, double>> pts;
        bool visible = true;
    };
    void scheduleReplot();
    void applyAxis(bool horizontal);
    void updateRanges();
    void followAxis(bool horizontal);
    void fitAxis(bool horizontal);
    void clampRange(bool horizontal);
    void setFollowing(bool on);
    void thinCurves();
    bool dataBounds(bool horizontal, double& lo, double& hi) const;

    bool m_xy;
    QCustomPlot* m_plot;
    QToolBar* m_toolbar;
    QAction* m_notFollowing;
    QCPTextElement* m_title = nullptr;
    Axis m_x, m_y;
    std::vector<Channel> m_channels;
    std::vector<QCPItemText*> m_annotations;
    std::vector<bool> m_annotationShown;
    QTimer m_replotTimer;
    bool m_dirty = false;
    bool m_following = true;
    bool m_fitPastLimits = false; // after Fit, until a drag or zoom
    double m_lastX = 0.0, m_lastY = 0.0;
    bool m_havePoint = false;
    int m_replots = 0;
    double m_lineWidth = 1.5;
    bool m_timeLabels = false;
    double m_markerSize = 5.0;
};

} // namespace oz
