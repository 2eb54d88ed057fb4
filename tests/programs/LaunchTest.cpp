// The o3 and ozproc commands: their own modes without the window toolkit,
// everything else handed to the window program with the same arguments.

#include "Launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/TempFolder.h"
#include "RunCommand.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using Output = test::CommandOutput;
constexpr auto run = test::runCommand;

// A stand-in window program that records the arguments it was given.
void fakeWindows(const TempFolder& dir, const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    dir.write(fs::relative(path, dir.path()).string(),
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    fs::permissions(path, fs::perms::owner_all);
}

// An installation's layout: the command in bin/, its windows in libexec.
std::string install(const TempFolder& dir, const char* command)
{
    fs::create_directories(dir.file("bin"));
    const std::string copy = dir.file(std::string("bin/") + fs::path(command).filename().string());
    fs::copy_file(command, copy, fs::copy_options::overwrite_existing);
    return copy;
}

} // namespace

TEST(WindowsProgram, FoundBesideTheCommandOrInLibexec)
{
    TempFolder dir;
    const std::string self = dir.file("bin/ozproc");
    EXPECT_EQ(findWindowsProgram(self, "ozproc-windows"), "");

    const std::string libexec = (fs::path(dir.file("bin")) / OZ_BIN_TO_LIBEXEC / "ozproc-windows").lexically_normal();
    fakeWindows(dir, libexec);
    EXPECT_EQ(findWindowsProgram(self, "ozproc-windows"), libexec);

    // A build tree: beside the command, which wins.
    fakeWindows(dir, dir.file("bin/ozproc-windows"));
    EXPECT_EQ(findWindowsProgram(self, "ozproc-windows"), dir.file("bin/ozproc-windows"));

    // A file that cannot be run is no program.
    fs::permissions(dir.file("bin/ozproc-windows"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(findWindowsProgram(self, "ozproc-windows"), libexec);
}

TEST(WindowsProgram, CommandsHandTheirArgumentsOverUnchanged)
{
    for (const auto& [command, windows] : {std::pair{OZPROC_EXE, "ozproc-windows"}, std::pair{O3_EXE, "o3-windows"}}) {
        SCOPED_TRACE(command);
        TempFolder dir;
        const std::string copy = install(dir, command);
        const std::string libexec = (fs::path(dir.file("bin")) / OZ_BIN_TO_LIBEXEC / windows).lexically_normal();
        fakeWindows(dir, libexec);
        const Output r = run("'" + copy + "' 'my settings.ini' --screenshots");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(TempFolder::read(fs::path(libexec).parent_path() / "args"), "[my settings.ini][--screenshots]");
    }
}

TEST(WindowsProgram, MissingWindowsAreReportedWhileCommandLineModesStillWork)
{
    TempFolder dir;
    const std::string ozproc = install(dir, OZPROC_EXE);
    const std::string o3 = install(dir, O3_EXE);

    const Output windows = run("'" + ozproc + "' settings.ini");
    EXPECT_EQ(windows.status, 1);
    EXPECT_NE(windows.output.find("ozproc: the windows are not installed (ozproc-windows not found"), std::string::npos)
        << windows.output;
    EXPECT_EQ(run("'" + o3 + "'").status, 1);

    EXPECT_EQ(run("'" + ozproc + "' --help").status, 0);
    EXPECT_EQ(run("'" + ozproc + "' --batch --help").status, 0);
    const Output replay = run("'" + o3 + "' --replay");
    EXPECT_EQ(replay.status, 2) << replay.output;
}

#ifdef O3_WINDOWS_EXE
// The screenshot mode runs the simulator, so the windows hand it to a
// developer program beside them, and an installation without one says so.
TEST(WindowsProgram, ScreenshotModeIsADeveloperProgramBesideTheWindows)
{
    for (const auto& [windows, screenshots] :
         {std::pair{O3_WINDOWS_EXE, "o3-screenshots"}, std::pair{OZPROC_WINDOWS_EXE, "ozproc-screenshots"}}) {
        SCOPED_TRACE(windows);
        TempFolder dir;
        const std::string copy = install(dir, windows);
        const Output missing = run("'" + copy + "' --screenshots pictures");
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.output.find("developer tool and is not installed"), std::string::npos) << missing.output;
        EXPECT_NE(missing.output.find(screenshots), std::string::npos) << missing.output;

        fakeWindows(dir, dir.file(std::string("bin/") + screenshots));
        const Output r = run("'" + copy + "' --screenshots 'my pictures'");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(TempFolder::read(dir.file("bin/args")), "[--screenshots][my pictures]");
    }
}
#endif

// The point of the split: a batch run or a replay loads no toolkit library.
TEST(WindowsProgram, CommandsLoadNoWindowToolkit)
{
    for (const char* command : {OZPROC_EXE, O3_EXE}) {
        const Output r = run(std::string("ldd '") + command + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("libQt"), std::string::npos) << command << "\n" << r.output;
    }
}

} // namespace oz
