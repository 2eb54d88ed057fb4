// The export registry: its rows, the look-up by the batch's names, and what
// exportFlight writes and reports for each row.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

#include "Export.h"
#include "ExportRegistry.h"
#include "FlightFixture.h"
#include "K4.h"
#include "TrackExport.h"
#include "WoudcExport.h"

namespace oz {

using namespace fixture;

TEST(ExportRegistry, RowsInMenuOrder)
{
    struct Row {
        const char* name;
        const char* menuText;
        const char* extension;
        const char* filter;
        bool needsGps;
        ExportWriter write;
        ExportFilesWriter writeFiles = nullptr;
        bool drawn = false;
    };
    const Row expected[] = {
        {"o3", "Export &O3", ".o3csv", "Ozone text files (*.o3csv);;All files (*)", false, writeOzoneExport},
        {"winds", "Export &Winds", ".wcsv", "Ozone text files (*.wcsv);;All files (*)", true, writeWindExport},
        {"all", "Export &All", ".csv", "Data files (*.csv);;All files (*)", false, writeAllExport},
        {"woudc", "Export W&OUDC", ".csv", "Archive files (*.csv);;All files (*)", false, nullptr, writeWoudcFiles},
        // Never BASE.kml, which o3 writes during the flight.
        {"kml", "Export &KML track", ".track.kml", "KML track files (*.track.kml);;All files (*)", true, nullptr,
         writeKmlFiles},
        {"gpx", "Export &GPX track", ".track.gpx", "GPX track files (*.track.gpx);;All files (*)", true, nullptr,
         writeGpxFiles},
        // Drawn by the program that links the drawing: no writer here.
        {"report", "&Quick-look...", ".report.pdf", "PDF files (*.report.pdf);;All files (*)", false, nullptr, nullptr,
         true},
    };
    const auto formats = exportFormats();
    ASSERT_EQ(formats.size(), std::size(expected));
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const Row& e = expected[i];
        const ExportFormat& f = formats[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(f.name, e.name);
        EXPECT_STREQ(f.menuText, e.menuText);
        EXPECT_STREQ(f.extension, e.extension);
        EXPECT_STREQ(f.filter, e.filter);
        EXPECT_EQ(f.needsGps, e.needsGps);
        EXPECT_EQ(f.write, e.write);
        EXPECT_EQ(f.writeFiles, e.writeFiles);
        EXPECT_EQ(f.drawn, e.drawn);
        EXPECT_EQ((f.write != nullptr) + (f.writeFiles != nullptr) + f.drawn, 1); // exactly one way to write
        EXPECT_EQ(findExportFormat(e.name), &f);
    }
    for (const char* name : {"", "O3", "pdf", "o3 ", "o3,winds", "csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findExportFormat(name), nullptr);
    }
}

// The batch finds a row by its name and names a single file by its extension:
// two rows sharing either would overwrite each other's file (a row that names
// its files itself uses the extension only for the proposed name).
TEST(ExportRegistry, NamesAndExtensionsAreUnique)
{
    std::set<std::string> names;
    std::set<std::string> extensions;
    for (const ExportFormat& f : exportFormats()) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(names.insert(f.name).second);
        EXPECT_TRUE(f.writeFiles || f.drawn || extensions.insert(f.extension).second);
        EXPECT_EQ(std::string(f.extension).rfind('.', 0), 0u);
        EXPECT_NE(std::string(f.filter).find(std::string("(*") + f.extension + ")"), std::string::npos);
    }
}

// Every row: the header and the row's body, as the writers give them; a file
// that cannot be created, and one on a full disk, each with its message.
TEST(ExportRegistry, ExportFlightResults)
{
    ScratchDir dir("ExportRegistry");
    K4 k4;
    ASSERT_TRUE(load(k4, dir, Config{}, batchFlight()));
    ScriptedUi ui;
    ASSERT_TRUE(k4.process(ui));
    const bool diskFull = ::access("/dev/full", W_OK) == 0;
    for (const ExportFormat& f : exportFormats()) {
        if (f.writeFiles || f.drawn)
            continue; // WoudcExportTest, QuickLookReportTest
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(std::string("F") + f.extension);
        ASSERT_EQ(exportFlight(f, k4, "F.raw", "F.cfg", path), ExportResult::Written);

        const std::string direct = dir.file(std::string("direct") + f.extension);
        std::FILE* file = std::fopen(direct.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        writeExportHeader("F.raw", "F.cfg", k4, file);
        EXPECT_TRUE(f.write(k4, file));
        std::fclose(file);
        const std::string text = readFile(path);
        EXPECT_GT(text.size(), 1000u);
        EXPECT_EQ(text, readFile(direct));

        const std::string missing = dir.file(std::string("no/such/folder/F") + f.extension);
        EXPECT_EQ(exportFlight(f, k4, "F.raw", "F.cfg", missing), ExportResult::CannotOpen);
        EXPECT_FALSE(std::filesystem::exists(missing));
        if (diskFull) {
            EXPECT_EQ(exportFlight(f, k4, "F.raw", "F.cfg", "/dev/full"), ExportResult::WriteFailed);
        }
    }
    EXPECT_STREQ(exportMessage(ExportResult::CannotOpen), "Unable to open file to export data.");
    EXPECT_STREQ(exportMessage(ExportResult::WriteFailed), "Error exporting data.");
}

} // namespace oz
