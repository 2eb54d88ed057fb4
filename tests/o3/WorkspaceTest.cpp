// The workspace's own settings: each test process gets a settings folder of
// its own, so no test reads the layout another one (or the user) saved.
#include "O3main.h"

#include "DateTime.h"
#include "SettingsPath.h"

#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace oz {

namespace {

struct SettingsFolderOfTheTest {
    SettingsFolderOfTheTest() { setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1); }
    QTemporaryDir dir;
};
const SettingsFolderOfTheTest g_settingsFolder;

// The layout is the user's, beside the settings of both programs, whatever
// settings file the station runs with.
TEST(Workspace, TheLayoutGoesToTheUsersSettingsFolder)
{
    ManualClock clock(encodeDate(2026, 12, 16));
    To3mainFrm w(g_settingsFolder.dir.filePath("station/o3.ini").toStdString(), clock, false);
    EXPECT_EQ(w.layoutFile(), resolveSettingsPath("o3-layout.ini"));
    EXPECT_EQ(w.layoutFile().rfind(g_settingsFolder.dir.path().toStdString() + "/", 0), 0u) << w.layoutFile();
}

} // namespace

} // namespace oz
