#pragma once
// The quick-look page drawn: the engine's QuickLook laid out on an A4 portrait
// page with QPainter, the plots by QCustomPlot, as a PDF and a PNG of the page
// (150 dpi). QCustomPlot lives on the GUI thread only, so the page is drawn
// there; the batch's flights hand their QuickLook over and wait.

#include <QByteArray>
#include <QPicture>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

#include "ExportRegistry.h"
#include "QuickLook.h"

class QCustomPlot;
class QCPPainter;

namespace oz {

class K4;

inline constexpr int kQuickLookDpi = 150;
// A4 portrait at kQuickLookDpi: the page's own units, for the PDF as for the PNG.
inline constexpr int kQuickLookPageWidth = 1240;
inline constexpr int kQuickLookPageHeight = 1754;
inline constexpr int kQuickLookStripRows = 128; // the PNG is made this many rows at a time

// Where each part sits on the page, in its units.
struct QuickLookLayout {
    QRect profile, humidity, wind, track, table;
};
[[nodiscard]] QuickLookLayout quickLookLayout();

class QuickLookReport {
public:
    // Makes its plot widgets once; every page after reuses them. GUI thread only.
    QuickLookReport();
    ~QuickLookReport();
    QuickLookReport(const QuickLookReport&) = delete;
    QuickLookReport& operator=(const QuickLookReport&) = delete;

    struct Pages {
        QByteArray pdf;
        QByteArray png;
    };
    // Both empty when either could not be made.
    [[nodiscard]] Pages render(const QuickLook& q);

private:
    [[nodiscard]] QPicture picture(const QuickLook& q);
    [[nodiscard]] static QByteArray png(const QPicture& page);
    void drawPage(QCPPainter& painter, const QuickLook& q);
    void drawProfile(QCPPainter& painter, const QuickLook& q, const QRect& area);
    void drawHumidity(QCPPainter& painter, const QuickLook& q, const QRect& area);
    void drawWind(QCPPainter& painter, const QuickLook& q, const QRect& area);
    void drawTrack(QCPPainter& painter, const QuickLook& q, const QRect& area);

    std::unique_ptr<QCustomPlot> m_plot; // one widget, set up afresh for each plot of each page
};

// FLIGHT.report.pdf and FLIGHT.report.png in request.folder.
[[nodiscard]] std::vector<std::string> quickLookPaths(const ExportRequest& request);

// Asks request.mayWrite for every file first (none is written when one is
// refused), renders with draw, and writes each file whole.
[[nodiscard]] ExportOutcome writeQuickLook(const ExportRequest& request,
                                           const std::function<QuickLookReport::Pages()>& draw);

// The window's writer (GUI thread): the page of a computed flight.
[[nodiscard]] ExportOutcome writeQuickLookFiles(QuickLookReport& report, const K4& k4, const ExportRequest& request);

// ozproc-windows --batch for a run with the quick-look: an offscreen
// application, the run on a worker thread, the drawing on this one.
[[nodiscard]] int runDrawnBatch(int argc, char** argv, const std::vector<std::string>& args);

} // namespace oz
