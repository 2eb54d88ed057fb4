#pragma once
// A file that is whole or absent: the bytes go to a temporary file beside the
// target, which takes the target's name only once every byte was written. A
// cut run (full disk, killed process) leaves no file that looks finished, and
// a link at the target is replaced, never written through. A device or FIFO
// at the target is written in place.

#include <cstdio>
#include <string>

namespace oz {

class WholeFile {
public:
    explicit WholeFile(std::string path);
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    // A file not committed is removed.
    ~WholeFile();

    // The stream to write to; null when the temporary file cannot be created.
    [[nodiscard]] std::FILE* open();
    // Closes the stream and renames the temporary file into place; false (and
    // nothing at the target changed) when any write, the close or the rename failed.
    [[nodiscard]] bool commit();

private:
    void discard();

    std::string m_path;
    std::string m_temporary;
    std::FILE* m_file = nullptr;
};

// Writes text to path through a WholeFile; false when it could not be created
// (cannotOpen set) or written whole.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& text, bool* cannotOpen = nullptr);

} // namespace oz
