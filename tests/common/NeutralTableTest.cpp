// The neutral table a first start can make: it corrects nothing in either
// program, reads back as written, and is written whole or not at all.
#include "NeutralTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "OzonePhysics.h"
#include "TempFolder.h"

namespace oz {

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NeutralTable, ReadsBackAsFactorOneOverTheWholeSounding)
{
    TempFolder dir;
    std::string error;
    ASSERT_TRUE(writeTableFileWhole(neutralTable(), dir.file("n.eff"), error)) << error;
    CorrectionTable t;
    ASSERT_EQ(readCorrectionTable(t, dir.file("n.eff")), TableReadResult::Read);
    ASSERT_GE(t.count, 10);
    EXPECT_GE(t.pressure[0], 1050.0);
    EXPECT_LE(t.pressure[t.count - 1], 5.0);
    for (std::size_t i = 0; i < t.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.factor[i], 1.0);
        if (i > 0) {
            EXPECT_LT(t.pressure[i], t.pressure[i - 1]) << "the lookups need falling pressures";
        }
    }
    for (const double p : {1200.0, 1013.0, 500.0, 33.3, 4.0, 1.0, 0.6}) {
        SCOPED_TRACE(p);
        EXPECT_DOUBLE_EQ(Ozone::acq::backgroundFactor(t, p), 1.0);
        EXPECT_DOUBLE_EQ(Ozone::acq::efficiencyFactor(t, p), 1.0);
        EXPECT_DOUBLE_EQ(Ozone::post::backgroundFactor(t, p), 1.0);
        EXPECT_DOUBLE_EQ(Ozone::post::efficiencyFactor(t, p), 1.0);
    }
    // The same bytes as the table writer both programs use.
    ASSERT_EQ(writeCorrectionTable(t, dir.file("w.eff")), TableWriteResult::Written);
    EXPECT_EQ(bytesOf(dir.file("n.eff")), bytesOf(dir.file("w.eff")));
}

// The pair a package installs is this table, byte for byte.
TEST(NeutralTable, PackagedExamplesAreTheNeutralTable)
{
    const std::string expected = correctionTableText(neutralTable());
    for (const char* name : {"neutral.bkg", "neutral.eff"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bytesOf(std::string(OZ_TESTDATA_DIR) + "/../../packaging/tables/" + name), expected);
    }
}

TEST(NeutralTable, WrittenWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        const char* target; // in the test folder
        bool existing;      // a file of other text is there
        bool link;          // target is a link to other.txt
        bool folder;        // target is a folder
        bool written;
    };
    const Case cases[] = {
        {"new file", "t.bkg", false, false, false, true},
        {"replaces an old table", "t.bkg", true, false, false, true},
        {"a link is replaced, its file untouched", "t.bkg", false, true, false, true},
        {"a folder of that name", "t.bkg", false, false, true, false},
        {"a missing folder", "nowhere/t.bkg", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string target = dir.file(c.target);
        (void)dir.write("other.txt", "keep me\n");
        if (c.existing)
            (void)dir.write(c.target, "1000 2.0\r\n");
        if (c.link)
            fs::create_symlink(dir.file("other.txt"), target);
        if (c.folder)
            fs::create_directory(target);
        std::string error;
        EXPECT_EQ(writeTableFileWhole(neutralTable(), target, error), c.written) << error;
        EXPECT_EQ(error.empty(), c.written) << error;
        EXPECT_EQ(bytesOf(dir.file("other.txt")), "keep me\n");
        if (c.written) {
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(bytesOf(target), correctionTableText(neutralTable()));
        }
        // No temporary file is left behind.
        std::vector<std::string> expected{"other.txt"};
        if (c.written || c.folder || c.existing)
            expected.push_back("t.bkg");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected);
    }
}

} // namespace

} // namespace oz
