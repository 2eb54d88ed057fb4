#include "BatchResume.h"

#include <algorithm>
#include <fstream>

#include "BatchSummary.h"
#include "ExportRegistry.h"
#include "ProfileFile.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kValueRoom = 4096;

} // namespace

EarlierExports readEarlierExports(const std::string& path)
{
    EarlierExports e;
    std::error_code ec;
    // A FIFO or a device there is no record (and is not read).
    if (!fs::is_regular_file(path, ec))
        return e;
    const ProfileReader reader(path);
    e.present = reader.opened();
    const std::string formats = reader.readString("exports", "formats", "\n", kValueRoom);
    e.recorded = formats != "\n";
    if (!e.recorded)
        return e;
    for (std::size_t start = 0; start < formats.size();) {
        const std::size_t comma = std::min(formats.find(',', start), formats.size());
        if (comma > start)
            e.formats.push_back(formats.substr(start, comma - start));
        start = comma + 1;
    }
    e.status = reader.readString("exports", "status", "", kValueRoom);
    for (int i = 1;; ++i) {
        const std::string name = reader.readString("exports", "file" + std::to_string(i), "", kValueRoom);
        if (name.empty())
            break;
        e.files.push_back(name);
    }
    return e;
}

// Whether an earlier run finished every format asked for now.
bool finishedBefore(const EarlierExports& e, const std::vector<const ExportFormat*>& exports)
{
    if (!e.present)
        return false;
    if (!e.recorded)
        return true; // written last, after every export, by a run that kept no list
    if (e.status == flightStatusName(FlightStatus::ComputeFailed))
        return false;
    return std::all_of(exports.begin(), exports.end(), [&](const ExportFormat* f) {
        return std::find(e.formats.begin(), e.formats.end(), f->name) != e.formats.end();
    });
}

// Whether the file at path was written for this raw log: the archive files
// carry its SHA-256 among their comments.
bool carriesRawDigest(const std::string& path, const std::string& digest)
{
    std::error_code ec;
    if (digest.empty() || !fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.find("rawSha256 = " + digest) != std::string::npos)
            return true;
    return false;
}

// The provenance's record of what this run exported, for a later run to
// resume from; formats of an earlier run not asked for now stay recorded
// while their files are there.
ProvenanceSection exportsRecord(const EarlierExports& earlier, const std::vector<const ExportFormat*>& exports,
                                std::vector<std::string> formats, std::vector<std::string> files,
                                const fs::path& folder, const std::string& status)
{
    const auto has = [](const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    if (earlier.recorded && earlier.status != flightStatusName(FlightStatus::ComputeFailed)) {
        for (const std::string& f : earlier.formats)
            if (!has(formats, f) &&
                std::none_of(exports.begin(), exports.end(), [&](const ExportFormat* e) { return f == e->name; }))
                formats.push_back(f);
        for (const std::string& name : earlier.files) {
            std::error_code ec;
            if (!has(files, name) && fs::exists(folder / name, ec))
                files.push_back(name);
        }
    }
    ProvenanceSection record{"exports", {}};
    std::string list;
    for (const std::string& f : formats)
        list += (list.empty() ? "" : ",") + f;
    record.keys.emplace_back("formats", list);
    record.keys.emplace_back("status", status);
    for (std::size_t i = 0; i < files.size(); ++i)
        record.keys.emplace_back("file" + std::to_string(i + 1), files[i]);
    return record;
}

} // namespace oz
