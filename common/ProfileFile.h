#pragma once
// Profile files: [section] lines and key=value lines, names matched without
// regard to case, values trimmed and stripped of one pair of double quotes.
// A write replaces a key's value in place, or adds the key at the end of its
// section, or the section at the end of the file; nothing else changes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oz {

// Longest float text of each program.
inline constexpr std::size_t kFloatTextAcq = 499;
inline constexpr std::size_t kFloatTextPost = 131;

// A write goes to a temporary file beside the target that then replaces it (with
// the old file's permissions), so a crash never leaves a half-written file; an
// unchanged file is not rewritten. Line breaks inside names or values are written
// as blanks: a value cannot span lines. The settings folder is created when missing.
// False when the file could not be replaced; it then holds what it held before.
[[nodiscard]] bool ProfileWriteInt(const std::string& section, const std::string& key, std::int32_t value,
                                   const std::string& file);
[[nodiscard]] bool ProfileWriteString(const std::string& section, const std::string& key, const std::string& text,
                                      const std::string& file);
// value is narrowed to single precision, then formatted with format.
[[nodiscard]] bool ProfileWriteFloat(const std::string& section, const std::string& key, const char* format,
                                     float value, const std::string& file, std::size_t maxText = kFloatTextAcq);

// A profile file held in memory for a writer of many keys: each write edits the
// text exactly as the Profile* write of that key would edit the file, and save()
// replaces the file once (one flush to disk instead of one per key).
class ProfileEditor {
public:
    explicit ProfileEditor(std::string file);
    void writeInt(const std::string& section, const std::string& key, std::int32_t value);
    void writeString(const std::string& section, const std::string& key, const std::string& text);
    void writeFloat(const std::string& section, const std::string& key, const char* format, float value,
                    std::size_t maxText = kFloatTextAcq);
    // An unchanged file is left alone (and counts as saved). False when the
    // file could not be replaced.
    [[nodiscard]] bool save();

private:
    std::string m_file;
    std::string m_original;
    std::string m_text;
    bool m_existed = false;
};

// A missing file or key gives the default; no read reports a failure.
[[nodiscard]] std::int32_t ProfileReadInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                                          const std::string& file);
[[nodiscard]] float ProfileReadFloat(const std::string& section, const std::string& key, float defaultValue,
                                     const std::string& file, std::size_t maxText = kFloatTextAcq);
// At most bufferSize - 1 characters of the value, or of the default when the key is missing.
[[nodiscard]] std::string ProfileReadString(const std::string& section, const std::string& key,
                                            const std::string& defaultValue, std::size_t bufferSize,
                                            const std::string& file);

// A profile file parsed once for a reader of many keys: each read gives what
// the Profile* read of that key gives, without opening the file again.
class ProfileReader {
public:
    explicit ProfileReader(const std::string& file);

    // False when the file could not be read; every read then gives its default.
    [[nodiscard]] bool opened() const { return m_opened; }
    [[nodiscard]] std::int32_t readInt(const std::string& section, const std::string& key,
                                       std::int32_t defaultValue) const;
    [[nodiscard]] float readFloat(const std::string& section, const std::string& key, float defaultValue,
                                  std::size_t maxText = kFloatTextAcq) const;
    [[nodiscard]] std::string readString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue, std::size_t bufferSize) const;
    // The key names of a section, in file order (a checker refuses names it does not know).
    [[nodiscard]] std::vector<std::string> keys(const std::string& section) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    [[nodiscard]] const std::string* find(const std::string& section, const std::string& key) const;

    std::vector<Entry> m_entries; // every key line in file order
    bool m_opened = false;
};

} // namespace oz
