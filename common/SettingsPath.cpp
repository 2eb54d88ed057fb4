#include "SettingsPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace oz {

namespace {

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/') {
            base = found->pw_dir;
        }
    }
    if (base.empty()) {
        return {};
    }
    return base + "/.config";
}

std::string settingsFolder()
{
    const std::string home = configHome();
    if (home.empty()) {
        return {};
    }
    return home + "/" + kSettingsFolder;
}

} // namespace

void createSettingsFolderFor(const std::string& file)
{
    const std::string folder = settingsFolder();
    if (folder.empty() || parentOf(file) != folder) {
        return;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return;
    }
    const std::string home = configHome();
    if (::stat(home.c_str(), &st) != 0) {
        ::mkdir(home.c_str(), 0700);
    }
    ::mkdir(folder.c_str(), 0755);
}

std::string resolveSettingsPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        return name;
    }
    const std::string folder = settingsFolder();
    if (folder.empty()) {
        return name;
    }
    return folder + "/" + name;
}

} // namespace oz
