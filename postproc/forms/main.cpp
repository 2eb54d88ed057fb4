// ozproc-windows: the post-processor's windows, started by ozproc. It also
// takes ozproc's own options, so it can be run by itself.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Batch.h"
#include "Launch.h"
#include "Main.h"
#include "Preferences.h"
#include "QuickLookReport.h"
#include "SafeApplication.h"
#include "SettingsPath.h"

using namespace oz;

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    if (argc >= 2 && std::strcmp(argv[1], "--batch") == 0) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        // Only a run that draws pays for the toolkit.
        if (batchNeedsDrawing(args))
            return runDrawnBatch(argc, argv, args);
        return runBatch(args, std::cout, std::cerr);
    }
    // The pictures load a simulated flight: a developer program of their own.
    if (argc >= 2 && std::strcmp(argv[1], "--screenshots") == 0)
        return runDeveloperProgram("ozproc", "ozproc-screenshots", argc, argv);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kOzprocUsage, stdout);
        return 0;
    }
    SafeApplication app(argc, argv);
    QApplication::setApplicationName("OZPROC");
    const std::string settings = resolveSettingsPath(argc >= 2 ? argv[1] : kPostSettingsName);
    TMainFrm window(settings);
    window.show();
    return app.exec();
}
