#include "SafeApplication.h"

#include "MessageService.h"

#include <clocale>
#include <exception>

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

} // namespace oz
