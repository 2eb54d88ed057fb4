#pragma once
// The at-a-glance flight view: the newest numbers, how old each instrument's
// data is, the stream alarms, launch and burst, the latest events and the
// track with the predicted landing. A window of the workspace: closed, it
// hides; the View menu or the next alarm brings it back.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>
#include <map>
#include <optional>

#include "FlightView.h"

class QCPCurve;
class QCPItemText;
class QCustomPlot;
class QLabel;
class QListWidget;

namespace oz {

class FlightViewPanel : public QWidget, public FlightViewSink {
    Q_OBJECT
public:
    explicit FlightViewPanel(QWidget* parent = nullptr);

    // The newest events kept in the list.
    static constexpr int kEventRows = 100;
    // The distance rings' spacing, km.
    static constexpr double kRingStep = 10.0;

    void liveNumbers(const LiveNumbers& numbers) override;
    void streamAges(const StreamAges& ages) override;
    void streamAlarm(Stream stream, bool active, const std::string& text) override;
    void flightEvent(const FlightEvent& event) override;
    void trackPoint(const TrackPoint& point) override;
    void landingPrediction(const LandingPrediction& prediction) override;
    void landed(const Landing& landing) override;
    void clearFlightView() override;
    // Acquisition stopped: the ages and alarms go, what the flight left
    // (events, track, landing) stays for the recovery.
    void endOfAcquisition();

    // The colours of a stream's indicator for each level: background, text.
    [[nodiscard]] static QColor levelBackground(StreamLevel level);
    [[nodiscard]] static QColor levelForeground(StreamLevel level);
    [[nodiscard]] static QString streamName(Stream stream);

    // What the track plot holds, for a look from outside.
    [[nodiscard]] int ascentPointCount() const;
    [[nodiscard]] int descentPointCount() const;
    [[nodiscard]] int ringCount() const { return m_ringCount; }
    [[nodiscard]] std::optional<QPointF> launchMarker() const;
    [[nodiscard]] std::optional<QPointF> burstMarker() const;
    [[nodiscard]] std::optional<QPointF> landingMarker() const;
    // Where the names of the launch, burst and landing markers are drawn
    // (pixels, as last laid out), and the landing marker's name.
    [[nodiscard]] std::array<QRectF, 3> markerLabelRects() const;
    // The ring names shown, in pixels as last laid out.
    [[nodiscard]] std::vector<QRectF> ringLabelRects() const;
    [[nodiscard]] QString landingLabelText() const;
    [[nodiscard]] QString alarmText() const;

    // The live numbers in order: pressure, temperature, humidity, height,
    // ascent rate, range, elevation.
    static constexpr int kNumberCount = 7;
    std::array<QLabel*, kNumberCount> numbers{};
    std::array<QLabel*, kViewOzonesondes> ozoneCaptions{};
    std::array<QLabel*, kViewOzonesondes> ozonePressure{};
    std::array<QLabel*, kViewOzonesondes> cellCurrent{};
    std::array<QLabel*, kStreamCount> ages{};
    QLabel* alarmBanner = nullptr;
    QLabel* launchText = nullptr;
    QLabel* burstText = nullptr;
    QLabel* predictionText = nullptr;
    QListWidget* events = nullptr;
    QCustomPlot* track = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildTrackPlot();
    void clearNumbers();
    void clearAges();
    void showAlarms();
    void setMarker(QCPCurve* marker, QCPItemText* label, std::optional<QPointF> at);
    void updateRings(double extent);
    void fitTrack();
    void keepAspect();
    void placeLabels();

    QCPCurve* m_ascent = nullptr;
    QCPCurve* m_descent = nullptr;
    QCPCurve* m_launch = nullptr;
    QCPCurve* m_burst = nullptr;
    QCPCurve* m_landing = nullptr;
    QCPItemText* m_launchLabel = nullptr;
    QCPItemText* m_burstLabel = nullptr;
    QCPItemText* m_landingLabel = nullptr;
    std::array<QCPCurve*, 40> m_rings{};
    std::array<QCPItemText*, 40> m_ringLabels{};
    int m_ringCount = 0;
    LiveNumbers m_numbers{};
    std::map<Stream, QString> m_alarms;
    std::optional<QPointF> m_lastPoint;
    bool m_launched = false;
    bool m_burstSeen = false;
    bool m_landed = false;
    // The extent of everything on the track plot, km.
    double m_half = kRingStep;
    QPointF m_centre;
    double m_east0 = 0.0, m_east1 = 0.0, m_north0 = 0.0, m_north1 = 0.0;
    double m_farthest = 0.0; // km from the station
};

} // namespace oz
