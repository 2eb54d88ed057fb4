#include "CorrectionTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace oz {

namespace {

struct Row {
    double pressure;
    double factor;
};

CorrectionTable tableOf(const std::vector<Row>& rows)
{
    CorrectionTable t;
    for (const Row& r : rows) {
        t.pressure[t.count] = r.pressure;
        t.factor[t.count] = r.factor;
        ++t.count;
    }
    return t;
}

void expectRows(const CorrectionTable& t, const std::vector<Row>& rows)
{
    ASSERT_EQ(t.count, rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(t.pressure[i], rows[i].pressure);
        EXPECT_DOUBLE_EQ(t.factor[i], rows[i].factor);
    }
    for (std::size_t i = rows.size(); i < kTableRows; ++i) {
        EXPECT_EQ(t.pressure[i], 0.0);
        EXPECT_EQ(t.factor[i], 0.0);
    }
}

std::string rows(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += std::to_string(1000 - i) + " 1.0" + std::to_string(i % 10) + "\r\n";
    }
    return text;
}

} // namespace

TEST(CorrectionTable, ReadsRowsOfExactlyTwoFields)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"blank, one-word and three-word lines",
         "\r\n   \n\tTitle\r\nPressure efficiency table\r\n1000 1.0 note\n",
         {}},
        {"LF and CR LF", "1000.0   1.000\n500 1.02\r\n100\t1.05", {{1000, 1}, {500, 1.02}, {100, 1.05}}},
        {"exponent and signs", "1e1 +1.5E-1\n-5 .5\n", {{10, 0.15}, {-5, 0.5}}},
        {"rising order kept", "10 1.2\n100 1.1\n1000 1.0\n", {{10, 1.2}, {100, 1.1}, {1000, 1.0}}},
        {"control characters separate",
         "\v 20\x01"
         "1.1 \f\n",
         {{20, 1.1}}},
        {"NUL separates",
         std::string("30\0"
                     "1.3\n",
                     7),
         {{30, 1.3}}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionTable t;
        t.pressure[5] = 9;
        EXPECT_EQ(readCorrectionTable(t, dir.write("t.eff", c.text)), TableReadResult::Read);
        expectRows(t, c.rows);
    }
}

TEST(CorrectionTable, StopsAfterSixtyFourRows)
{
    TempFolder dir;
    CorrectionTable t;
    // A row that does not convert after the 64th is never reached.
    EXPECT_EQ(readCorrectionTable(t, dir.write("t.bkg", rows(70) + "bad row\r\n")), TableReadResult::Read);
    EXPECT_EQ(t.count, 64);
    EXPECT_EQ(t.pressure[63], 1000 - 63);
}

TEST(CorrectionTable, RowThatDoesNotConvertFailsAndLeavesTheTableEmpty)
{
    const char* texts[] = {"Pressure Factor\r\n1000 1.0\r\n",
                           "1000 1.0\r\n500 1.0x\r\n",
                           "1000 1,0\n",
                           "1e999 1\n",
                           "nan 1\n",
                           "0x10 1\n"};
    TempFolder dir;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CorrectionTable t = tableOf({{1, 2}});
        EXPECT_EQ(readCorrectionTable(t, dir.write("t.bkg", text)), TableReadResult::ConversionFailure);
        expectRows(t, {});
        EXPECT_EQ(t.name, dir.file("t.bkg"));
    }
}

TEST(CorrectionTable, MissingFileChangesNothing)
{
    TempFolder dir;
    CorrectionTable t = tableOf({{1000, 1.1}});
    t.name = "old.eff";
    EXPECT_EQ(readCorrectionTable(t, dir.file("missing.eff")), TableReadResult::CannotOpen);
    EXPECT_EQ(readCorrectionTable(t, dir.path()), TableReadResult::CannotOpen) << "a directory";
    EXPECT_EQ(t.name, "old.eff");
    expectRows(t, {{1000, 1.1}});
}

TEST(CorrectionTable, LongLinesAreReadInPiecesOfTheLineBuffer)
{
    TempFolder dir;
    // 300 blanks, then a row: one line for o3's buffer, two pieces for ozproc's.
    const std::string path = dir.write("t.eff", std::string(300, ' ') + "900 1.1\r\n");
    CorrectionTable acq;
    EXPECT_EQ(readCorrectionTable(acq, path, kTableLineAcq), TableReadResult::Read);
    expectRows(acq, {{900, 1.1}});

    // Split inside the row: "9" ends one piece, "00 1.1" is a piece with two fields.
    const std::string split = dir.write("s.eff", std::string(253, ' ') + "900 1.1\r\n");
    CorrectionTable post;
    EXPECT_EQ(readCorrectionTable(post, split, kTableLinePost), TableReadResult::Read);
    expectRows(post, {{0, 1.1}});
}

TEST(CorrectionTable, NameIsCutToItsField)
{
    TempFolder dir;
    CorrectionTable t;
    const std::string deep = dir.path() + "/" + std::string(200, 'd');
    std::filesystem::create_directory(deep);
    const std::string path = deep + "/" + std::string(100, 'f') + ".eff";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(readCorrectionTable(t, path), TableReadResult::Read);
    EXPECT_EQ(t.name, path.substr(0, kTableNameMax));
}

TEST(CorrectionTable, WriteFormatsRowsAndReadsBackRounded)
{
    TempFolder dir;
    const std::string path = dir.file("out.eff");
    const CorrectionTable t = tableOf({{1013.26, 1.00049}, {10, 1.2346}, {123456789.25, 0.5}, {-3.04, -0.0004}});
    EXPECT_EQ(writeCorrectionTable(t, path), TableWriteResult::Written);
    EXPECT_EQ(TempFolder::read(path), "1013.3   1.000\r\n"
                                      "10.0     1.235\r\n"
                                      "123456789.2 0.500\r\n"
                                      "-3.0     -0.000\r\n");
    CorrectionTable back;
    EXPECT_EQ(readCorrectionTable(back, path), TableReadResult::Read);
    expectRows(back, {{1013.3, 1.0}, {10.0, 1.235}, {123456789.2, 0.5}, {-3.0, -0.0}});
}

TEST(CorrectionTable, EmptyTableWritesAnEmptyFile)
{
    TempFolder dir;
    const std::string path = dir.write("e.bkg", "old contents\r\n");
    CorrectionTable t;
    t.name = "kept";
    EXPECT_EQ(writeCorrectionTable(t, path), TableWriteResult::Written);
    EXPECT_EQ(TempFolder::read(path), "");
    EXPECT_EQ(readCorrectionTable(t, path), TableReadResult::Read);
    EXPECT_EQ(t.count, 0);
}

TEST(CorrectionTable, WriteReportsFailures)
{
    TempFolder dir;
    const CorrectionTable t = tableOf({{1000, 1}});
    EXPECT_EQ(writeCorrectionTable(t, dir.file("no/such/dir.eff")), TableWriteResult::CannotCreate);
    // A full device: the file is created, the write or close fails.
    if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
        std::fclose(probe);
        EXPECT_EQ(writeCorrectionTable(t, "/dev/full"), TableWriteResult::WriteFailed);
    }
}

TEST(CorrectionTable, EmptyKeepsTheName)
{
    CorrectionTable t = tableOf({{1000, 1}, {500, 2}});
    t.name = "9r.bkg";
    t.empty();
    EXPECT_EQ(t.name, "9r.bkg");
    expectRows(t, {});
}

} // namespace oz
