#include "WholeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

// The target changes only at commit, and only to the whole text; a link at the
// target is replaced, and the file it pointed at keeps its bytes.
TEST(WholeFile, TargetIsWholeOrAsItWas)
{
    const TempFolder dir;
    const fs::path target = fs::path(dir.path()) / "f.csv";
    const fs::path other = fs::path(dir.path()) / "input.raw";
    std::ofstream(other, std::ios::binary) << "input";
    std::ofstream(target, std::ios::binary) << "old";
    {
        WholeFile f(target.string());
        std::FILE* out = f.open();
        ASSERT_NE(out, nullptr);
        std::fputs("new text", out);
        EXPECT_EQ(read(target), "old") << "nothing changes before the commit";
    } // not committed: removed
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(dir.path()), 2u) << "no temporary file is left";

    fs::remove(target);
    fs::create_symlink(other, target);
    EXPECT_TRUE(writeWholeFile(target.string(), "new text"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read(target), "new text");
    EXPECT_EQ(read(other), "input");
    EXPECT_EQ(entries(dir.path()), 2u);

    bool cannotOpen = false;
    EXPECT_FALSE(writeWholeFile((fs::path(dir.path()) / "no/such/f.csv").string(), "x", &cannotOpen));
    EXPECT_TRUE(cannotOpen);
}

// A device is written in place, never replaced by a file: /dev/full stays a
// device and the write is reported as failed.
TEST(WholeFile, DeviceWrittenInPlace)
{
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "/dev/full is not here";
    bool cannotOpen = true;
    EXPECT_FALSE(writeWholeFile("/dev/full", std::string(1 << 16, 'x'), &cannotOpen));
    EXPECT_FALSE(cannotOpen);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

} // namespace oz
