#pragma once
// Every export format in one table: the batch's --export list and the main
// window's File menu are both built from it. A new format is its writer and
// one row of the table.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace oz {

class K4;

// Writes an export's body after the common header; false as the writers of
// Export.h report it.
using ExportWriter = bool (*)(const K4& k4, std::FILE* file);

struct ExportFormat {
    const char* name;      // item of the batch's --export list
    const char* menuText;  // the main window's File menu command
    const char* extension; // replaces the raw log's extension in the proposed file name
    const char* filter;    // the save dialog's filter
    bool needsGps;         // the command is offered only for a radiosonde with GPS
    ExportWriter write;
};

// In menu order.
[[nodiscard]] std::span<const ExportFormat> exportFormats();
// The row of a batch name, or null.
[[nodiscard]] const ExportFormat* findExportFormat(std::string_view name);

enum class ExportResult { Written, CannotOpen, WriteFailed };

// The message the windows and the batch show for a failed export.
[[nodiscard]] const char* exportMessage(ExportResult result);

// Creates path and writes the header (naming the flight's raw log and
// configuration) and the format's body. WriteFailed also when any byte did
// not reach the disk, so a full disk is never reported as a success.
[[nodiscard]] ExportResult exportFlight(const ExportFormat& format, const K4& k4, const std::string& rawPath,
                                        const std::string& configPath, const std::string& path);

} // namespace oz
