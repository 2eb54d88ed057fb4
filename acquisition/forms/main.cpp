// o3-windows: the acquisition program's windows, started by o3. It also
// takes o3's own options, so it can be run by itself.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "DateTime.h"
#include "SettingsPath.h"
#include "O3Settings.h"
#include "O3main.h"
#include "Replay.h"
#include "SafeApplication.h"
#include "Screenshots.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--screenshots") {
        if (args.size() != 2) {
            std::fputs("usage: o3 --screenshots DIR\n", stderr);
            return 2;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        SafeApplication app(argc, argv);
        return renderO3Screenshots(args[1]) ? 0 : 1;
    }
    if (!args.empty() && args[0].rfind("--", 0) == 0)
        return o3Command(args, stdout, stderr);

    SafeApplication app(argc, argv);
    QApplication::setApplicationName("O3");
    const std::string settings = resolveSettingsPath(args.empty() ? O3Defaults::kSettingsName : args[0]);
    SystemClock clock;
    To3mainFrm window(settings, clock);
    window.show();
    return app.exec();
}
