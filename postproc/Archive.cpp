#include "Archive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace oz {

namespace fs = std::filesystem;

namespace {

bool hasRawExtension(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".raw";
}

// Every raw log under dir and every folder under it that cannot be listed
// (true), in any order. Links to folders are not followed, as a loop would never end.
void walk(const fs::path& dir, std::vector<std::pair<fs::path, bool>>& found)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            walk(it->path(), found);
        else if (it->is_regular_file(typeError) && hasRawExtension(it->path()))
            found.emplace_back(it->path(), false);
    }
    if (ec)
        found.emplace_back(dir, true);
}

// Sorted so that a run's order does not depend on the file system's.
ExpandResult addDirectory(const fs::path& dir, const std::string& outDir, std::vector<ArchiveFlight>& flights,
                          std::string& problem)
{
    std::vector<std::pair<fs::path, bool>> found;
    walk(dir, found);
    if (found.empty()) {
        problem = dir.string();
        return ExpandResult::NoFlightInDirectory;
    }
    std::sort(found.begin(), found.end());
    for (const auto& [path, unlistable] : found) {
        ArchiveFlight f;
        f.raw = path.string();
        f.fromArchive = true;
        if (unlistable)
            f.problem = "Cannot list the folder: " + f.raw + ".";
        else if (!outDir.empty())
            f.exportFolder =
                (fs::path(outDir) / path.lexically_relative(dir).parent_path()).lexically_normal().string();
        flights.push_back(std::move(f));
    }
    return ExpandResult::Ok;
}

ExpandResult addInput(const std::string& input, const std::string& outDir, bool fromList,
                      std::vector<ArchiveFlight>& flights, std::string& problem)
{
    std::error_code ec;
    // A folder named like a raw log is taken as one, and fails to load as such.
    if (fs::is_directory(input, ec) && !hasRawExtension(fs::path(input)))
        return addDirectory(fs::path(input), outDir, flights, problem);
    // A file as given; one that is not there fails to load as today.
    flights.push_back({input, outDir, fromList, {}});
    return ExpandResult::Ok;
}

ExpandResult addList(const std::string& listPath, const std::string& outDir, std::vector<ArchiveFlight>& flights,
                     std::string& problem)
{
    std::ifstream in(listPath, std::ios::binary);
    if (!in) {
        problem = listPath;
        return ExpandResult::ListUnreadable;
    }
    const fs::path folder = fs::path(listPath).parent_path();
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        fs::path entry(line.substr(start));
        if (entry.is_relative() && !folder.empty())
            entry = folder / entry;
        if (const ExpandResult r = addInput(entry.string(), outDir, true, flights, problem); r != ExpandResult::Ok)
            return r;
    }
    return ExpandResult::Ok;
}

} // namespace

ExpandResult expandInputs(const std::vector<std::string>& inputs, const std::string& outDir,
                          std::vector<ArchiveFlight>& flights, std::string& problem)
{
    flights.clear();
    for (const std::string& input : inputs) {
        const ExpandResult r = input.size() > 1 && input[0] == '@' ? addList(input.substr(1), outDir, flights, problem)
                                                                   : addInput(input, outDir, false, flights, problem);
        if (r != ExpandResult::Ok)
            return r;
    }
    return ExpandResult::Ok;
}

} // namespace oz
