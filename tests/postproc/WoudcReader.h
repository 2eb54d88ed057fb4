#pragma once
// Reads an archive extended-CSV file back and holds it to the archive's rules:
// per form, the tables allowed (no other), the required ones, how often each
// occurs and how many rows it has, its fields (known ones, in their order,
// the required ones present) and their data types. The tables and counts are
// those of the archive's public table definitions (woudc-extcsv,
// tables-backfilling.yml); the Form 2 profile columns follow the guidebook's
// Table 3.3-3 order. A file the archive would refuse or misread fails here,
// with the reason in `problem`.

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace oz::woudc {

inline std::string trim(const std::string& text)
{
    const std::size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

struct Table {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;

    [[nodiscard]] int column(const std::string& name) const
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    // The value as the archive's reader takes it: unquoted, blanks at the ends removed.
    [[nodiscard]] std::string value(std::size_t row, const std::string& name) const
    {
        const int c = column(name);
        return c < 0 || row >= rows.size() || static_cast<std::size_t>(c) >= rows[row].size() ? "" : trim(rows[row][c]);
    }
};

struct File {
    std::map<std::string, Table> tables; // the first occurrence of each
    std::map<std::string, int> occurrences;
    std::vector<std::string> comments; // the "*" lines, as written
    std::string problem;               // empty: the archive takes the file

    [[nodiscard]] const Table* table(const std::string& name) const
    {
        const auto it = tables.find(name);
        return it == tables.end() ? nullptr : &it->second;
    }
};

// One CSV line: fields separated by commas, a field in double quotes may hold
// commas and doubled quotes.
inline std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (!line.empty())
        out.push_back(cell);
    return out;
}

// A number in the C locale, the whole text; a blank is no number.
inline bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// How often a table occurs, and how many rows it has.
enum class Count { One, ZeroOrOne, OneOrMore, ZeroOrMore };

enum class Type { Text, Number, Integer, Date, Time, Offset, Version, Country };

struct FieldRule {
    const char* name;
    Type type = Type::Text;
    bool required = false;
};

struct TableRule {
    const char* name;
    Count occurs;
    Count rows;
    std::vector<FieldRule> fields; // in their order
};

inline std::vector<FieldRule> profileFields(int form)
{
    const Type n = Type::Number;
    if (form == 1)
        return {{"Pressure", n},         {"O3PartialPressure", n},     {"Temperature", n}, {"WindSpeed", n},
                {"WindDirection", n},    {"LevelCode", Type::Integer}, {"Duration", n},    {"GPHeight", n},
                {"RelativeHumidity", n}, {"SampleTemperature", n}};
    return {{"Duration", n},
            {"Pressure", n},
            {"O3PartialPressure", n},
            {"Temperature", n},
            {"WindSpeed", n},
            {"WindDirection", n},
            {"LevelCode", Type::Integer},
            {"GPHeight", n},
            {"RelativeHumidity", n},
            {"SampleTemperature", n},
            {"SondeCurrent", n},
            {"PumpMotorCurrent", n},
            {"PumpMotorVoltage", n},
            {"Latitude", n},
            {"Longitude", n},
            {"Height", n}};
}

inline std::vector<TableRule> rules(int form)
{
    const Type n = Type::Number;
    const Type t = Type::Text;
    std::vector<TableRule> r = {
        {"CONTENT",
         Count::One,
         Count::One,
         {{"Class", t, true}, {"Category", t, true}, {"Level", n, true}, {"Form", Type::Integer, true}}},
        {"DATA_GENERATION",
         Count::One,
         Count::One,
         {{"Date", Type::Date, true}, {"Agency", t, true}, {"Version", Type::Version}, {"ScientificAuthority", t}}},
        {"PLATFORM",
         Count::One,
         Count::One,
         {{"Type", t, true}, {"ID", t, true}, {"Name", t, true}, {"Country", Type::Country, true}, {"GAW_ID", t}}},
        {"INSTRUMENT", Count::One, Count::One, {{"Name", t, true}, {"Model", t}, {"Number", t}}},
        {"LOCATION", Count::One, Count::One, {{"Latitude", n, true}, {"Longitude", n, true}, {"Height", n}}},
        {"TIMESTAMP",
         Count::OneOrMore,
         Count::One,
         {{"UTCOffset", Type::Offset, true}, {"Date", Type::Date, true}, {"Time", Type::Time}}},
    };
    const std::vector<FieldRule> auxiliary = {{"MeteoSonde", t},
                                              {"ib1", n},
                                              {"ib2", n},
                                              {"PumpRate", n},
                                              {"BackgroundCorr", t},
                                              {"SampleTemperatureType", t},
                                              {"MinutesGroundO3", n}};
    if (form == 1) {
        r.push_back({"FLIGHT_SUMMARY",
                     Count::One,
                     Count::One,
                     {{"IntegratedO3", n},
                      {"CorrectionCode", Type::Integer},
                      {"SondeTotalO3", n},
                      {"CorrectionFactor", n},
                      {"TotalO3", n},
                      {"WLCode", Type::Integer},
                      {"ObsType", Type::Integer},
                      {"Instrument", t},
                      {"Number", t}}});
        r.push_back({"PROFILE", Count::One, Count::OneOrMore, profileFields(1)});
        r.push_back({"AUXILIARY_DATA", Count::ZeroOrOne, Count::One, auxiliary});
        r.push_back({"PUMP_CORRECTION", Count::ZeroOrOne, Count::OneOrMore, {{"Pressure", n}, {"Correction", n}}});
        return r;
    }
    r.push_back({"FLIGHT_SUMMARY",
                 Count::One,
                 Count::One,
                 {{"IntegratedO3", n, true},
                  {"CorrectionCode", Type::Integer},
                  {"SondeTotalO3", n, true},
                  {"NormalizationFactor", n},
                  {"BackgroundCorrection", t},
                  {"SampleTemperatureType", t}}});
    r.push_back({"PROFILE", Count::One, Count::OneOrMore, profileFields(2)});
    r.push_back(
        {"PUMP_CORRECTION", Count::ZeroOrOne, Count::OneOrMore, {{"Pressure", n}, {"PumpCorrectionFactor", n}}});
    r.push_back({"PREFLIGHT_SUMMARY",
                 Count::ZeroOrOne,
                 Count::One,
                 {{"Ib0", n},
                  {"ib1", n},
                  {"ib2", n},
                  {"SolutionType", t},
                  {"SolutionVolume", n},
                  {"PumpFlowRate", n},
                  {"OzoneSondeResponseTime", n}}});
    r.push_back({"RADIOSONDE", Count::ZeroOrOne, Count::One, {{"Manufacturer", t}, {"Model", t}, {"Number", t}}});
    r.push_back({"INTERFACE_CARD", Count::ZeroOrOne, Count::One, {{"Manufacturer", t}, {"Model", t}, {"Number", t}}});
    r.push_back({"SAMPLING_METHOD",
                 Count::ZeroOrOne,
                 Count::One,
                 {{"TypeOzoneFreeAir", t},
                  {"CorrectionWettingFlow", n},
                  {"SurfaceOzone", n},
                  {"DurationSurfaceOzoneExposure", n},
                  {"LengthBG", n},
                  {"WMOTropopausePressure", n},
                  {"BurstOzonePressure", n},
                  {"GroundEquipment", t},
                  {"ProcessingSoftware", t}}});
    r.push_back({"PUMP_SETTINGS",
                 Count::ZeroOrOne,
                 Count::One,
                 {{"MotorCurrent", n}, {"HeadPressure", n}, {"VacuumPressure", n}}});
    r.push_back({"AUXILIARY_DATA", Count::ZeroOrOne, Count::One, auxiliary});
    r.push_back({"OZONE_REFERENCE",
                 Count::ZeroOrOne,
                 Count::One,
                 {{"Name", t},
                  {"Model", t},
                  {"Number", t},
                  {"Version", t},
                  {"TotalO3", n},
                  {"WLCode", Type::Integer},
                  {"ObsType", Type::Integer},
                  {"UTC_Mean", n}}});
    r.push_back({"PRELAUNCH", Count::ZeroOrOne, Count::OneOrMore, profileFields(2)});
    r.push_back({"PROFILE_UNCERTAINTY", Count::ZeroOrOne, Count::OneOrMore, profileFields(2)});
    r.push_back({"DESELECTED_DATA", Count::ZeroOrOne, Count::ZeroOrMore, profileFields(2)});
    return r;
}

inline bool digits(const std::string& s, std::size_t from, std::size_t count)
{
    if (from + count > s.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

inline bool ofType(const std::string& v, Type type)
{
    double x = 0.0;
    switch (type) {
    case Type::Text:
        return true;
    case Type::Number:
        return parseNumber(v, x);
    case Type::Integer:
        return parseNumber(v, x) && v.find_first_of(".eE") == std::string::npos;
    case Type::Date:
        return v.size() == 10 && digits(v, 0, 4) && v[4] == '-' && digits(v, 5, 2) && v[7] == '-' && digits(v, 8, 2);
    case Type::Time:
        return v.size() == 8 && digits(v, 0, 2) && v[2] == ':' && digits(v, 3, 2) && v[5] == ':' && digits(v, 6, 2);
    case Type::Offset:
        return v.size() == 9 && (v[0] == '+' || v[0] == '-') && ofType(v.substr(1), Type::Time);
    case Type::Version: {
        const std::size_t dot = v.find('.');
        return dot != std::string::npos && dot > 0 && digits(v, 0, dot) && dot + 1 < v.size() &&
               digits(v, dot + 1, v.size() - dot - 1);
    }
    case Type::Country:
        return v.size() == 3 && std::isupper(static_cast<unsigned char>(v[0])) &&
               std::isupper(static_cast<unsigned char>(v[1])) && std::isupper(static_cast<unsigned char>(v[2]));
    }
    return false;
}

// The archive's reader takes "#NAME" for a table wherever the "#" does not
// follow a blank, a letter, a digit or "_": such a place inside a line is a
// forged table.
inline std::size_t tableNameInside(const std::string& line)
{
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] != '#' || line[i + 1] < 'A' || line[i + 1] > 'Z')
            continue;
        const char b = line[i - 1];
        if (b != ' ' && b != '_' && !std::isalnum(static_cast<unsigned char>(b)))
            return i;
    }
    return std::string::npos;
}

// Values a unit mix-up would put out of range (nb for mPa, K for degC, Pa for hPa).
struct Range {
    const char* field;
    double low;
    double high;
};
inline constexpr Range kProfileRanges[] = {
    {"Pressure", 0.5, 1100.0},         {"O3PartialPressure", 0.0, 40.0}, {"Temperature", -100.0, 50.0},
    {"RelativeHumidity", -5.0, 110.0}, {"Duration", 0.0, 30000.0},       {"GPHeight", -500.0, 60000.0},
};

inline bool countFits(Count c, std::size_t n)
{
    switch (c) {
    case Count::One:
        return n == 1;
    case Count::ZeroOrOne:
        return n <= 1;
    case Count::OneOrMore:
        return n >= 1;
    case Count::ZeroOrMore:
        return true;
    }
    return false;
}

// The fields of a table: known ones, each once, in the rule's order; the required ones there.
inline std::string checkFields(const TableRule& rule, const Table& t)
{
    std::size_t next = 0;
    for (const std::string& raw : t.fields) {
        const std::string field = trim(raw);
        std::size_t at = next;
        while (at < rule.fields.size() && field != rule.fields[at].name)
            ++at;
        if (at == rule.fields.size()) {
            for (const FieldRule& f : rule.fields)
                if (field == f.name)
                    return std::string(rule.name) + "." + field + " out of order or twice";
            return std::string(rule.name) + " has a field the archive does not define: " + field;
        }
        next = at + 1;
    }
    for (const FieldRule& f : rule.fields)
        if (f.required && t.column(f.name) < 0)
            return std::string(rule.name) + " lacks its required field " + f.name;
    return "";
}

inline File read(const std::string& text)
{
    File f;
    std::istringstream in(text);
    std::string line;
    Table* current = nullptr;
    bool wantFields = false;
    bool seenTable = false;
    bool inTable = false;
    const auto fail = [&](const std::string& why) {
        if (f.problem.empty())
            f.problem = why;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (trim(line).empty()) {
            inTable = false;
            continue;
        }
        if (const std::size_t at = tableNameInside(line); at != std::string::npos)
            fail("a table name inside a line (the archive starts a table there): " + line);
        if (line[0] == '*') {
            f.comments.push_back(line);
            continue;
        }
        if (line[0] == '#') {
            const std::string name = trim(line.substr(1));
            if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
                fail("not a table name: " + line);
            if (++f.occurrences[name] == 1)
                current = &f.tables[name];
            else
                current = nullptr; // checked by its count; the first one is kept
            seenTable = true;
            inTable = true;
            wantFields = true;
            continue;
        }
        if (!seenTable) {
            fail("a line before the first table that is not a comment: " + line);
            continue;
        }
        const std::vector<std::string> cells = splitFields(line);
        if (!cells.empty() && cells[0].find('*') != std::string::npos)
            fail("a row whose first value holds '*' (the archive reads it as a comment): " + line);
        if (!inTable) {
            fail("a row outside a table: " + line);
            continue;
        }
        if (wantFields) {
            if (current)
                current->fields = cells;
            wantFields = false;
            continue;
        }
        if (current)
            current->rows.push_back(cells);
    }
    if (!f.problem.empty())
        return f;
    const Table* content = f.table("CONTENT");
    const std::string formText = content ? content->value(0, "Form") : "";
    const int form = formText == "1" ? 1 : formText == "2" ? 2 : 0;
    if (form == 0) {
        f.problem = "no CONTENT form 1 or 2";
        return f;
    }
    const std::vector<TableRule> all = rules(form);
    for (const auto& [name, count] : f.occurrences) {
        const TableRule* rule = nullptr;
        for (const TableRule& r : all)
            if (name == r.name)
                rule = &r;
        if (!rule) {
            f.problem = "excess table " + name + ": Form " + std::to_string(form) + " does not define it";
            return f;
        }
    }
    for (const TableRule& rule : all) {
        const auto it = f.occurrences.find(rule.name);
        const int count = it == f.occurrences.end() ? 0 : it->second;
        if (!countFits(rule.occurs, static_cast<std::size_t>(count))) {
            f.problem = count == 0 ? std::string("missing table ") + rule.name
                                   : std::string(rule.name) + " occurs " + std::to_string(count) + " times";
            return f;
        }
        const Table* t = f.table(rule.name);
        if (!t)
            continue;
        if (const std::string why = checkFields(rule, *t); !why.empty()) {
            f.problem = why;
            return f;
        }
        if (!countFits(rule.rows, t->rows.size())) {
            f.problem = std::string("rows of ") + rule.name + ": " + std::to_string(t->rows.size());
            return f;
        }
        for (std::size_t r = 0; r < t->rows.size(); ++r) {
            if (t->rows[r].size() > t->fields.size()) {
                f.problem = std::string("a row of ") + rule.name + " has " + std::to_string(t->rows[r].size()) +
                            " values for " + std::to_string(t->fields.size()) + " fields";
                return f;
            }
            for (const FieldRule& field : rule.fields) {
                const std::string v = t->value(r, field.name);
                if (!v.empty() && !ofType(v, field.type)) {
                    f.problem = std::string(rule.name) + "." + field.name + " is not of its type: " + v;
                    return f;
                }
            }
        }
        for (const FieldRule& field : rule.fields) {
            if (field.required && t->column(field.name) >= 0 && !t->rows.empty() && t->value(0, field.name).empty()) {
                f.problem = std::string(rule.name) + "." + field.name + " is blank";
                return f;
            }
        }
    }
    for (const char* required : {"IntegratedO3", "SondeTotalO3"}) {
        if (f.table("FLIGHT_SUMMARY")->value(0, required).empty())
            f.problem = std::string("FLIGHT_SUMMARY.") + required + " is blank";
    }
    for (const char* name : {"PROFILE", "DESELECTED_DATA"}) {
        const Table* profile = f.table(name);
        for (std::size_t r = 0; profile && r < profile->rows.size() && f.problem.empty(); ++r) {
            for (const Range& range : kProfileRanges) {
                double x = 0.0;
                if (parseNumber(profile->value(r, range.field), x) && (x < range.low || x > range.high))
                    f.problem =
                        std::string(name) + "." + range.field + " out of range: " + profile->value(r, range.field);
            }
        }
    }
    return f;
}

} // namespace oz::woudc
