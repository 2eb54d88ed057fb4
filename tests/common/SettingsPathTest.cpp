#include "SettingsPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ProfileFile.h"
#include "TempFolder.h"

namespace oz {

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(SettingsPath, ResolvesBareNamesInTheSharedSettingsFolder)
{
    TempFolder dir;
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("xdg").c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file("xdg/ozonesounding/o3.ini"));
        EXPECT_EQ(resolveSettingsPath("./o3.ini"), "./o3.ini");
        EXPECT_EQ(resolveSettingsPath("/etc/x/ozproc.ini"), "/etc/x/ozproc.ini");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        const ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file(".config/ozonesounding/o3.ini"));
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir"); // not absolute: ignored
        const ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file(".config/ozonesounding/o3.ini"));
    }
}

TEST(SettingsPath, SettingsFolderIsCreatedOnFirstWriteOnly)
{
    TempFolder dir;
    const ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("cfg").c_str());
    const std::string file = resolveSettingsPath("o3.ini");
    EXPECT_EQ(ProfileReadInt("acq", "port", 1, file), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cfg")));

    EXPECT_TRUE(ProfileWriteInt("acq", "port", 3, file));
    EXPECT_EQ(ProfileReadInt("acq", "port", 1, file), 3);
    EXPECT_EQ(TempFolder::read(dir.file("cfg/ozonesounding/o3.ini")), "[acq]\r\nport=3\r\n");
}

} // namespace oz
