// The quick-look page drawn (offscreen): both files whole, a PDF that reads,
// a PNG of the page whose plots hold the flight; and through the real
// programs, ozproc --batch --export report handing the run to its windows.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

#include "Batch.h"
#include "Climatology.h"
#include "K4.h"
#include "Preferences.h"
#include "ProcessUi.h"
#include "QuickLook.h"
#include "QuickLookReport.h"
#include "RunCommand.h"
#include "Sondesim.h"
#include "common/TempFolder.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

class KeepSurface final : public ProcessUi {
public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    void showError(const std::string& text) override { ADD_FAILURE() << text; }
};

// Coloured pixels (not white, grey or black) in a part of the page.
int colouredPixels(const QImage& page, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            n += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60 ? 1 : 0;
        }
    return n;
}

// The share of a part of the page in the colour of the page's "no track" box.
double placeholderShare(const QImage& page, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += page.pixelColor(x, y) == QColor(246, 246, 246) ? 1 : 0;
    return static_cast<double>(n) / (area.width() * area.height());
}

// One page, one A4 media box, and the end of file where a reader looks for it.
void expectWellFormedPdf(const std::string& pdf)
{
    ASSERT_GT(pdf.size(), 1000u);
    EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos);
    EXPECT_NE(pdf.find("startxref"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 595"), std::string::npos);
    std::size_t pages = 0;
    for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
        ++pages;
    EXPECT_EQ(pages, 1u);
}

using Output = test::CommandOutput;
constexpr auto run = test::runCommand;

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

// Every file below dir whose name holds part (a temporary file left over too).
std::vector<std::string> filesWith(const std::string& dir, const std::string& part)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.path().filename().string().find(part) != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

} // namespace

TEST(QuickLookReport, PageDrawnIntoBothFilesWithItsPlotsFilled)
{
    TempFolder dir;
    sondesim::Options o;
    o.sondes = 2;
    o.surfaceMinutes = 1.0;
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    K4 k4;
    ASSERT_EQ(importFlight(k4, PostPreferences{}, base + ".raw", base + ".cfg"), FlightLoad::Loaded);
    KeepSurface ui;
    ASSERT_TRUE(k4.process(ui));
    std::vector<ClimatologyProfile> flights(6);
    for (std::size_t i = 0; i < flights.size(); ++i) {
        flights[i].month = 6;
        flights[i].ozone.fill(40.0 + 10.0 * i);
        flights[i].temperature.fill(-60.0 + 5.0 * i);
    }
    const Climatology climatology = buildClimatology(flights);

    ExportRequest request;
    request.rawPath = base + ".raw";
    request.folder = dir.file("out");
    request.climatology = &climatology;
    fs::create_directories(request.folder);
    QuickLookReport report;
    const ExportOutcome outcome = writeQuickLookFiles(report, k4, request);
    ASSERT_EQ(outcome.result, ExportResult::Written) << outcome.message;
    const std::vector<std::string> expected = {dir.file("out/flight.report.pdf"), dir.file("out/flight.report.png")};
    EXPECT_EQ(outcome.written, expected);
    expectWellFormedPdf(TempFolder::read(expected[0]));

    const QImage page(QString::fromStdString(expected[1]));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(kQuickLookPageWidth, kQuickLookPageHeight));
    EXPECT_NEAR(page.dotsPerMeterX() * 0.0254, kQuickLookDpi, 1.0);
    // Each plot against the same page without a flight: the flight's curves are there.
    const QuickLookReport::Pages empty = report.render(QuickLook{});
    const QImage blank = QImage::fromData(empty.png, "PNG");
    ASSERT_FALSE(blank.isNull());
    const QuickLookLayout layout = quickLookLayout();
    const struct {
        const char* name;
        QRect area;
    } parts[] = {
        {"profile", layout.profile}, {"humidity", layout.humidity}, {"wind", layout.wind}, {"track", layout.track}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.name);
        EXPECT_GT(colouredPixels(page, part.area), colouredPixels(blank, part.area) + 800);
    }
    EXPECT_GT(placeholderShare(blank, layout.track), 0.5); // no GPS said, not a blank map
    EXPECT_LT(placeholderShare(page, layout.track), 0.01);

    // Refused (an input, a link, the user's No): neither file is written.
    fs::remove_all(request.folder);
    fs::create_directories(request.folder);
    int asked = 0;
    request.mayWrite = [&](const std::string& path) { return ++asked == 1 || path.find(".png") == std::string::npos; };
    const ExportOutcome refused = writeQuickLookFiles(report, k4, request);
    EXPECT_NE(refused.result, ExportResult::Written);
    EXPECT_TRUE(refused.written.empty());
    EXPECT_TRUE(fs::is_empty(request.folder));
}

TEST(QuickLookReport, BatchThroughThePrograms)
{
    struct Case {
        const char* name;
        const char* sondesimOptions;
        bool writableFolder;
        int status;
        bool gps;
    };
    const Case cases[] = {
        {"a flight with GPS", "--sondes 2", true, 0, true},
        {"a flight without GPS: a page without the map, saying so", "--no-gps", true, 0, false},
        {"a folder it cannot write", "", false, kBatchUsageOrLoad, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string base = dir.file("flight");
        const Output made =
            run(quoted(SONDESIM_EXE) + " --write " + quoted(base) + " --surface-minutes 1 " + c.sondesimOptions);
        ASSERT_EQ(made.status, 0) << made.output;
        // A folder under a file: nothing can be created there, not even by root.
        dir.write("plain-file", "x");
        const std::string out = c.writableFolder ? dir.file("out") : dir.file("plain-file/out");
        if (c.writableFolder)
            fs::create_directories(out);
        const Output r = run(quoted(OZPROC_EXE) + " --batch --settings " + quoted(dir.file("ozproc.ini")) +
                             " --export report --out-dir " + quoted(out) + " " + quoted(base + ".raw"));
        EXPECT_EQ(r.status, c.status) << r.output;
        if (!c.writableFolder) {
            EXPECT_NE(r.output.find(out + "/flight.report.pdf: Unable to open file to export data."), std::string::npos)
                << r.output;
            EXPECT_TRUE(filesWith(dir.path(), ".report").empty());
            EXPECT_TRUE(filesWith(dir.path(), ".provenance").empty());
            continue;
        }
        EXPECT_NE(r.output.find("Exported " + out + "/flight.report.pdf\nExported " + out + "/flight.report.png"),
                  std::string::npos)
            << r.output;
        expectWellFormedPdf(TempFolder::read(out + "/flight.report.pdf"));
        const QImage page(QString::fromStdString(out + "/flight.report.png"));
        ASSERT_EQ(page.size(), QSize(kQuickLookPageWidth, kQuickLookPageHeight));
        EXPECT_EQ(placeholderShare(page, quickLookLayout().track) > 0.5, !c.gps);
        const std::string provenance = TempFolder::read(out + "/flight.provenance");
        EXPECT_NE(provenance.find("[exports]\nformats=report\n"), std::string::npos) << provenance;
        EXPECT_NE(provenance.find("file1=flight.report.pdf\nfile2=flight.report.png"), std::string::npos) << provenance;
        EXPECT_EQ(filesWith(dir.path(), ".report").size(), 2u); // no temporary file left
    }
}

} // namespace oz
