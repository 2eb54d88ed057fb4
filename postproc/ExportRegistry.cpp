#include "ExportRegistry.h"

#include <array>
#include <cstdio>

#include "Export.h"
#include "QuickLook.h"
#include "TextSink.h"
#include "TrackExport.h"
#include "WholeFile.h"
#include "WoudcExport.h"

namespace oz {

namespace {

constexpr std::array kFormats = {
    ExportFormat{"o3", "Export &O3", ".o3csv", "Ozone text files (*.o3csv);;All files (*)", false, writeOzoneExport,
                 nullptr, "FLIGHT.o3csv, the ozone profile"},
    ExportFormat{"winds", "Export &Winds", ".wcsv", "Ozone text files (*.wcsv);;All files (*)", true, writeWindExport,
                 nullptr, "FLIGHT.wcsv, the winds"},
    ExportFormat{"all", "Export &All", ".csv", "Data files (*.csv);;All files (*)", false, writeAllExport, nullptr,
                 "FLIGHT.csv, every record"},
    ExportFormat{"woudc", "Export W&OUDC", ".csv", "Archive files (*.csv);;All files (*)", false, nullptr,
                 writeWoudcFiles, "one WOUDC archive file per ozonesonde"},
    ExportFormat{"kml", "Export &KML track", kTrackKmlExtension, "KML track files (*.track.kml);;All files (*)", true,
                 nullptr, writeKmlFiles, "FLIGHT.track.kml, the track for Google Earth"},
    ExportFormat{"gpx", "Export &GPX track", kTrackGpxExtension, "GPX track files (*.track.gpx);;All files (*)", true,
                 nullptr, writeGpxFiles, "FLIGHT.track.gpx, the track for GPS programs"},
    // Drawn: the program with the window toolkit gives its writer.
    ExportFormat{"report", "&Quick-look...", kReportPdfExtension, "PDF files (*.report.pdf);;All files (*)", false,
                 nullptr, nullptr,
                 "FLIGHT.report.pdf and FLIGHT.report.png, the quick-look page (drawn offscreen by ozproc-windows)",
                 true},
};

} // namespace

std::span<const ExportFormat> exportFormats()
{
    return kFormats;
}

const ExportFormat* findExportFormat(std::string_view name)
{
    for (const ExportFormat& f : kFormats) {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

const char* exportMessage(ExportResult result)
{
    switch (result) {
    case ExportResult::CannotOpen:
        return "Unable to open file to export data.";
    case ExportResult::WriteFailed:
        return "Error exporting data.";
    case ExportResult::MissingValue:
    case ExportResult::Written:
        break;
    }
    return "";
}

ExportResult exportFlight(const ExportFormat& format, const K4& k4, const std::string& rawPath,
                          const std::string& configPath, const std::string& path)
{
    WholeFile whole(path);
    std::FILE* file = whole.open();
    if (!file)
        return ExportResult::CannotOpen;
    writeExportHeader(rawPath, configPath, k4, file);
    const bool written = format.write(k4, file);
    return whole.commit() && written ? ExportResult::Written : ExportResult::WriteFailed;
}

bool writeExportText(const std::string& path, const std::string& text, ExportOutcome& outcome)
{
    WholeFile whole(path);
    std::FILE* file = whole.open();
    if (!file) {
        outcome.result = ExportResult::CannotOpen;
        outcome.message = path + ": Unable to open file to export data.";
        return false;
    }
    TextSink out(file);
    out.raw(text);
    const bool written = out.finish() && whole.commit();
    outcome.written.push_back(path);
    if (!written) {
        outcome.result = ExportResult::WriteFailed;
        outcome.message = path + ": Error exporting data.";
    }
    return written;
}

ExportOutcome exportFiles(const ExportFormat& format, const K4& k4, const ExportRequest& request)
{
    if (!format.writeFiles) {
        ExportOutcome outcome;
        outcome.result = ExportResult::CannotOpen;
        outcome.message = std::string(format.name) + ": this export is drawn, by ozproc-windows; nothing written.";
        return outcome;
    }
    return format.writeFiles(k4, request);
}

} // namespace oz
