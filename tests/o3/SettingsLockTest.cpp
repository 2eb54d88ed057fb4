#include "SettingsLock.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace oz {

namespace {

// Two o3 on one settings file overwrote each other's recovery checkpoint.
TEST(SettingsLock, OneO3PerSettingsFileAndNoStaleLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ini = dir.filePath("o3.ini").toStdString();
    const std::string other = dir.filePath("other.ini").toStdString();
    const std::string unmade = dir.filePath("new/folder/o3.ini").toStdString();
    using Outcome = SettingsLock::Outcome;

    std::unique_ptr<SettingsLock> first = std::make_unique<SettingsLock>();
    struct Step {
        const char* name;
        const std::string& file;
        Outcome expected;
    } steps[] = {
        {"second o3 on the same file", ini, Outcome::HeldByAnother},
        {"another settings file", other, Outcome::Held},
        {"a folder not made yet", unmade, Outcome::Held},
    };
    ASSERT_EQ(first->acquire(ini), Outcome::Held);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        SettingsLock second;
        EXPECT_EQ(second.acquire(s.file), s.expected);
    }
    // The first o3 ends (or crashes): its lock file stays, its lock does not.
    first.reset();
    SettingsLock after;
    EXPECT_EQ(after.acquire(ini), Outcome::Held);
    EXPECT_NE(settingsInUseMessage(ini).find(ini), std::string::npos);
}

} // namespace

} // namespace oz
