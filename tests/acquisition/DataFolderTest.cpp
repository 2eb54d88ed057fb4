// The data folder check before a flight's files are created.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "AcqTestSupport.h"

namespace oz {

using namespace acqtest;

// All cases share one folder, so the obstacles for every case are laid out first, and the checks
// after the loop cover what the whole run left behind.
TEST(DataFolder, RefusesWhatCannotBeCreatedAndLeavesNothingBehind)
{
    TempDir dir;
    std::ofstream(dir.file("plain")) << "a file";
    // A folder with the name of the configuration file: the .raw beside it could be created, only
    // the .cfg cannot.
    std::filesystem::create_directory(dir.file("dircfg.cfg"));
    std::ofstream(dir.file("kept.raw")) << "old record\r\n";
    struct Case {
        const char* name;
        const char* base;
        DataFolderOutcome outcome;
        const char* path; // the file named
        const char* reason;
    } cases[] = {
        {"writable folder", "flight", DataFolderOutcome::Ready, "", ""},
        {"existing raw log is kept", "kept", DataFolderOutcome::Ready, "", ""},
        {"missing folder", "missing/flight", DataFolderOutcome::CannotCreate, "missing/flight.raw",
         "No such file or directory"},
        {"folder that is a file", "plain/flight", DataFolderOutcome::CannotCreate, "plain/flight.raw",
         "Not a directory"},
        {"configuration that is a folder", "dircfg", DataFolderOutcome::CannotCreate, "dircfg.cfg", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 0 can never be undercut, so the free space of the machine does not affect the
        // outcome.
        const DataFolderCheck check = checkDataFolder(dir.file(c.base), 0);
        EXPECT_EQ(check.outcome, c.outcome);
        if (c.outcome == DataFolderOutcome::CannotCreate) {
            EXPECT_EQ(check.path, dir.file(c.path));
            // The reasons are the system's own texts for the error codes ENOENT, ENOTDIR and
            // EISDIR.
            EXPECT_EQ(check.reason, c.reason);
            EXPECT_NE(dataFolderMessage(check, dir.file(c.base)).find(dir.file(c.path)), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("flight.raw")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("flight.cfg")));
    // Would remain if the check tried the .raw, then failed at the .cfg without cleaning up.
    EXPECT_FALSE(std::filesystem::exists(dir.file("dircfg.raw")));
    EXPECT_EQ(readFile(dir.file("kept.raw")), "old record\r\n");
}

TEST(DataFolder, BelowTheFreeSpaceLimitAsks)
{
    TempDir dir;
    const DataFolderCheck roomy = checkDataFolder(dir.file("flight"), 0);
    EXPECT_EQ(roomy.outcome, DataFolderOutcome::Ready);
    // No disk has this much free, which brings on the low-space answer without filling one.
    const DataFolderCheck full = checkDataFolder(dir.file("flight"), std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(full.outcome, DataFolderOutcome::LowSpace);
    // Only the text after the number is compared, since the amount free differs from machine to
    // machine.
    EXPECT_NE(dataFolderMessage(full, "flight").find("MB are free in the data folder of\nflight\n"), std::string::npos);
}

} // namespace oz
