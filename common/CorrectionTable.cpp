#include "CorrectionTable.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "FlightConfig.h"
#include "Numbers.h"
#include "TextFormat.h"

namespace oz {

namespace {

// Blanks, tabs, line ends and every other control character separate fields.
bool isSeparator(unsigned char c)
{
    return c <= ' ' || c == 0x7f;
}

// Up to three fields of a line; more than two make the line a non-row anyway.
std::size_t splitFields(std::string_view line, std::string_view (&fields)[3])
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (count == 3) {
            return 4;
        }
        fields[count++] = line.substr(start, i - start);
    }
    return count;
}

} // namespace

void CorrectionTable::empty()
{
    pressure.fill(0.0);
    factor.fill(0.0);
    count = 0;
}

TableReadResult readCorrectionTable(CorrectionTable& table, const std::string& path, std::size_t lineBuffer)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return TableReadResult::CannotOpen;
    }
    // A directory opens for reading on Linux but is no table file.
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return TableReadResult::CannotOpen;
    }
    table.name = cutText(path, kTableNameMax);
    table.empty();

    // A piece holds at most lineBuffer - 1 characters, as a C line buffer of that size would.
    const std::size_t pieceMax = lineBuffer > 1 ? lineBuffer - 1 : 1;
    std::string piece;
    piece.reserve(pieceMax);
    std::size_t stored = 0;
    bool failed = false;
    bool atEnd = false;
    while (!atEnd && stored < kTableRows && !failed) {
        piece.clear();
        int c = 0;
        while (piece.size() < pieceMax && (c = std::fgetc(f)) != EOF) {
            piece.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        if (c == EOF) {
            atEnd = true;
            if (piece.empty()) {
                break;
            }
        }
        std::string_view fields[3];
        if (splitFields(piece, fields) != 2) {
            continue;
        }
        const std::optional<double> p = wholeDecimal(fields[0]);
        const std::optional<double> k = wholeDecimal(fields[1]);
        // A number beyond the double range is no usable row either.
        if (!p || !k || !std::isfinite(*p) || !std::isfinite(*k)) {
            failed = true;
            break;
        }
        table.pressure[stored] = *p;
        table.factor[stored] = *k;
        ++stored;
    }
    std::fclose(f);
    if (failed) {
        table.empty();
        return TableReadResult::ConversionFailure;
    }
    table.count = static_cast<std::uint8_t>(stored);
    return TableReadResult::Read;
}

TableWriteResult writeCorrectionTable(const CorrectionTable& table, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return TableWriteResult::CannotCreate;
    }
    const std::size_t rows = table.count < kTableRows ? table.count : kTableRows;
    bool ok = true;
    for (std::size_t i = 0; i < rows && ok; ++i) {
        const std::string line = formatC("%-8.1lf %1.3lf\r\n", table.pressure[i], table.factor[i]);
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    ok = (std::fclose(f) == 0) && ok;
    return ok ? TableWriteResult::Written : TableWriteResult::WriteFailed;
}

} // namespace oz
