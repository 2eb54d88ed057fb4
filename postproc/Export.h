#pragma once
// The writers of the comma-separated export files and their common header;
// ExportRegistry lists the formats and opens the files.

#include <cstdio>
#include <string>

namespace oz {

class K4;

inline constexpr const char* kExportVersion = "1.0.2.4";

// Writes nothing without a file.
void writeExportHeader(const std::string& rawPath, const std::string& configPath, const K4& k4, std::FILE* file);
// False without a file or when the text could not be written whole (the file
// is flushed at the end); the header's failures show here too, as the stream's error.
[[nodiscard]] bool writeOzoneExport(const K4& k4, std::FILE* file);
[[nodiscard]] bool writeWindExport(const K4& k4, std::FILE* file);
[[nodiscard]] bool writeAllExport(const K4& k4, std::FILE* file);

// What the window and the batch say of a flight whose PC clock stepped back
// (K4::clockStepBack > 0); one line, no line end.
[[nodiscard]] std::string clockStepMessage(const K4& k4);

// Whether the summary shows the reference total beside each sonde's total.
// The exports leave it out so their files stay as they were.
enum class SummaryReference { Omit, Show };

// The launch and burst summary that ends the ozone and combined exports, with "\n" line ends.
[[nodiscard]] std::string launchBurstSummary(const K4& k4, SummaryReference reference = SummaryReference::Omit);

// Reference total ÷ the sonde's total (measured + residual) of slot k; 0 when
// there is no reference or no positive sonde total.
[[nodiscard]] double normalisationFactor(const K4& k4, std::size_t k);

// "Reference = 320.0 (Dobson 131), normalisation factor = 1.034" for slot k; empty without a reference.
[[nodiscard]] std::string referenceText(const K4& k4, std::size_t k);

} // namespace oz
