#pragma once
// Pressure-to-factor tables (.bkg background, .eff pump efficiency) of up to
// 64 rows, highest pressure first. Neither reading nor writing sorts them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oz {

inline constexpr std::size_t kTableRows = 64;
inline constexpr std::size_t kTableNameMax = 254;
inline constexpr std::size_t kTableLineAcq = 999;
inline constexpr std::size_t kTableLinePost = 255;

struct CorrectionTable {
    std::string name;
    std::array<double, kTableRows> pressure{};
    std::array<double, kTableRows> factor{};
    std::uint8_t count = 0;

    // count, pressures and factors to 0; the name stays.
    void empty();
};

enum class TableReadResult { Read, CannotOpen, ConversionFailure };
enum class TableWriteResult { Written, CannotCreate, WriteFailed };

// Reads rows of exactly two fields; a line longer than lineBuffer - 1 characters is
// read in pieces, each a line of its own. Once the file is open the table's name
// becomes the path (cut to kTableNameMax) and the table is emptied; a file that
// cannot be opened changes nothing. A row that does not convert leaves it empty.
[[nodiscard]] TableReadResult readCorrectionTable(CorrectionTable& table, const std::string& path,
                                                  std::size_t lineBuffer = kTableLineAcq);
// "%-8.1lf %1.3lf" and CR LF per valid row. WriteFailed when a write or the close fails.
[[nodiscard]] TableWriteResult writeCorrectionTable(const CorrectionTable& table, const std::string& path);

// What a program shows, in an "Error" box, when a table does not load: the
// first text takes the file name.
struct TableLoadTexts {
    const char* cannotOpen;
    const char* conversionFailure;
};

namespace TableMessages {
inline constexpr TableLoadTexts kO3Background{"Unable to open background correction file:\n%s",
                                              "Error loading background correction data."};
inline constexpr TableLoadTexts kO3Efficiency{"Unable to open pump efficiency file:\n%s",
                                              "Error loading pump efficiency data."};
inline constexpr TableLoadTexts kPostEfficiency{"Unable to open pump efficiency file:\n%s",
                                                "Error loading pump efficiency data."};
inline constexpr TableLoadTexts kPostBackground{"Unable to open cell background correction file:\n%s",
                                                "Error loading cell background correction data."};
inline constexpr const char* kPostSave = "Unable to save data to specified file.";
} // namespace TableMessages

} // namespace oz
