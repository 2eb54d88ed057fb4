#pragma once
// How the cell current becomes ozone: the classic equation and tables, or
// one of the modern chains. The one list of the modes and their names: the
// batch's --processing and its usage, the Preferences box and the provenance
// take them from here.

#include <array>
#include <string>

#include "Gaw268.h"

namespace oz {

enum class ProcessingMode { Classic, Gaw268, Trc };

inline constexpr std::array kProcessingModes = {ProcessingMode::Classic, ProcessingMode::Gaw268, ProcessingMode::Trc};

[[nodiscard]] constexpr const char* processingModeName(ProcessingMode mode)
{
    switch (mode) {
    case ProcessingMode::Gaw268:
        return "gaw268";
    case ProcessingMode::Trc:
        return "trc";
    case ProcessingMode::Classic:
        break;
    }
    return "classic";
}

// What each mode does, in a few words (usage, tool tips).
[[nodiscard]] constexpr const char* processingModeMeaning(ProcessingMode mode)
{
    switch (mode) {
    case ProcessingMode::Gaw268:
        return "ASOPOS 2.0 / O3S-DQA conventional corrections with their uncertainties";
    case ProcessingMode::Trc:
        return "time-response correction of Smit et al. 2024 with its uncertainties";
    case ProcessingMode::Classic:
        break;
    }
    return "the configuration's background and efficiency tables";
}

// "classic|gaw268|trc" with the separator given.
[[nodiscard]] inline std::string processingModeList(const char* separator)
{
    std::string out;
    for (const ProcessingMode m : kProcessingModes)
        out += (out.empty() ? "" : separator) + std::string(processingModeName(m));
    return out;
}

// Exact names only (a mistyped mode is an error, not classic).
[[nodiscard]] inline bool parseProcessingMode(const std::string& text, ProcessingMode& mode)
{
    for (const ProcessingMode m : kProcessingModes)
        if (text == processingModeName(m)) {
            mode = m;
            return true;
        }
    return false;
}

[[nodiscard]] constexpr bool isModernProcessing(ProcessingMode mode)
{
    return mode != ProcessingMode::Classic;
}

[[nodiscard]] constexpr Gaw268::Method processingMethod(ProcessingMode mode)
{
    return mode == ProcessingMode::Trc ? Gaw268::Method::Trc : Gaw268::Method::Conventional;
}

} // namespace oz
