#include "ProfileFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>

#include "Numbers.h"
#include "SettingsPath.h"
#include "TextFormat.h"

namespace oz {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// A value cannot span lines: a line break written into the file would make the
// rest of the text a line of its own (a new key or section).
std::string oneLine(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

std::string formatFloatText(const char* format, double value, std::size_t maxText)
{
    std::string text = formatC(format, value);
    if (text.size() > maxText) {
        text.resize(maxText);
    }
    return text;
}

// --- the file as lines -------------------------------------------------------

struct Line {
    std::string text; // without its line end
    std::string end;  // "\r\n", "\n", or "" for a last line without one
};

bool readWholeFile(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    out.clear();
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::vector<Line> splitLines(const std::string& data)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t nl = data.find('\n', start);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(start);
            start = data.size();
        } else {
            std::size_t stop = nl;
            if (stop > start && data[stop - 1] == '\r') {
                --stop;
                line.end = "\r\n";
            } else {
                line.end = "\n";
            }
            line.text = data.substr(start, stop - start);
            start = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Name of a section line, or nothing when the line opens no section.
bool sectionName(std::string_view line, std::string_view& name)
{
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() != '[') {
        return false;
    }
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = trimmed(t.substr(1, close - 1));
    return true;
}

bool isBlankLine(std::string_view line)
{
    return trimmed(line).empty();
}

// Where a key stands in the file. Several sections of one name count as one,
// in file order; the first line of a key wins.
struct KeyPosition {
    std::ptrdiff_t keyLine = -1;    // line holding the key
    std::ptrdiff_t sectionEnd = -1; // last non-blank line of the section's first occurrence
};

template <typename LineAt>
KeyPosition findKey(std::size_t count, LineAt lineAt, std::string_view section, std::string_view key)
{
    KeyPosition pos;
    bool inSection = false;
    bool firstOccurrence = false;
    bool seenSection = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lineAt(i);
        std::string_view name;
        if (sectionName(line, name)) {
            inSection = sameName(name, section);
            firstOccurrence = inSection && !seenSection;
            if (inSection && !seenSection) {
                seenSection = true;
                pos.sectionEnd = static_cast<std::ptrdiff_t>(i);
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (firstOccurrence && !isBlankLine(line)) {
            pos.sectionEnd = static_cast<std::ptrdiff_t>(i);
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && sameName(trimmed(line.substr(0, eq)), key)) {
            pos.keyLine = static_cast<std::ptrdiff_t>(i);
            return pos;
        }
    }
    return pos;
}

std::string_view valueOf(std::string_view line)
{
    const std::size_t eq = line.find('=');
    std::string_view v = trimmed(line.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// Longest line a read looks at: the rest of a longer line is skipped unread
// into memory (no real key or section line comes near it).
constexpr std::size_t kMaxReadLine = 65536;

// Lines of a file read in blocks, each cut to kMaxReadLine characters.
class LineReader {
public:
    explicit LineReader(std::FILE* f) : m_file(f) {}

    bool next(std::string& line)
    {
        line.clear();
        bool any = false;
        for (;;) {
            if (m_pos == m_size) {
                m_size = std::fread(m_block, 1, sizeof m_block, m_file);
                m_pos = 0;
                if (m_size == 0) {
                    return any;
                }
            }
            any = true;
            const char* begin = m_block + m_pos;
            const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', m_size - m_pos));
            const std::size_t length = nl ? static_cast<std::size_t>(nl - begin) : m_size - m_pos;
            const std::size_t room = kMaxReadLine - line.size();
            line.append(begin, length < room ? length : room);
            m_pos += length;
            if (nl) {
                ++m_pos;
                return true;
            }
        }
    }

private:
    std::FILE* m_file;
    char m_block[16384];
    std::size_t m_pos = 0;
    std::size_t m_size = 0;
};

// Key and value of a key line; false for a line without "=".
bool keyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = trimmed(line.substr(0, eq));
    value = valueOf(line);
    return true;
}

// Calls take(section, key, value) for every key line, in file order, until it returns true.
template <typename NextLine, typename Take> void forEachKey(NextLine nextLine, Take take)
{
    std::string line;
    std::string section;
    bool inSection = false; // keys above the first section line belong to none
    while (nextLine(line)) {
        std::string_view name;
        if (sectionName(line, name)) {
            section = std::string(name);
            inSection = true;
            continue;
        }
        if (!inSection) {
            continue;
        }
        std::string_view key;
        std::string_view value;
        if (keyLine(line, key, value) && take(std::string_view(section), key, value)) {
            return;
        }
    }
}

// The value of a key; false when the file, the section or the key is missing.
// Several sections of one name count as one; the first line of a key wins.
bool lookUp(const std::string& section, const std::string& key, const std::string& file, std::string& value)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f) {
        return false;
    }
    auto reader = std::make_unique<LineReader>(f.get());
    bool found = false;
    forEachKey([&](std::string& line) { return reader->next(line); },
               [&](std::string_view s, std::string_view k, std::string_view v) {
                   if (sameName(s, section) && sameName(k, key)) {
                       value = std::string(v);
                       found = true;
                   }
                   return found;
               });
    return found && !std::ferror(f.get());
}

// The conversions of the reads, shared by the one-key reads and ProfileReader.
std::int32_t intValue(const std::string* value, std::int32_t defaultValue)
{
    return value ? leadingInt(*value) : defaultValue;
}

float floatValue(const std::string* found, float defaultValue, std::size_t maxText)
{
    if (!found) {
        return defaultValue;
    }
    std::string value = *found;
    if (value.size() > maxText) {
        value.resize(maxText);
    }
    if (value.empty()) {
        return defaultValue;
    }
    return narrowToFloat(leadingDouble(value));
}

std::string stringValue(const std::string* found, const std::string& defaultValue, std::size_t bufferSize)
{
    std::string value = found ? *found : defaultValue;
    const std::size_t max = bufferSize == 0 ? 0 : bufferSize - 1;
    if (value.size() > max) {
        value.resize(max);
    }
    return value;
}

std::optional<std::string> lookUp(const std::string& section, const std::string& key, const std::string& file)
{
    std::string value;
    if (!lookUp(section, key, file, value)) {
        return std::nullopt;
    }
    return value;
}

// --- writing -----------------------------------------------------------------

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes data to a temporary file in the target's directory, then renames it
// over the target: readers see the old file or the new one, never a part.
bool replaceFile(const std::string& path, const std::string& data)
{
    std::string target = path;
    struct stat st {};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link points at, not the link.
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                target = real;
                std::free(real);
            }
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    // The rename would replace a file made read-only all the same.
    if (exists && (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
        return false;
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The process id makes the name ours; one left by a crashed process of the same id is stale.
    // A long name is shortened so the temporary name stays within the name limit.
    const std::string temp = dir + "." + base.substr(0, 200) + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, data);
    if (ok && exists) {
        ::fchmod(fd, st.st_mode & 07777);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The text of a profile file after writing one key.
std::string withValue(const std::string& data, const std::string& sectionIn, const std::string& keyIn,
                      const std::string& valueIn)
{
    const std::string section = oneLine(sectionIn);
    const std::string key = oneLine(keyIn);
    const std::string value = oneLine(valueIn);

    std::vector<Line> lines = splitLines(data);
    const KeyPosition pos = findKey(
        lines.size(), [&](std::size_t i) { return std::string_view(lines[i].text); }, section, key);

    if (pos.keyLine >= 0) {
        // Keep the key as spelled and any blanks around "=", replace the value only.
        Line& line = lines[static_cast<std::size_t>(pos.keyLine)];
        std::size_t valueStart = line.text.find('=') + 1;
        while (valueStart < line.text.size() && (line.text[valueStart] == ' ' || line.text[valueStart] == '\t')) {
            ++valueStart;
        }
        line.text = line.text.substr(0, valueStart) + value;
    } else {
        Line added{key + "=" + value, "\r\n"};
        if (pos.sectionEnd >= 0) {
            const auto at = static_cast<std::size_t>(pos.sectionEnd);
            if (lines[at].end.empty()) {
                lines[at].end = "\r\n";
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(added));
        } else {
            if (!lines.empty() && lines.back().end.empty()) {
                lines.back().end = "\r\n";
            }
            lines.push_back(Line{"[" + section + "]", "\r\n"});
            lines.push_back(std::move(added));
        }
    }

    std::string out;
    out.reserve(data.size() + key.size() + value.size() + section.size() + 16);
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

bool writeValue(const std::string& section, const std::string& key, const std::string& value, const std::string& file)
{
    ProfileEditor editor(file);
    editor.writeString(section, key, value);
    return editor.save();
}

} // namespace

ProfileEditor::ProfileEditor(std::string file) : m_file(std::move(file))
{
    m_existed = readWholeFile(m_file, m_original);
    if (!m_existed) {
        m_original.clear();
    }
    m_text = m_original;
}

void ProfileEditor::writeInt(const std::string& section, const std::string& key, std::int32_t value)
{
    m_text = withValue(m_text, section, key, std::to_string(value));
}

void ProfileEditor::writeString(const std::string& section, const std::string& key, const std::string& text)
{
    m_text = withValue(m_text, section, key, text);
}

void ProfileEditor::writeFloat(const std::string& section, const std::string& key, const char* format, float value,
                               std::size_t maxText)
{
    m_text = withValue(m_text, section, key, formatFloatText(format, static_cast<double>(value), maxText));
}

bool ProfileEditor::save()
{
    if (m_existed ? m_text == m_original : m_text.empty()) {
        return true;
    }
    if (!m_existed) {
        createSettingsFolderFor(m_file);
    }
    if (!replaceFile(m_file, m_text)) {
        return false;
    }
    m_original = m_text;
    m_existed = true;
    return true;
}

bool ProfileWriteInt(const std::string& section, const std::string& key, std::int32_t value, const std::string& file)
{
    return writeValue(section, key, std::to_string(value), file);
}

bool ProfileWriteString(const std::string& section, const std::string& key, const std::string& text,
                        const std::string& file)
{
    return writeValue(section, key, text, file);
}

bool ProfileWriteFloat(const std::string& section, const std::string& key, const char* format, float value,
                       const std::string& file, std::size_t maxText)
{
    return writeValue(section, key, formatFloatText(format, static_cast<double>(value), maxText), file);
}

std::int32_t ProfileReadInt(const std::string& section, const std::string& key, std::int32_t defaultValue,
                            const std::string& file)
{
    const std::optional<std::string> value = lookUp(section, key, file);
    return intValue(value ? &*value : nullptr, defaultValue);
}

float ProfileReadFloat(const std::string& section, const std::string& key, float defaultValue, const std::string& file,
                       std::size_t maxText)
{
    const std::optional<std::string> value = lookUp(section, key, file);
    return floatValue(value ? &*value : nullptr, defaultValue, maxText);
}

std::string ProfileReadString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize, const std::string& file)
{
    const std::optional<std::string> value = lookUp(section, key, file);
    return stringValue(value ? &*value : nullptr, defaultValue, bufferSize);
}

ProfileReader::ProfileReader(const std::string& file)
{
    std::string data;
    m_opened = readWholeFile(file, data);
    if (!m_opened) {
        return;
    }
    std::size_t pos = 0;
    // Lines as the one-key reads see them: cut at the same length.
    forEachKey(
        [&](std::string& line) {
            if (pos >= data.size()) {
                return false;
            }
            const std::size_t nl = data.find('\n', pos);
            const std::size_t length = (nl == std::string::npos ? data.size() : nl) - pos;
            line.assign(data, pos, length < kMaxReadLine ? length : kMaxReadLine);
            pos = nl == std::string::npos ? data.size() : nl + 1;
            return true;
        },
        [&](std::string_view s, std::string_view k, std::string_view v) {
            m_entries.push_back(Entry{std::string(s), std::string(k), std::string(v)});
            return false;
        });
}

const std::string* ProfileReader::find(const std::string& section, const std::string& key) const
{
    for (const Entry& e : m_entries) {
        if (sameName(e.section, section) && sameName(e.key, key)) {
            return &e.value;
        }
    }
    return nullptr;
}

std::vector<std::string> ProfileReader::keys(const std::string& section) const
{
    std::vector<std::string> out;
    for (const Entry& e : m_entries) {
        if (sameName(e.section, section)) {
            out.push_back(e.key);
        }
    }
    return out;
}

std::int32_t ProfileReader::readInt(const std::string& section, const std::string& key, std::int32_t defaultValue) const
{
    return intValue(find(section, key), defaultValue);
}

float ProfileReader::readFloat(const std::string& section, const std::string& key, float defaultValue,
                               std::size_t maxText) const
{
    return floatValue(find(section, key), defaultValue, maxText);
}

std::string ProfileReader::readString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue, std::size_t bufferSize) const
{
    return stringValue(find(section, key), defaultValue, bufferSize);
}

} // namespace oz
