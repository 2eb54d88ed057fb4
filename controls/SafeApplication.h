#pragma once
// The application object of both programs: an error that escapes a handler
// is shown to the operator and the program goes on.

#include <QApplication>

#include <string>

namespace oz {

class SafeApplication : public QApplication {
public:
    SafeApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The main of a developer program that renders a program's windows into DIR as
// PNG files (offscreen): program names it in the usage; the caller's program
// hands its own arguments over unchanged, "--screenshots DIR".
int screenshotProgramMain(int argc, char** argv, const char* program, bool (*render)(const std::string& dir));

} // namespace oz
