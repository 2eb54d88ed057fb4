#pragma once
// Fixed texts of the acquisition engine: its warnings, questions and the
// resume's messages.

namespace oz {

namespace AcqTexts {
inline constexpr const char* kRawCreateFailed = "Unable to create the raw data file %s";
inline constexpr const char* kRawWriteFailed =
    "Unable to write to the raw data file:\n%s\nAcquisition goes on, but frames are not being recorded.";
inline constexpr const char* kConfigWriteFailed =
    "Unable to write to the flight configuration file:\n%s\nAcquisition goes on, but the file keeps its old values.";
inline constexpr const char* kCheckpointWriteFailed =
    "Unable to write the recovery checkpoint to the settings file:\n%s\nIf o3 stops now, this flight cannot be "
    "resumed. The checkpoint is written again until it succeeds.";
inline constexpr const char* kResumeQuestion = "Previous flight was prematurely terminated.\nDo you want to continue "
                                               "the flight?";
inline constexpr const char* kOverwrite =
    "Specified data file(s) already exist.\nAre you sure you want to overwrite these files?";
inline constexpr const char* kPressureDifference =
    "The radiosonde pressure is %1.1f mbs different than the pressure standard. Continue?";
inline constexpr const char* kLoadingConfiguration = "Loading configuration...";
inline constexpr const char* kReadingSurface = "Reading surface data...";
inline constexpr const char* kLoadingFlight = "Loading flight data...";
inline constexpr const char* kUnableToOpen = "Unable to open data file:\n%s\nRecovery aborted.";
inline constexpr const char* kCannotLoadConfig = "Cannot load configuration for flight, unable to continue recovery";
inline constexpr const char* kFileReadError = "File read error, recovery aborted";
inline constexpr const char* kUnexpectedEof = "Unexpected end-of-file, recovery aborted";
inline constexpr const char* kPortUnavailable = "COM%d: Is no longer available. Select a new port to continue.";
inline constexpr const char* kTerminateRecovery = "Terminate recovery?";
inline constexpr const char* kDamagedLinesSkipped =
    "Recovery skipped %llu damaged line(s) of the raw data file, the first at line %llu.\nEvery other record was "
    "taken.";
inline constexpr const char* kCannotCreateDataFile =
    "Unable to create the data file:\n%s\n%s.\nChoose a folder that exists and can be written.";
inline constexpr const char* kLowDiskSpace =
    "Only %.1f MB are free in the data folder of\n%s\nThe flight may not be recorded to its end. Continue?";
} // namespace AcqTexts

} // namespace oz
