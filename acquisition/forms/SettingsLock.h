#pragma once
// One o3 per settings file: two would overwrite each other's recovery
// checkpoint. The lock is an flock on a file beside the settings file, so a
// crashed o3 leaves no stale lock behind.

#include <string>

namespace oz {

class SettingsLock {
public:
    enum class Outcome {
        Held,          // this process holds the lock until the object goes
        HeldByAnother, // another o3 runs on the same settings file
        Unavailable,   // no lock file can be made here; nothing is guarded
    };

    SettingsLock() = default;
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    [[nodiscard]] Outcome acquire(const std::string& settingsFile);
    [[nodiscard]] static std::string lockPath(const std::string& settingsFile) { return settingsFile + ".lock"; }

private:
    int m_fd = -1;
};

// What the second o3 tells the operator.
[[nodiscard]] std::string settingsInUseMessage(const std::string& settingsFile);

} // namespace oz
