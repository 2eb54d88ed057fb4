#pragma once
// Every export format in one table: the batch's --export list and the main
// window's File menu are both built from it. A new format is its writer and
// one row of the table.

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oz {

class K4;
struct Climatology;

// Writes an export's body after the common header; false as the writers of
// Export.h report it.
using ExportWriter = bool (*)(const K4& k4, std::FILE* file);

enum class ExportResult { Written, CannotOpen, WriteFailed, MissingValue };

// What a format that names its own files needs beyond the flight.
struct ExportRequest {
    std::string rawPath;
    std::string configPath;
    std::string settingsPath;
    std::string folder; // where the files go
    int form = 0;       // the format's variant; 0: its default
    // Asked before each file is created: false leaves it unwritten (the
    // caller has said why). Unset: every file may be written.
    std::function<bool(const std::string& path)> mayWrite;
    std::string processedUtc;                 // the time the files say they were made; empty: now
    bool surfaceReplaced = false;             // a measured surface value replaced the file's
    bool rescaleToReference = false;          // the profile times the normalisation factor
    bool descent = false;                     // the rows after burst too
    std::string woudcVersion;                 // the archive files' data version; empty: the settings'
    const Climatology* climatology = nullptr; // the station's, when the run has one (the quick-look's band)
};

struct ExportOutcome {
    ExportResult result = ExportResult::Written;
    std::vector<std::string> written;  // the files written, in order
    std::string message;               // for a result other than Written: what to tell the user
    std::vector<std::string> warnings; // written, but with something the user must know
};

// Writes one or more files of its own naming into request.folder.
using ExportFilesWriter = ExportOutcome (*)(const K4& k4, const ExportRequest& request);
// The writer of a drawn format: the program that links the drawing gives it
// (the engine cannot draw). Called on the flight's own thread.
using DrawnExportWriter = std::function<ExportOutcome(const K4& k4, const ExportRequest& request)>;

struct ExportFormat {
    const char* name;                       // item of the batch's --export list
    const char* menuText;                   // the main window's File menu command
    const char* extension;                  // replaces the raw log's extension in the proposed file name
    const char* filter;                     // the save dialog's filter
    bool needsGps;                          // the command is offered only for a radiosonde with GPS
    ExportWriter write;                     // one file at a path the user chooses; or null and:
    ExportFilesWriter writeFiles = nullptr; // files it names itself in a folder
    const char* help = "";                  // what the batch's usage says it writes
    bool drawn = false;                     // files of its own naming that only a drawing writer can make
};

// In menu order.
[[nodiscard]] std::span<const ExportFormat> exportFormats();
// The row of a batch name, or null.
[[nodiscard]] const ExportFormat* findExportFormat(std::string_view name);

// The message the windows and the batch show for a failed export.
[[nodiscard]] const char* exportMessage(ExportResult result);

// Creates path and writes the header (naming the flight's raw log and
// configuration) and the format's body. WriteFailed also when any byte did
// not reach the disk, so a full disk is never reported as a success.
[[nodiscard]] ExportResult exportFlight(const ExportFormat& format, const K4& k4, const std::string& rawPath,
                                        const std::string& configPath, const std::string& path);

// For a format that names its own files: writes text to path whole, adds the
// path to outcome.written and, when opening or writing fails, sets the result
// and the message; false then.
bool writeExportText(const std::string& path, const std::string& text, ExportOutcome& outcome);

// Runs a format that names its own files (writeFiles set).
[[nodiscard]] ExportOutcome exportFiles(const ExportFormat& format, const K4& k4, const ExportRequest& request);

} // namespace oz
