// o3-windows: the acquisition program's windows, started by o3. It also
// takes o3's own options, so it can be run by itself.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Launch.h"
#include "SettingsPath.h"
#include "MessageService.h"
#include "O3Settings.h"
#include "O3main.h"
#include "Replay.h"
#include "SafeApplication.h"
#include "SettingsLock.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The pictures run a simulated flight: a developer program of their own.
    if (!args.empty() && args[0] == "--screenshots")
        return runDeveloperProgram("o3", "o3-screenshots", argc, argv);
    if (!args.empty() && args[0].rfind("--", 0) == 0)
        return o3Command(args, stdout, stderr);

    SafeApplication app(argc, argv);
    QApplication::setApplicationName("O3");
    const std::string settings = resolveSettingsPath(args.empty() ? O3Defaults::kSettingsName : args[0]);
    SettingsLock lock;
    if (lock.acquire(settings) == SettingsLock::Outcome::HeldByAnother) {
        const std::string text = settingsInUseMessage(settings);
        std::fprintf(stderr, "o3: %s\n", text.c_str());
        MessageService::current().error(QString::fromStdString(text), MessageService::Icon::Error);
        return 1;
    }
    SystemClock clock;
    To3mainFrm window(settings, clock);
    window.show();
    return app.exec();
}
