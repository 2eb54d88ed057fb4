#include "SafeApplication.h"

#include "MessageService.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace oz {

SafeApplication::SafeApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt sets the C locale from the environment; numbers in files always use ".".
    std::setlocale(LC_NUMERIC, "C");
}

bool SafeApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const ConversionError& e) {
        showConversionError(e.message);
    } catch (const std::exception& e) {
        MessageService::current().error(QString::fromLocal8Bit(e.what()), MessageService::Icon::Error);
    }
    return false;
}

int screenshotProgramMain(int argc, char** argv, const char* program, bool (*render)(const std::string& dir))
{
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--screenshots")
        args.erase(args.begin());
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s-screenshots DIR (or %s --screenshots DIR in a build tree)\n", program, program);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SafeApplication app(argc, argv);
    return render(args[0]) ? 0 : 1;
}

} // namespace oz
