#pragma once
// Profile files: [section] lines and key=value lines, names matched without
// regard to case, values trimmed and stripped of one pair of double quotes.
// A write replaces a key's value in place, or adds the key at the end of its
// section, or the section at the end of the file; nothing else changes.

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

// Longest float text of each program.

namespace oz {

inline constexpr std::size_t kFloatTextAcq = 499;
inline constexpr std::size_t kFloatTextPost = 131;

// A write goes to a temporary file beside the target that then replaces it (with
// the old file's permissions), so a crash never leaves a half-written file; an
// unchanged file is not rewritten. Line breaks inside names or values are written
// as blanks: a value cannot span lines. The settings folder is created when missing.
void ProfileWriteInt(const std::string& section, const std::string& key, std::int32_t value, const std::string& file);
void ProfileWriteString(const std::string& section, const std::string& key, const std::string& text,
                        const std::string& file);
// value is narrowed to single precision, then formatted with format.
void ProfileWriteFloat(const std::string& section, const std::string& key, const char* format, float value,
                       const std::string& file, std::size_t maxText = kFloatTextAcq);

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
    // Like the Profile* writes, never reports a failure; an unchanged file is left alone.
    void save();

private:
    std::string m_file;
    std::string m_original;
    std::string m_text;
    bool m_existed = false;
};

[[nodiscard]] std::int32_t ProfileReadInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                                          const std::string& file);
[[nodiscard]] float ProfileReadFloat(const std::string& section, const std::string& key, float defaultValue,
                                     const std::string& file, std::size_t maxText = kFloatTextAcq);
// At most bufferSize - 1 characters of the value, or of the default when the key is missing.
[[nodiscard]] std::string ProfileReadString(const std::string& section, const std::string& key,
                                            const std::string& defaultValue, std::size_t bufferSize,
                                            const std::string& file);

// Leading decimal integer of a text (optional sign); 0 when it has none.
[[nodiscard]] std::int32_t leadingInt(const std::string& text);
// Longest leading part of a text that forms a decimal number; 0 when none.
[[nodiscard]] double leadingDouble(const std::string& text);

// The whole text as a decimal number (optional sign, digits with ".", optional
// exponent); nothing when any character is left over or there is no digit.
[[nodiscard]] std::optional<double> wholeDecimal(std::string_view text);

// A double narrowed to single precision; values beyond the float range become
// infinities instead of undefined behaviour.
[[nodiscard]] float narrowToFloat(double value);

// printf into a std::string, "." as the decimal point whatever the locale.
[[nodiscard]] std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::string vformatC(const char* format, va_list args);

// Where a settings file lives: a bare name goes into the folder both programs
// share under $XDG_CONFIG_HOME (default ~/.config); a name with a directory is used as given.
[[nodiscard]] std::string resolveSettingsPath(const std::string& name);
inline constexpr const char* kSettingsFolder = "ozonesounding";

} // namespace oz
