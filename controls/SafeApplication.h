#pragma once
// The application object of both programs: an error that escapes a handler
// is shown to the operator and the program goes on.

#include <QApplication>

namespace oz {

class SafeApplication : public QApplication {
public:
    SafeApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace oz
